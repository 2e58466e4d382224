#pragma once
#include <string>
#include <vector>

// The words of one line of a site or scenario file, or of the console, with a
// '#' and everything after it left out.
class Words {
public:
    explicit Words(const std::string& line);

    bool AtEnd() const { return next >= words.size(); }
    // The next word, or "" at the end.
    const std::string& Peek() const;
    std::string Take();
    // Takes the next word when it is this one.
    bool TakeIf(const std::string& word);
    // The words not taken yet, joined by one blank.
    std::string Rest() const;

    // Take a whole number in [low, high]; on failure an error names what was expected.
    std::string TakeNumber(const char* what, long low, long high, long& out);
    // "n" or "n-m", both in [low, high], n <= m.
    std::string TakeRange(const char* what, long low, long high, long& first, long& last);
    // A decimal number of seconds, 0 or more.
    std::string TakeSeconds(const char* what, double& out);

private:
    std::vector<std::string> words;
    size_t next = 0;
};
