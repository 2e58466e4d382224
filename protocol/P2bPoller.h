#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/CommPort.h"

// One reported fact about a panel, built on the poll thread; valid only during
// the OnEvent call that receives it.
struct EventRecord {
    uint32_t serial;  // 24 bits used
    uint32_t type;    // 0 to 255
    uint32_t index;   // 0 to 65535
    uint32_t value;   // 0 to 255
};

struct PanelSlot {
    uint32_t serial;  // 0 marks an empty slot
    uint32_t flags;
    uint32_t kindCode;
    uint32_t identCode;
    uint32_t statusData;
    uint32_t pendingCommands;
    uint32_t writeNumber;
    uint32_t writeTarget;
    uint32_t writeType;    // 0 when no write is queued
    uint32_t settleStamp;  // 0 when the settle timer is not armed
};

enum SlotFlag : uint32_t {
    SlotContacted = 0x01,
    SlotOnline = 0x02,
    SlotPolling = 0x04,
    SlotEventToggle = 0x08,
    SlotStatusToggle = 0x10,
    SlotSettleArmed = 0x20,
    SlotWriteFree = 0x40,
};

enum StatusBit : uint32_t {
    StatusHasData = 0x04,
    StatusHasEvents = 0x08,
    StatusWriteReady = 0x10,
};

// Event type of the link records the engine makes itself.
constexpr uint32_t EventTypeLink = 7;

enum LinkValue : uint32_t {
    LinkLost = 0,
    LinkRestored = 1,
    LinkFirstFailed = 2,
    LinkFirstMade = 3,
};

enum CommandBit : uint32_t {
    CmdResetSensors = 1,
    CmdResetRelays = 2,
    CmdResetAlarm = 4,
};

enum WriteType : uint32_t {
    WriteKeyClick = 1,
    WriteKeyPress = 2,
    WriteKeyRelease = 3,
    WriteBlockZone = 4,
    WriteUnblockZone = 5,
    WriteBlockDevice = 6,
    WriteUnblockDevice = 7,
};

constexpr uint32_t SlotCount = 128;  // index 0 unused; 1 to 127 are short addresses
constexpr uint32_t SettleQuietMs = 3000;
constexpr uint32_t EventsPerPass = 10;

// The table of polled panels and the poll thread that cycles them, one panel
// per pass. Everything learnt is handed up through OnEvent.
class CP2bPoller {
public:
    static constexpr const char* ThreadName = "p2b-poll";

    CP2bPoller();
    virtual ~CP2bPoller();
    CP2bPoller(const CP2bPoller&) = delete;
    CP2bPoller& operator=(const CP2bPoller&) = delete;

    // Window's thread.
    bool OpenPort(uint32_t portNumber);
    uint32_t FindRoot();
    virtual void ClearPanels();
    virtual void SetPanel(uint32_t index, uint32_t serial);
    virtual void Start();
    virtual void Stop();
    bool HasPanels() const;
    bool IsPolled(uint32_t serial) const;
    bool IsWriteFree(uint32_t serial) const;
    bool QueueWrite(uint32_t serial, uint32_t target, uint32_t number, uint32_t type);
    virtual void PostCommand(uint32_t serial, uint32_t bits);

    // One pass; the poll thread loops over it.
    virtual void PollNext();

    // The panel exchanges; each ends after at most three attempts.
    bool SendPreamble();
    bool QueryRootSerial(uint32_t& serial);
    bool AssignAddress(uint32_t address, uint32_t serial);
    bool QueryIdentity(uint32_t serial, uint32_t& kindCode, uint32_t& identCode);
    bool QuerySettleFlag(uint32_t address, uint32_t& answer);
    bool QueryStatus(uint32_t address, uint32_t toggle, uint32_t& status, uint32_t& data);
    bool FetchEvent(uint32_t address, uint32_t toggle, bool& present, uint8_t event[8]);
    bool SendCommandBits(uint32_t address, uint32_t bits);
    bool SendWriteFrame(uint32_t address, uint32_t target, uint32_t number, uint32_t type);

    // A copy of one slot, for the window and for tests.
    PanelSlot SlotAt(uint32_t index) const;

protected:
    // Hooks, called on the poll thread without the lock.
    virtual void OnEvent(const EventRecord& record);
    virtual void OnSettled(uint32_t serial);
    virtual void OnWriteFree(uint32_t serial);

    // Waits until every poll thread is really gone, also one that Stop gave up
    // on while it sat in a hook. Destructors of derived classes call it first,
    // so no hook runs on a half-destroyed object.
    void WaitForThreadEnd();

    CCommPort port;

private:
    struct Run;  // one poll thread's life: its stop flag and its end
    uint32_t PollPanel(uint32_t index, uint32_t serial, uint32_t flags);
    uint32_t IdentifyPanel(uint32_t index, uint32_t serial, uint32_t flags);
    uint32_t PollStatus(uint32_t index, uint32_t serial, uint32_t flags);
    void ThreadLoop(std::shared_ptr<Run> run);
    bool Stopping() const;
    bool EchoExchange(const uint8_t* request, size_t n);
    void RaiseLink(uint32_t serial, uint32_t value);
    void TouchSettle(uint32_t index);

    PanelSlot slots[SlotCount];
    std::thread threadHandle;
    std::shared_ptr<Run> run;
    std::vector<std::thread> abandoned;  // threads Stop gave up on; joined by WaitForThreadEnd
    mutable std::mutex lock;
    uint32_t cursor;
};

// Millisecond tick of a monotonic clock, cut to 32 bits so that it wraps.
uint32_t TickMs();
