#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>

struct sqlite3;

// The panels whose retained state the station has set on the broker and not
// yet seen cleared, per topic prefix, kept in the journal's file through a
// connection of its own: what a later start clears when it has no such panel.
class CRetainedPanels {
public:
    using Panel = std::pair<std::string, uint32_t>;  // prefix, serial

    CRetainedPanels() = default;
    ~CRetainedPanels();
    CRetainedPanels(const CRetainedPanels&) = delete;
    CRetainedPanels& operator=(const CRetainedPanels&) = delete;

    // False when there is no journal at path; it is never made here.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return db != nullptr; }

    // Every panel remembered, of every prefix.
    const std::set<Panel>& Remembered() const { return remembered; }
    // Before its state goes out. True when it is (or already was) kept.
    bool Remember(const Panel& panel);
    // Once the broker acknowledged its clearing.
    bool Forget(const Panel& panel);

private:
    sqlite3* db = nullptr;
    std::set<Panel> remembered;
};

// The serial of a panel's subtopic, "panel/<serial>"; false for any other.
bool PanelSubtopic(const std::string& subtopic, uint32_t& serial);
std::string PanelSubtopic(uint32_t serial);
