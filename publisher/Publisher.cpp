#include "publisher/Publisher.h"

#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "publisher/PublishJson.h"

namespace {
constexpr int ReconnectMinS = 1;
constexpr int RetainedInflight = 64;  // room for the retained states beside the records
constexpr int StoreAgainMs = 200;
constexpr const char* StatusTopic = "status";
constexpr const char* EventsTopic = "events";

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

void UseLibrary()
{
    static LibraryUse use;
}

std::string Why(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquitto_strerror(rc);
}
}  // namespace

// The wake-up lives as long as the publisher, so that a notification never meets a closed descriptor.
CPublisher::CPublisher() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CPublisher::~CPublisher()
{
    Stop();
    if (wakeFd >= 0)
        close(wakeFd);
}

bool CPublisher::Start(const MqttConfig& c, const std::string& journal, StatusHandler handler)
{
    Stop();
    UseLibrary();
    config = c;
    if (config.host.empty() || config.port < 1 || config.port > 65535 || config.keepAliveS < 5) {
        Fail(Why(MOSQ_ERR_INVAL));
        return false;
    }
    if (config.stationId.empty())
        config.stationId = HostName();
    if (config.prefix.empty())
        config.prefix = "p2b/" + config.stationId;
    if (CheckTopicPart(TopicPart::StationId, config.stationId) || CheckTopicPart(TopicPart::Prefix, config.prefix)) {
        Fail(Why(MOSQ_ERR_INVAL));
        return false;
    }
    journalPath = journal;
    onStatus = std::move(handler);
    stopping = false;
    connected = false;
    connections = seenConnections = 0;
    reason.clear();
    failure.clear();
    ackedMids.clear();
    inFlight.clear();
    midIds.clear();
    stale.clear();
    staleDue = false;
    clearMids.clear();
    storedAcked = -1;
    storeOwed = false;
    {
        std::lock_guard<std::mutex> g(retainedLock);
        dirty.clear();
        for (const auto& [topic, payload] : retained)
            dirty.insert(topic);
    }
    {
        std::lock_guard<std::mutex> g(statusLock);
        status = {};
    }

    mosq = mosquitto_new(("p2b-" + config.stationId).c_str(), true, this);
    if (mosq == nullptr) {
        Fail("out of memory");
        return false;
    }
    mosquitto_connect_callback_set(mosq, OnConnect);
    mosquitto_disconnect_callback_set(mosq, OnDisconnect);
    mosquitto_publish_callback_set(mosq, OnPublish);
    mosquitto_log_callback_set(mosq, OnLog);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_max_inflight_messages_set(mosq, Window + RetainedInflight);
    mosquitto_reconnect_delay_set(mosq, ReconnectMinS, config.reconnectMaxS, true);
    const std::string willTopic = config.prefix + "/" + StatusTopic;
    const std::string will = OfflineJson(config.stationId);
    int rc = mosquitto_will_set(mosq, willTopic.c_str(), static_cast<int>(will.size()), will.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !config.user.empty())
        rc = mosquitto_username_pw_set(mosq, config.user.c_str(),
                                       config.password.empty() ? nullptr : config.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && !config.caFile.empty())
        rc = mosquitto_tls_set(mosq, config.caFile.c_str(), nullptr,
                               config.certFile.empty() ? nullptr : config.certFile.c_str(),
                               config.keyFile.empty() ? nullptr : config.keyFile.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        Fail(Why(rc));
        return false;
    }
    if (wakeFd < 0) {
        Fail(Why(MOSQ_ERR_ERRNO));
        return false;
    }
    SetStatus(PublisherStatus::State::Connecting, {});
    if ((rc = mosquitto_loop_start(mosq)) != MOSQ_ERR_SUCCESS) {
        Fail(Why(rc));
        return false;
    }
    forwarder = std::thread(&CPublisher::Forward, this);
    return true;
}

void CPublisher::Fail(const std::string& why)
{
    if (mosq != nullptr)
        mosquitto_destroy(mosq);
    mosq = nullptr;
    SetStatus(PublisherStatus::State::Off, why);
}

void CPublisher::Stop()
{
    if (mosq == nullptr)
        return;
    stopping = true;
    Wake();
    if (forwarder.joinable())
        forwarder.join();
    // An orderly end says so; the last will is for the others.
    const std::string topic = config.prefix + "/" + StatusTopic;
    const std::string offline = OfflineJson(config.stationId);
    mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(offline.size()), offline.data(), 1, true);
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    mosq = nullptr;
    store.Close();
    panels.Close();
    SetStatus(PublisherStatus::State::Off, {});
}

