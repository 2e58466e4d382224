#pragma once
// The centre's real program, started by a test on a free port of 127.0.0.1,
// and what a test asks of it over HTTP.
#include <string>
#include <vector>

#include "Child.h"

class TestCentral {
public:
    // arguments after the program's name; --port 0 is added unless they give one.
    // True once the page is up and the broker has granted the subscriptions.
    bool Start(const std::vector<std::string>& arguments, const std::string& outputFile);
    // SIGTERM and the end waited for; false if it did not end or ended badly.
    bool Stop();
    bool Kill();
    int Port() const { return port; }
    std::string Output() const;
    Child& Process() { return program; }

    // A GET of path; its status, and the body in body.
    int Get(const std::string& path, std::string& body) const;
    int Post(const std::string& path, const std::string& body, const std::string& contentType, std::string& reply,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) const;

private:
    Child program;
    std::string output;
    int port = 0;
};
