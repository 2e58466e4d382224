#include "sim/Words.h"

#include <charconv>
#include <sstream>

namespace {

bool WholeNumber(const std::string& text, long& out) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && stop == end && !text.empty();
}

std::string Expected(const char* what, long low, long high, const std::string& got) {
    std::string shown = got.empty() ? "nothing" : "\"" + got + "\"";
    return "expected " + std::string(what) + " (" + std::to_string(low) + ".." + std::to_string(high) +
           "), got " + shown;
}

}  // namespace

Words::Words(const std::string& line) {
    std::istringstream in(line.substr(0, line.find('#')));
    std::string word;
    while (in >> word) words.push_back(word);
}

const std::string& Words::Peek() const {
    static const std::string none;
    return AtEnd() ? none : words[next];
}

std::string Words::Take() {
    std::string word = Peek();
    if (!AtEnd()) ++next;
    return word;
}

bool Words::TakeIf(const std::string& word) {
    if (AtEnd() || words[next] != word) return false;
    ++next;
    return true;
}

std::string Words::Rest() const {
    std::string rest;
    for (size_t i = next; i < words.size(); ++i) rest += (rest.empty() ? "" : " ") + words[i];
    return rest;
}

std::string Words::TakeNumber(const char* what, long low, long high, long& out) {
    std::string word = Take();
    if (!WholeNumber(word, out) || out < low || out > high) return Expected(what, low, high, word);
    return {};
}

std::string Words::TakeRange(const char* what, long low, long high, long& first, long& last) {
    std::string word = Take();
    size_t dash = word.find('-', 1);
    bool parsed;
    if (dash == std::string::npos) {
        parsed = WholeNumber(word, first);
        last = first;
    } else {
        parsed = WholeNumber(word.substr(0, dash), first) && WholeNumber(word.substr(dash + 1), last);
    }
    if (!parsed || first < low || last > high || first > last) return Expected(what, low, high, word);
    return {};
}

std::string Words::TakeSeconds(const char* what, double& out) {
    std::string word = Take();
    const char* end = word.data() + word.size();
    auto [stop, error] = std::from_chars(word.data(), end, out, std::chars_format::fixed);
    if (error != std::errc() || stop != end || word.empty() || out < 0)
        return "expected " + std::string(what) + " in seconds, got \"" + word + "\"";
    return {};
}
