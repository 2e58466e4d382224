#pragma once
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A pseudo-terminal whose master plays the far end of the line; the port
// under test opens its slave through a COM<N> entry.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsReady() const { return master >= 0; }
    const std::string& SlavePath() const { return slavePath; }
    int Master() const { return master; }
    void CloseMaster();
    bool Send(const std::vector<uint8_t>& bytes);
    // Up to n bytes: returns when n are in or timeoutMs have passed.
    std::vector<uint8_t> Receive(size_t n, int timeoutMs);

private:
    int master;
    std::string slavePath;
};

// Points XDG_CONFIG_HOME at a scratch folder for the test's life, so the port
// folder and its COM<N> entries are the test's own.
class ScratchConfigHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the entry COM<number> a link to target, replacing any earlier one.
    void Link(uint32_t number, const std::string& target);

    std::string home;

private:
    std::string savedConfigHome;
    bool hadConfigHome = false;
};
