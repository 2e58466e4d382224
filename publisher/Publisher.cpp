#include "publisher/Publisher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "publisher/PublishJson.h"

namespace {
constexpr int ReconnectMinS = 1;
constexpr int RetainedInflight = 64;  // room for the retained states beside the records
constexpr int StoreAgainMs = 200;
constexpr int RefusedFirstMs = 1000;  // the back-off after a refusal, doubled with each one after
constexpr int RefusedMaxMs = 30000;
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

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    mqtt311 = false;
    refusedSinceMs = retryAtMs = probeId = 0;
    refusal = retryDelayMs = 0;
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
    int rc = Configure();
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
    forwarding = true;
    forwarder = std::thread(&CPublisher::Forward, this);
    return true;
}

int CPublisher::Configure()
{
    bool version311;
    {
        std::lock_guard<std::mutex> g(netLock);
        version311 = mqtt311;
    }
    // MQTT 5, so that a refused publish comes back with its reason code, not acknowledged as taken.
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, version311 ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(mosq, OnConnect);
    mosquitto_disconnect_v5_callback_set(mosq, OnDisconnect);
    mosquitto_publish_v5_callback_set(mosq, OnPublish);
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
    return rc;
}

void CPublisher::Connect()
{
    // Without waiting for the connection, so that Stop never waits for it either.
    const int rc = mosquitto_connect_bind_async(mosq, config.host.c_str(), config.port, config.keepAliveS, nullptr);
    if (rc != MOSQ_ERR_SUCCESS)  // the network thread tries again
        Failed(Why(rc));
}

// A client of the library afresh: nothing it held is sent again, and its
// network thread, which a refused MQTT 5 connection ends, runs again.
void CPublisher::Renew()
{
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    {
        std::lock_guard<std::mutex> g(netLock);
        connected = false;
    }
    int rc = mosquitto_reinitialise(mosq, ("p2b-" + config.stationId).c_str(), true, this);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = Configure();
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_start(mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        Failed(Why(rc));
        std::lock_guard<std::mutex> g(netLock);
        renewAsked = true;
        return;
    }
    Connect();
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
    forwarding = false;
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

// Without a forwarder nobody reads the wake-up; one that starts reads the
// journal first of all.
void CPublisher::NotifyRecords()
{
    if (forwarding)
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

void CPublisher::OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*)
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
            p->reason = p->failure = mosquitto_reason_string(rc);
            p->renewAsked = true;  // a refused MQTT 5 connection ends the library's network thread
        }
        // A broker of MQTT 3.1 or 3.1.1 only: the next client speaks its version.
        if (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION)
            p->mqtt311 = true;
    }
    p->Wake();
}

void CPublisher::OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*)
{
    auto* p = static_cast<CPublisher*>(self);
    p->Failed(rc == 0 ? "disconnected" : Why(rc));
}

