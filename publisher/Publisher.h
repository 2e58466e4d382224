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
    static void OnConnect(mosquitto* m, void* self, int rc);
    static void OnDisconnect(mosquitto* m, void* self, int rc);
    static void OnPublish(mosquitto* m, void* self, int mid);
    static void OnLog(mosquitto* m, void* self, int level, const char* text);

    void Wake();
    void Forward();
    void Step();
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

    // Set by the network thread, read by the forwarder.
    mutable std::mutex netLock;
    bool connected = false;
    uint64_t connections = 0;
    std::string reason;
    std::string failure;  // the error the library logged in this attempt
    std::vector<int> ackedMids;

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

    mutable std::mutex statusLock;
    PublisherStatus status;
};