void CPublisher::NotifyRecords()
{
    Wake();
}

void CPublisher::Wake()
{
    const uint64_t one = 1;
    if (wakeFd >= 0)
        (void)!write(wakeFd, &one, sizeof one);
}

void CPublisher::SetRetained(const std::string& subtopic, std::string payload)
{
    {
        std::lock_guard<std::mutex> g(retainedLock);
        std::string& kept = retained[subtopic];
        if (kept == payload)
            return;
        kept = std::move(payload);
        dirty.insert(subtopic);
    }
    Wake();
}

PublisherStatus CPublisher::Status() const
{
    std::lock_guard<std::mutex> g(statusLock);
    return status;
}

void CPublisher::OnConnect(mosquitto*, void* self, int rc)
{
    auto* p = static_cast<CPublisher*>(self);
    {
        std::lock_guard<std::mutex> g(p->netLock);
        p->connected = rc == 0;
        if (rc == 0) {
            ++p->connections;
            p->reason.clear();
            p->failure.clear();
        } else {
            p->reason = p->failure = mosquitto_connack_string(rc);
        }
    }
    p->Wake();
}

void CPublisher::OnDisconnect(mosquitto*, void* self, int rc)
{
    auto* p = static_cast<CPublisher*>(self);
    p->Failed(rc == 0 ? "disconnected" : Why(rc));
}

void CPublisher::OnPublish(mosquitto*, void* self, int mid)
{
    auto* p = static_cast<CPublisher*>(self);
    {
        std::lock_guard<std::mutex> g(p->netLock);
        p->ackedMids.push_back(mid);
    }
    p->Wake();
}

void CPublisher::OnLog(mosquitto*, void* self, int level, const char* text)
{
    if ((level & MOSQ_LOG_ERR) == 0)
        return;
    auto* p = static_cast<CPublisher*>(self);
    {
        std::lock_guard<std::mutex> g(p->netLock);
        p->reason = p->failure = text;
    }
    p->Wake();
}

void CPublisher::Failed(const std::string& generic)
{
    {
        std::lock_guard<std::mutex> g(netLock);
        connected = false;
        reason = failure.empty() ? generic : failure;  // the library's own words say more
        failure.clear();
    }
    Wake();
}

void CPublisher::Forward()
{
    // Here, so that resolving the host's name never holds up the caller.
    const int rc = mosquitto_connect_async(mosq, config.host.c_str(), config.port, config.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS)  // the network thread tries again
        Failed(Why(rc));
    pollfd wait{wakeFd, POLLIN, 0};
    while (!stopping) {
        uint64_t count;
        (void)!read(wakeFd, &count, sizeof count);
        Step();
        // An acknowledgement the journal could not take yet (its writer held
        // the lock) is stored again soon, not only with the next record.
        if (!stopping)
            poll(&wait, 1, storeOwed ? StoreAgainMs : -1);
    }
}

void CPublisher::Step()
{
    if (!store.IsOpen() && store.Open(journalPath)) {
        // Nothing acknowledged for this prefix in this journal, be it new or the prefix: the
        // records of the station's present start, those the journal held before it are its past.
        const std::optional<int64_t> acked = store.Acked(config.prefix);
        lastSent = acked ? *acked : store.BeforeLatestRun();
        journal = IdentityText(store.Identity());
    }
    if (!panels.IsOpen() && panels.Open(journalPath))
        TakeRemembered();
    bool isConnected;
    std::string why;
    std::vector<int> clearAcks;
    {
        std::lock_guard<std::mutex> g(netLock);
        for (const int mid : ackedMids) {
            const auto it = midIds.find(mid);
            if (it != midIds.end()) {
                inFlight.erase(it->second);
                midIds.erase(it);
            } else {
                clearAcks.push_back(mid);
            }
        }
        ackedMids.clear();
        isConnected = connected;
        why = reason;
        if (connections != seenConnections) {
            // A new connection: whatever was not acknowledged goes again from the oldest, before
            // the records written since. The library may resend the same; both go in order.
            seenConnections = connections;
            if (!inFlight.empty())
                lastSent = *inFlight.begin() - 1;
            inFlight.clear();
            midIds.clear();
            clearMids.clear();
            staleDue = true;
            std::lock_guard<std::mutex> r(retainedLock);
            for (const auto& [topic, payload] : retained)
                dirty.insert(topic);
        }
    }
    for (const int mid : clearAcks)
        Cleared(mid);
    if (isConnected) {
        PublishStale();
        PublishRetained();
        PublishRecords();
    }
    int64_t backlog = 0;
    if (store.IsOpen()) {
        const int64_t acked = inFlight.empty() ? lastSent : *inFlight.begin() - 1;
        if (acked != storedAcked && store.StoreAcked(config.prefix, acked))
            storedAcked = acked;
        storeOwed = acked != storedAcked;
        backlog = std::max<int64_t>(0, store.LastId() - acked);
    }
    std::lock_guard<std::mutex> g(statusLock);
    PublisherStatus now;
    now.state = isConnected ? PublisherStatus::State::Connected
                : why.empty() ? PublisherStatus::State::Connecting
                              : PublisherStatus::State::Reconnecting;
    now.reason = isConnected ? std::string() : why;
    now.backlog = backlog;
    if (now == status)
        return;
    status = now;
    if (onStatus)
        onStatus(now);
}

