#pragma once
// Debian's chromium, headless, driven by chromedriver over the WebDriver
// protocol: a fresh profile in a folder of the test's own, the sandbox left
// on unless the test runs as root.
#include <nlohmann/json.hpp>
#include <string>

#include "Child.h"

class WebDriver {
public:
    ~WebDriver();
    // folder: for the profile and the driver's log.
    bool Start(const std::string& folder);
    void Quit();
    bool Open(const std::string& url);
    // The script's value (a function body: "return ..."), null on an error.
    nlohmann::json Script(const std::string& body);
    // The first element that fits the CSS selector, clicked (by the page's own
    // click, found and clicked at once) or typed into (as keys).
    bool Click(const std::string& selector);
    bool Type(const std::string& selector, const std::string& text);
    std::string Error() const { return error; }

private:
    nlohmann::json Command(const std::string& method, const std::string& path, const nlohmann::json& body);
    std::string Element(const std::string& selector);

    Child driver;
    int port = 0;
    std::string session;
    std::string error;
};

// chromium on PATH, or P2B_CHROMIUM.
std::string ChromiumPath();
