#pragma once
// One site: the simulator's panels on a COM port of its own and the real
// station's program offscreen against it, publishing to the test's broker,
// each in a settings folder of its own.
#include <string>
#include <vector>

#include "Child.h"
#include "journal/Journal.h"

class TestSite {
public:
    TestSite(std::string folder, std::string name, int com);
    // The simulator with this scenario, then the station once the port is there; "" when both run, else why not.
    std::string Start(const std::string& scenario, int brokerPort);
    void Kill();
    void Stop();
    const std::string& Name() const { return name; }
    std::string JournalPath() const;
    // What the station's journal holds: its identity, records and acknowledgements.
    bool Journal(std::string& identity, std::vector<JournalEntry>& rows, size_t& acks) const;
    Child& Station() { return station; }

private:
    std::string folder, name;
    int com;
    Child simulator, station;
};
