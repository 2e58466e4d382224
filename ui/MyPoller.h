#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "alarm/AlarmBoard.h"
#include "tree/P2bTree.h"
#include "ui/WindowEvents.h"

class CP2B_dazove3Dlg;
class CStation;

// The window's side of the poller: restarts it for the window, hands every
// record to the station before the panel is told, and posts its row and every
// tree notification (as a command) to the window without ever waiting for it:
// a panel's changes together, each batch before anything posted after it.
class CMyPoller : public CP2bTree {
public:
    explicit CMyPoller(CStation& station) : station(station) {}
    ~CMyPoller() override;

    // Empties the slot table and the tree and starts the poll thread, whose
    // first pass finds the root on the line and makes it the one polled panel;
    // the search's end is posted with the restart's round. Window's thread; it
    // never waits for the line.
    void Restart(CP2B_dazove3Dlg* window);
    // Ends the poll thread, a search at once; the ends of searches begun
    // before carry an older round from then on.
    void Stop() override;

    // While no root has been found, the poll thread searches again by itself
    // every interval and posts each search's end; 10 s unless set.
    void SetSearchInterval(uint32_t ms) { searchInterval = ms; }
    // The number of the latest Restart or Stop, which the searches' ends carry.
    uint32_t Round() const { return round; }
    // The port's number, once OpenPort has run, and why its latest opening failed (0: it opened).
    uint32_t PortNumber() const { return port.PortNumber(); }
    int PortOpenError() const { return port.OpenError(); }

protected:
    void PollNext() override;
    void OnEvent(const EventRecord& record) override;
    void OnPanelAdded(uint32_t serial) override;
    void OnPanelRemoved(uint32_t serial) override;
    void OnDeviceChanged(uint32_t serial, uint32_t index) override;
    void OnZoneChanged(uint32_t serial, uint32_t zone) override;
    void OnLinesChanged(uint32_t serial) override;
    void OnModeChanged(uint32_t serial) override;

private:
    void Note(uint32_t serial, uint32_t id, uint32_t index, std::optional<ElementState> state = std::nullopt);
    // Posts the changes noted so far, before anything else is posted.
    void PostChanges();
    void PostChangesLocked();
    void Post(QEvent* event);
    // A record after which the tree forgets the panel's state: its link lost,
    // its configuration or failure, its power off.
    static bool Forgets(const EventRecord& record);

    CStation& station;
    // Set on the window's thread, read on the poll thread.
    std::atomic<CP2B_dazove3Dlg*> owner{nullptr};
    std::atomic<uint32_t> round{0};
    std::atomic<uint32_t> searchInterval{10000};
    std::atomic<bool> searchDue{false};  // the restart's own search is still to come
    uint32_t searchStamp = 0;            // the latest search's end; the poll thread's
    // The changes not yet posted, all of one panel; a poll thread left behind
    // by a Stop may still note some while the window's thread does.
    std::mutex changesLock;
    uint32_t changesSerial = 0;
    CPanelChanges changes;
    bool forgetting = false;             // the tree applies a record that Forgets; the poll thread's
};