// Outside the lock, so that the callers never wait for the journal's file.
void CPublisher::PublishRetained()
{
    std::vector<std::pair<std::string, std::string>> due;
    {
        std::lock_guard<std::mutex> g(retainedLock);
        for (const std::string& subtopic : dirty)
            due.emplace_back(subtopic, retained[subtopic]);
        dirty.clear();
    }
    for (size_t i = 0; i < due.size(); ++i) {
        const auto& [subtopic, payload] = due[i];
        uint32_t serial = 0;
        const bool panel = PanelSubtopic(subtopic, serial);
        const CRetainedPanels::Panel which{config.prefix, serial};
        if (panel && !payload.empty()) {
            // Kept before it goes, so that a station that dies now still clears it later. A
            // clearing in flight acknowledged after it no longer says the panel is cleared.
            panels.Remember(which);
            std::erase_if(clearMids, [&](const auto& entry) { return entry.second == which; });
        }
        const std::string topic = config.prefix + "/" + subtopic;
        int mid = 0;
        if (mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                              true) != MOSQ_ERR_SUCCESS) {
            std::lock_guard<std::mutex> g(retainedLock);
            for (size_t j = i; j < due.size(); ++j)
                dirty.insert(due[j].first);
            return;
        }
        if (panel && payload.empty())
            clearMids[mid] = which;
    }
}

void CPublisher::TakeRemembered()
{
    std::lock_guard<std::mutex> g(retainedLock);
    for (const CRetainedPanels::Panel& panel : panels.Remembered()) {
        if (panel.first != config.prefix) {
            stale.insert(panel);
            staleDue = true;
            continue;
        }
        // Not set by this run so far: cleared like a panel that went, unless it reports first.
        const auto [at, added] = retained.try_emplace(PanelSubtopic(panel.second));
        if (added)
            dirty.insert(at->first);
    }
}

void CPublisher::PublishStale()
{
    if (!staleDue)
        return;
    for (const CRetainedPanels::Panel& panel : stale) {
        const std::string topic = panel.first + "/" + PanelSubtopic(panel.second);
        int mid = 0;
        if (mosquitto_publish(mosq, &mid, topic.c_str(), 0, nullptr, 1, true) != MOSQ_ERR_SUCCESS)
            return;
        clearMids[mid] = panel;
    }
    staleDue = false;
}

void CPublisher::Cleared(int mid)
{
    const auto it = clearMids.find(mid);
    if (it == clearMids.end())
        return;
    if (panels.Forget(it->second))
        stale.erase(it->second);
    clearMids.erase(it);
}

void CPublisher::PublishRecords()
{
    if (!store.IsOpen())
        return;
    const std::string topic = config.prefix + "/" + EventsTopic;
    std::vector<JournalEntry> entries;
    bool more = true;  // until the journal gave fewer than asked for: it has no more
    while (more && static_cast<int>(inFlight.size()) < Window) {
        const int room = Window - static_cast<int>(inFlight.size());
        if (!store.After(lastSent, room, entries))
            return;
        more = static_cast<int>(entries.size()) == room;
        for (const JournalEntry& e : entries) {
            const std::string payload = RecordJson(e, journal);
            int mid = 0;
            if (mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                  false) != MOSQ_ERR_SUCCESS)
                return;
            inFlight.insert(e.id);
            midIds[mid] = e.id;
            lastSent = e.id;
        }
    }
}

void CPublisher::SetStatus(PublisherStatus::State state, const std::string& why)
{
    PublisherStatus now;
    {
        std::lock_guard<std::mutex> g(statusLock);
        status.state = state;
        status.reason = why;
        now = status;
    }
    if (onStatus)
        onStatus(now);
}