void CPublisher::OnPublish(mosquitto*, void* self, int mid, int reasonCode, const mosquitto_property*)
{
    auto* p = static_cast<CPublisher*>(self);
    {
        std::lock_guard<std::mutex> g(p->netLock);
        p->ackedMids.emplace_back(mid, reasonCode);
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
    Connect();  // here, so that resolving the host's name never holds up the caller
    pollfd wait{wakeFd, POLLIN, 0};
    while (!stopping) {
        uint64_t count;
        (void)!read(wakeFd, &count, sizeof count);
        Step();
        if (!stopping)
            poll(&wait, 1, SleepMs());
    }
}

// An acknowledgement the journal could not take yet (its writer held the
// lock) is stored again soon, not only with the next record; a refused
// record goes again when its back-off ends; its fault is told when due.
int CPublisher::SleepMs() const
{
    int64_t sleep = storeOwed ? StoreAgainMs : -1;
    const int64_t now = NowMs();
    auto sooner = [&](int64_t atMs) {
        const int64_t in = std::max<int64_t>(0, atMs - now);
        sleep = sleep < 0 ? in : std::min(sleep, in);
    };
    if (renewAtMs != 0)
        sooner(renewAtMs);
    if (refusedSinceMs != 0) {
        if (probeId == 0)
            sooner(retryAtMs);
        const int64_t faultAtMs = refusedSinceMs + config.undeliveredFaultS * 1000LL;
        if (faultAtMs > now)
            sooner(faultAtMs);
    }
    return static_cast<int>(sleep);
}

void CPublisher::Refused(int64_t id, int reasonCode)
{
    const int64_t now = NowMs();
    const bool first = refusedSinceMs == 0;
    if (!first && !probingRetained && (id == 0 || id != probeId))
        return;  // one of those sent with the first refused, which goes again in any case
    if (first)
        refusedSinceMs = now;
    refusal = reasonCode;
    retryDelayMs = first ? RefusedFirstMs : std::min(retryDelayMs * 2, RefusedMaxMs);
    retryAtMs = now + retryDelayMs;
    probeId = 0;
    probingRetained = false;
    // The oldest not delivered and all after it go again in order, so that a
    // consumer that keeps the highest id never sees a later one first.
    if (!inFlight.empty())
        lastSent = std::min(lastSent, *inFlight.begin() - 1);
    inFlight.clear();
    midIds.clear();
    // The library would send again what it still holds, later records before the refused one.
    if (first)
        renewAtMs = now;
}

// The broker takes records again: the retained messages it may have refused go again too.
void CPublisher::DeliveredAgain()
{
    probingRetained = false;
    refusedSinceMs = retryAtMs = probeId = 0;
    refusal = retryDelayMs = 0;
    staleDue = !stale.empty();
    std::lock_guard<std::mutex> r(retainedLock);
    for (const auto& [topic, payload] : retained)
        dirty.insert(topic);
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
    bool isConnected, version311;
    std::string why;
    std::vector<int> clearAcks;
    const int64_t nowMs = NowMs();
    if (renewAtMs != 0 && nowMs >= renewAtMs) {
        renewAtMs = 0;
        Renew();
    }
    {
        std::lock_guard<std::mutex> g(netLock);
        if (renewAsked && renewAtMs == 0) {
            // After the library's own pace of reconnecting.
            renewAsked = false;
            renewDelayMs = renewDelayMs == 0 ? ReconnectMinS * 1000 : std::min(renewDelayMs * 2, config.reconnectMaxS * 1000);
            renewAtMs = nowMs + renewDelayMs;
        }
        for (const auto& [mid, reasonCode] : ackedMids) {
            const auto it = midIds.find(mid);
            if (it == midIds.end()) {  // a retained message or a clearing
                if (reasonCode >= 0x80) {
                    Refused(0, reasonCode);
                    continue;
                }
                clearAcks.push_back(mid);
                if (probingRetained)
                    DeliveredAgain();
                continue;
            }
            const int64_t id = it->second;
            midIds.erase(it);
            if (reasonCode >= 0x80) {
                Refused(id, reasonCode);
                continue;
            }
            inFlight.erase(id);
            if (id == probeId)
                DeliveredAgain();
        }
        ackedMids.clear();
        isConnected = connected;
        version311 = mqtt311;
        why = reason;
        if (connections != seenConnections) {
            renewDelayMs = 0;
            // A new connection: whatever was not acknowledged goes again from the oldest, before
            // the records written since. The library may resend the same; both go in order.
            seenConnections = connections;
            if (!inFlight.empty())
                lastSent = *inFlight.begin() - 1;
            inFlight.clear();
            midIds.clear();
            clearMids.clear();
            staleDue = true;
            probeId = 0;  // a refused record waits out its back-off all the same
            probingRetained = false;
            std::lock_guard<std::mutex> r(retainedLock);
            for (const auto& [topic, payload] : retained)
                dirty.insert(topic);
        }
    }
    for (const int mid : clearAcks)
        Cleared(mid);
    if (isConnected) {
        // While the broker refuses, this broker drops the connection after each refusal: the
        // retained messages wait until it takes records again.
        if (refusedSinceMs == 0) {
            PublishStale();
            PublishRetained();
        }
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
    now.refusal = refusal;
    now.undelivered = refusedSinceMs != 0 && NowMs() - refusedSinceMs >= config.undeliveredFaultS * 1000LL;
    now.mqtt311 = version311;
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
    // While the broker refuses, the oldest record alone goes at the end of each back-off.
    const bool probing = refusedSinceMs != 0;
    if (probing && (probeId != 0 || probingRetained || NowMs() < retryAtMs))
        return;
    bool more = true;  // until the journal gave fewer than asked for: it has no more
    while (more && static_cast<int>(inFlight.size()) < (probing ? 1 : Window)) {
        const int room = (probing ? 1 : Window) - static_cast<int>(inFlight.size());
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
            if (probing)
                probeId = e.id;
        }
        if (probing && entries.empty())
            ProbeRetained();  // no record to try: the retained messages are tried
    }
}

void CPublisher::ProbeRetained()
{
    bool none;
    {
        std::lock_guard<std::mutex> g(retainedLock);
        none = retained.empty();
        for (const auto& [topic, payload] : retained)
            dirty.insert(topic);
    }
    if (none) {
        DeliveredAgain();
        return;
    }
    probingRetained = true;
    PublishRetained();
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
