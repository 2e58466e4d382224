/*
 * Publishes to the broker the way a station would, through one libmosquitto client whose network
 * thread does the sending. Connect has to come first, since it creates the client that Record,
 * Panel and Drop use. Each publish raises sent on the caller's thread and each completed one
 * raises acked on the library's, and InFlight is the difference.
 */
#include "FakeStation.h"

#include <mosquitto.h>
#include <sys/socket.h>

#include "journal/JournalFormat.h"

std::string RecordPayload(const std::string& journal, int64_t id, int64_t utcMs, uint32_t serial, const std::string& text)
{
    // Only text is escaped; journal goes in as it is, so it must hold no quote or backslash. The
    // time is the same in every record, and utc_ms is what varies.
    return "{\"journal\":\"" + journal + "\",\"id\":" + std::to_string(id) + ",\"run\":1,\"time\":\"" +
           "2025-12-17T22:33:20.124+03:00\",\"utc_ms\":" + std::to_string(utcMs) + ",\"serial\":" + std::to_string(serial) +
           ",\"type\":4,\"index\":1,\"value\":1,\"text\":" + JsonString(text) + "}";
}

FakeStation::FakeStation(std::string name, std::string journal) : name(std::move(name)), journal(std::move(journal))
{
    mosquitto_lib_init();
}

FakeStation::~FakeStation()
{
    if (mosq == nullptr)
        return;
    // The disconnect comes first: loop_stop without force waits for the thread to end, and the
    // thread ends only once the client has disconnected.
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
}

bool FakeStation::Connect(int port)
{
    mosq = mosquitto_new(("p2b-" + name).c_str(), false, this);
    if (mosq == nullptr)
        return false;
    const std::string status = "p2b/" + name + "/status", will = "{\"state\":\"offline\",\"station\":\"" + name + "\"}";
    const std::string online = "{\"state\":\"online\",\"station\":\"" + name +
                               "\",\"version\":\"1.0\",\"port\":1,\"since_ms\":1766000000000,\"journal\":\"" + journal + "\"}";
    // The library takes a will only before the connection is made, as it travels in the CONNECT
    // packet.
    mosquitto_will_set(mosq, status.c_str(), static_cast<int>(will.size()), will.data(), 1, true);
    mosquitto_publish_callback_set(mosq, OnPublish);
    mosquitto_reconnect_delay_set(mosq, 1, 1, false);
    mosquitto_max_inflight_messages_set(mosq, 200);
    // Counted before the publish, so that the callback on the other thread can't bring acked above
    // sent. The online status counts too.
    ++sent;
    return mosquitto_connect(mosq, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS &&
           mosquitto_loop_start(mosq) == MOSQ_ERR_SUCCESS &&
           mosquitto_publish(mosq, nullptr, status.c_str(), static_cast<int>(online.size()), online.data(), 1, true) ==
               MOSQ_ERR_SUCCESS;
}

void FakeStation::Drop()
{
    shutdown(mosquitto_socket(mosq), SHUT_RDWR);
}

bool FakeStation::Record(int64_t id, int64_t utcMs, uint32_t serial, const std::string& text)
{
    const std::string topic = "p2b/" + name + "/events", payload = RecordPayload(journal, id, utcMs, serial, text);
    ++sent;
    return mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false) ==
           MOSQ_ERR_SUCCESS;
}

bool FakeStation::Panel(uint32_t serial, const std::string& json)
{
    const std::string topic = "p2b/" + name + "/panel/" + std::to_string(serial);
    ++sent;
    return mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(json.size()), json.data(), 1, true) ==
           MOSQ_ERR_SUCCESS;
}

void FakeStation::OnPublish(mosquitto*, void* self, int)
{
    ++static_cast<FakeStation*>(self)->acked;
}
