/*
 * Keeps a session with the broker on a worker thread and passes what arrives to the caller's
 * handlers. Start prepares the client and launches Run, which connects, turns the library's loop
 * and tries again after a pause when the link fails. OnConnect subscribes, and only OnSubscribe
 * reports the link as up. While Run works, the library calls the callbacks from inside Run's own
 * calls, so the handlers and failure are used on that one thread without a lock.
 */
#include "central/CentralSubscriber.h"

#include <chrono>
#include <mosquitto.h>

namespace {
constexpr int TurnMs = 20;
constexpr int FirstRetryMs = 250;
}  // namespace

CCentralSubscriber::CCentralSubscriber()
{
    mosquitto_lib_init();
}

CCentralSubscriber::~CCentralSubscriber()
{
    Stop();
}

bool CCentralSubscriber::Start(const MqttConfig& c, const std::string& topicRoot, const std::string& group, Handlers h)
{
    config = c;
    root = topicRoot;
    shareGroup = group;
    handlers = std::move(h);
    // The false keeps the session: the broker holds the subscriptions and queued messages under
    // this client id, so it must stay the same between runs. The callbacks get this back as self.
    mosq = mosquitto_new(config.stationId.c_str(), false, this);
    if (mosq == nullptr)
        return false;
    mosquitto_connect_callback_set(mosq, OnConnect);
    mosquitto_disconnect_callback_set(mosq, OnDisconnect);
    mosquitto_subscribe_callback_set(mosq, OnSubscribe);
    mosquitto_message_callback_set(mosq, OnMessage);
    mosquitto_log_callback_set(mosq, OnLog);
    if (!config.user.empty() &&
        mosquitto_username_pw_set(mosq, config.user.c_str(), config.password.empty() ? nullptr : config.password.c_str()) !=
            MOSQ_ERR_SUCCESS)
        return false;
    if (!config.caFile.empty() &&
        mosquitto_tls_set(mosq, config.caFile.c_str(), nullptr, config.certFile.empty() ? nullptr : config.certFile.c_str(),
                          config.keyFile.empty() ? nullptr : config.keyFile.c_str(), nullptr) != MOSQ_ERR_SUCCESS)
        return false;
    stopping = false;
    thread = std::thread([this] { Run(); });
    return true;
}

void CCentralSubscriber::Stop()
{
    // Makes a second Stop harmless, as the destructor calls it too. A handler must not call Stop,
    // since the thread would then join itself.
    if (mosq == nullptr)
        return;
    stopping = true;
    // There is no thread when Start failed after creating the client, yet the client still has to
    // be destroyed. The join comes first because Run uses mosq until it ends.
    if (thread.joinable())
        thread.join();
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
    mosq = nullptr;
}

void CCentralSubscriber::Run()
{
    bool connected = false;
    int retryMs = FirstRetryMs;
    auto nextTry = std::chrono::steady_clock::now();
    while (!stopping) {
        if (!connected) {
            // The pause is spent in short turns, so that idle keeps being called and a stop is
            // noticed soon.
            if (std::chrono::steady_clock::now() < nextTry) {
                handlers.idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(TurnMs));
                continue;
            }
            // Forget older errors, so that the reason reported belongs to this attempt.
            failure.clear();
            // Success only means that the request went out; the broker's answer comes later, in
            // OnConnect.
            const int rc = mosquitto_connect(mosq, config.host.c_str(), config.port, config.keepAliveS);
            connected = rc == MOSQ_ERR_SUCCESS;
            if (!connected) {
                handlers.link(false, failure.empty() ? mosquitto_strerror(rc) : failure);
                nextTry = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
                // Doubles up to the limit: with reconnectMaxS 2 the pauses are 250, 500, 1000,
                // 2000 and again 2000 ms.
                retryMs = std::min(retryMs * 2, config.reconnectMaxS * 1000);
                continue;
            }
            retryMs = FirstRetryMs;
        }
        // While the store refuses records the reading waits, and the broker keeps them.
        if (!handlers.idle()) {
            // Does the library's timed work, such as the keep-alive, without reading messages.
            mosquitto_loop_misc(mosq);
            std::this_thread::sleep_for(std::chrono::milliseconds(TurnMs));
            continue;
        }
        const int rc = mosquitto_loop(mosq, TurnMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            connected = false;
            handlers.link(false, failure.empty() ? mosquitto_strerror(rc) : failure);
            // retryMs was reset on connecting, so the first new try comes after 250 ms.
            nextTry = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
        }
    }
    // One more turn for the handler after the last messages.
    handlers.idle();
}

void CCentralSubscriber::OnConnect(mosquitto* m, void* self, int rc)
{
    auto* s = static_cast<CCentralSubscriber*>(self);
    if (rc != 0) {
        s->handlers.link(false, mosquitto_connack_string(rc));
        return;
    }
    // With root "p2b" and group "g" this is "$share/g/p2b/+/events". Only the records are shared;
    // each centre gets all statuses and panel states.
    const std::string events = (s->shareGroup.empty() ? "" : "$share/" + s->shareGroup + "/") + s->root + "/+/events";
    const std::string status = s->root + "/+/status", panels = s->root + "/+/panel/+";
    char* const filters[] = {const_cast<char*>(events.c_str()), const_cast<char*>(status.c_str()),
                             const_cast<char*>(panels.c_str())};
    // One request at QoS 1 for the three filters, so a single OnSubscribe answers for them
    // together.
    mosquitto_subscribe_multiple(m, nullptr, 3, filters, 1, 0, nullptr);
}

void CCentralSubscriber::OnSubscribe(mosquitto*, void* self, int, int count, const int* granted)
{
    auto* s = static_cast<CCentralSubscriber*>(self);
    // A granted value is the QoS, 0 or 1 here; a refusal comes as 128. One refused filter is
    // enough to report the link as down.
    for (int i = 0; i < count; ++i)
        if (granted[i] > 1) {
            s->handlers.link(false, "the broker refused a subscription");
            return;
        }
    s->handlers.link(true, {});
}

void CCentralSubscriber::OnDisconnect(mosquitto*, void* self, int rc)
{
    auto* s = static_cast<CCentralSubscriber*>(self);
    // 0 is a disconnect of our own. After a lost connection Run reports too, so the link handler
    // must bear being told twice.
    if (rc != 0)
        s->handlers.link(false, s->failure.empty() ? mosquitto_strerror(rc) : s->failure);
}

void CCentralSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* s = static_cast<CCentralSubscriber*>(self);
    // The payload is not null-terminated, so its length is passed along.
    s->handlers.message(m->topic, std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)));
}

void CCentralSubscriber::OnLog(mosquitto*, void* self, int level, const char* text)
{
    // Only errors are kept, the latest replacing the one before; they often say more than the
    // return code.
    if (level & MOSQ_LOG_ERR)
        static_cast<CCentralSubscriber*>(self)->failure = text;
}
