#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "publisher/MqttConfig.h"

struct mosquitto;
struct mosquitto_message;

// The centre's one session with the broker: a fixed client id and no clean
// session, QoS 1, so that the broker keeps what comes while the centre is
// away. Records, statuses and panel states of every station below root; the
// records through a shared subscription when a group is given, so that
// several centres share them. Runs on a thread of its own, which also calls
// idle after each turn (at least every 20 ms) for the batches.
class CCentralSubscriber {
public:
    struct Handlers {
        std::function<void(const std::string& topic, const std::string& payload)> message;
        // Connected once the broker has granted the subscriptions; else why not.
        std::function<void(bool connected, const std::string& reason)> link;
        // True while messages may be read; false holds the reading back.
        std::function<bool()> idle;
    };

    CCentralSubscriber();
    ~CCentralSubscriber();
    CCentralSubscriber(const CCentralSubscriber&) = delete;
    CCentralSubscriber& operator=(const CCentralSubscriber&) = delete;

    // config.stationId is the client id here.
    bool Start(const MqttConfig& config, const std::string& root, const std::string& shareGroup, Handlers handlers);
    void Stop();

private:
    static void OnConnect(mosquitto* m, void* self, int rc);
    static void OnDisconnect(mosquitto* m, void* self, int rc);
    static void OnSubscribe(mosquitto* m, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto* m, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto* m, void* self, int level, const char* text);
    void Run();

    MqttConfig config;
    std::string root;
    std::string shareGroup;
    Handlers handlers;
    mosquitto* mosq = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::string failure;  // what the library logged last
};
