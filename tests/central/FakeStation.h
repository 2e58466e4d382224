#pragma once
// A load generator that publishes as a station does: its status (retained,
// with the last will), its records (QoS 1, in order) and its panels' states
// (retained), with libmosquitto alone; no window, no line.
#include <atomic>
#include <cstdint>
#include <string>

struct mosquitto;

class FakeStation {
public:
    FakeStation(std::string name, std::string journal);
    ~FakeStation();
    // A lasting session, so that records not acknowledged go again after the broker's restart.
    bool Connect(int port);
    // The connection dropped without a goodbye: the broker sends the last will.
    void Drop();
    bool Record(int64_t id, int64_t utcMs, uint32_t serial, const std::string& text);
    bool Panel(uint32_t serial, const std::string& json);
    // Records handed to the library and not yet acknowledged by the broker.
    int InFlight() const { return sent - acked; }
    const std::string& Name() const { return name; }
    const std::string& Journal() const { return journal; }

private:
    static void OnPublish(mosquitto* m, void* self, int mid);
    std::string name, journal;
    mosquitto* mosq = nullptr;
    std::atomic<int> sent{0}, acked{0};
};

// {"journal","id","run","time","utc_ms","serial","type","index","value","text"} as a station writes it.
std::string RecordPayload(const std::string& journal, int64_t id, int64_t utcMs, uint32_t serial, const std::string& text);
