#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "publisher/ForwardStore.h"
#include "publisher/MqttConfig.h"
#include "publisher/RetainedPanels.h"

struct mosquitto;

// What the operator is told of the broker.
struct PublisherStatus {
    enum class State { Off, Connecting, Connected, Reconnecting };
    State state = State::Off;
    std::string reason;   // why it is not connected, as the library or the broker says it
    int64_t backlog = 0;  // records in the journal the broker has not acknowledged
    // The MQTT 5 reason code the broker refused the oldest record not delivered
    // with (0x80 or above); 0 while the broker refuses none.
    int refusal = 0;
    // A record has gone undelivered for longer than the configuration allows.
    bool undelivered = false;
    // The broker refused MQTT 5, and the connection is MQTT 3.1.1.
    bool mqtt311 = false;
    bool operator==(const PublisherStatus&) const = default;
};

// Publishes every journal record (QoS 1, in the order written), retained
// messages and the station's status to one broker. The network runs on
// libmosquitto's thread, the journal is read and the acknowledged id stored
// on a forwarding thread of its own; the callers never wait for either.
class CPublisher {
public:
    using StatusHandler = std::function<void(const PublisherStatus&)>;

    // Records sent and not yet acknowledged, at most.
    static constexpr int Window = 200;

    CPublisher();
    ~CPublisher();
    CPublisher(const CPublisher&) = delete;
    CPublisher& operator=(const CPublisher&) = delete;

    // Connects in the background and forwards the journal at journalPath from
    // the record after the last one acknowledged; with no acknowledgement kept
    // for this prefix in that journal yet, from the first record of its latest
    // run (the station begins a run at its start, before this). onStatus is
    // called on the forwarding thread on every change. False, with the reason
    // in Status(), when the configuration is refused.
    bool Start(const MqttConfig& config, const std::string& journalPath, StatusHandler onStatus);
    // Says offline, disconnects and ends both threads.
    void Stop();
    bool Running() const { return mosq != nullptr; }

    // Any thread, never waits: a record was written to the journal.
    void NotifyRecords();
    // Any thread: the retained message at <prefix>/<subtopic>, QoS 1, sent
    // now and again on every connection. Only its latest value counts. A
    // panel's state (panel/<serial>) is remembered in the journal's file until
    // an empty message clears it; a start clears, at its first connection,
    // every panel remembered that it has not set by then, under the prefix it
    // was set with.
    void SetRetained(const std::string& subtopic, std::string payload);

    PublisherStatus Status() const;
    const std::string& Prefix() const { return config.prefix; }

private:
    static void OnConnect(mosquitto* m, void* self, int rc, int flags, const struct mqtt5__property* properties);
    static void OnDisconnect(mosquitto* m, void* self, int rc, const struct mqtt5__property* properties);
    static void OnPublish(mosquitto* m, void* self, int mid, int reasonCode, const struct mqtt5__property* properties);
    static void OnLog(mosquitto* m, void* self, int level, const char* text);

    // The library's options, callbacks, will, credentials and TLS; its result code.
    int Configure();
    void Connect();
    void Renew();
    void Wake();
    void Forward();
    void Step();
    // How long the forwarder may sleep before something is due; -1: until woken.
    int SleepMs() const;
    // The broker refused record id: it and every record after it go again,
    // the oldest alone first, after a back-off that grows with each refusal.
    void Refused(int64_t id, int reasonCode);
    void DeliveredAgain();
    // No record is left to try while the broker refuses: the retained messages go as the try.
    void ProbeRetained();
    void PublishRetained();
    void PublishRecords();
    // The remembered panels of earlier runs.
    void TakeRemembered();
    void PublishStale();
    void Cleared(int mid);
    void SetStatus(PublisherStatus::State state, const std::string& reason);
    void Fail(const std::string& reason);
    // The connection failed or was lost: the reason is what the library logged, else generic.
    void Failed(const std::string& generic);

    MqttConfig config;
    StatusHandler onStatus;
    mosquitto* mosq = nullptr;
    const int wakeFd;
    std::thread forwarder;
    std::atomic<bool> stopping{false};
    // From before the forwarder's first look at the journal to its end: a
    // record needs its wake-up only meanwhile.
    std::atomic<bool> forwarding{false};

    // Set by the network thread, read by the forwarder.
    mutable std::mutex netLock;
    bool connected = false;
    uint64_t connections = 0;
    std::string reason;
    std::string failure;  // the error the library logged in this attempt
    bool mqtt311 = false;  // the broker refused MQTT 5
    bool renewAsked = false;  // the connection was refused: the library's client is made afresh
    std::vector<std::pair<int, int>> ackedMids;  // message id and reason code

    // Retained messages, set from any thread.
    std::mutex retainedLock;
    std::map<std::string, std::string> retained;
    std::set<std::string> dirty;

    // The forwarder's own.
    CForwardStore store;
    std::string journalPath;
    std::string journal;           // the identity of the journal the records come from
    uint64_t seenConnections = 0;
    int64_t lastSent = 0;          // the id of the last record handed to the library
    int64_t storedAcked = -1;      // what the journal holds
    bool storeOwed = false;        // the journal does not hold the latest acknowledgement yet
    std::set<int64_t> inFlight;    // ids sent and not acknowledged
    std::map<int, int64_t> midIds; // the library's message id of each
    CRetainedPanels panels;
    std::set<CRetainedPanels::Panel> stale;  // remembered under another prefix, to be cleared
    bool staleDue = false;                   // not yet sent on this connection
    std::map<int, CRetainedPanels::Panel> clearMids;  // the clearings in flight
    // While the broker refuses records: since when, with what, and the next try.
    int64_t refusedSinceMs = 0;  // 0: none is refused
    int refusal = 0;
    int64_t retryAtMs = 0;
    int retryDelayMs = 0;
    int64_t probeId = 0;  // the one record sent to see whether the broker takes records again
    bool probingRetained = false;  // or the retained messages, when no record is left
    int64_t renewAtMs = 0;  // when the library's client is made afresh; 0: not due
    int renewDelayMs = 0;

    mutable std::mutex statusLock;
    PublisherStatus status;
};
