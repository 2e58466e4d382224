#pragma once
// A real mosquitto broker of the test's own on 127.0.0.1, at a free port, with
// its configuration, persistence and log in the test's folder; and a
// subscriber of the test's own that keeps every message it receives.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Child.h"

struct mosquitto;

class TestBroker {
public:
    // extra: configuration lines for the listener (TLS, passwords). The log
    // holds every packet unless quiet, which the figures want.
    bool Start(const std::string& folder, const std::string& extra = {}, bool quiet = false);
    // Stopped in an orderly way, so that it keeps its sessions; or killed.
    bool Stop();
    bool Kill();
    bool Pause();
    bool Resume();
    // Again at the same port with the same configuration; false when the
    // broker cannot have the port, taken by another program meanwhile.
    bool Restart();
    // Reads its access list and password file again (SIGHUP), and is done with it.
    bool Reload();
    int Port() const { return port; }
    std::string Log() const;

private:
    bool Configure(const std::string& extra, bool quiet);
    bool Launch();

    Child broker;
    std::string folder;
    int port = 0;
};

struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::steady_clock::time_point received{};  // when the subscriber's callback had it
};

class TestSubscriber {
public:
    TestSubscriber();
    ~TestSubscriber();
    // A lasting session (QoS 1) for topic filter, so that a broker's restart loses nothing.
    bool Connect(int port, const std::string& filter, const std::string& clientId);
    void Disconnect();
    // Waits until the subscription was made count times since Connect (once per connection).
    bool WaitSubscribed(int count, unsigned timeoutMs);
    std::vector<Message> Messages();
    // Waits until condition holds over the messages so far, at most timeoutMs.
    bool WaitFor(const std::function<bool(const std::vector<Message>&)>& condition, unsigned timeoutMs);
    // A message of the test's own, QoS 1, not retained: it reaches a subscriber
    // after everything the broker had queued for it before.
    bool Publish(const std::string& topic, const std::string& payload);

private:
    static void OnMessage(mosquitto* m, void* self, const struct mosquitto_message* message);
    static void OnConnect(mosquitto* m, void* self, int rc);
    static void OnSubscribe(mosquitto* m, void* self, int mid, int count, const int* granted);

    mosquitto* mosq = nullptr;
    std::string filter;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Message> messages;
    int subscribed = 0;
};

// A free TCP port on 127.0.0.1 at this moment.
int FreePort();
// The value of "name": in a flat JSON object, as written (numbers and strings unparsed).
std::string JsonField(const std::string& json, const std::string& name);
