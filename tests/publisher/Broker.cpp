/*
 * Tests get two helpers here: a broker run as a child process and a client that records what
 * arrives. Starting the broker writes its configuration, spawns it and polls the kernel's socket
 * tables until that very process listens; a restart repeats only the spawning and polling, so port
 * and configuration carry over. The client's callbacks run on the library's network thread, change
 * the shared count and message list under the lock and signal the condition variable, on which the
 * test's thread waits with a time limit.
 */
#include "Broker.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "Polling.h"

namespace {
// Bounds the waits for exit and reload as well as the one for start.
constexpr unsigned StartMs = 20000;

// The inodes of the sockets the process has open.
std::set<std::string> SocketsOf(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (std::filesystem::directory_iterator fd(fds, error), end; !error && fd != end; fd.increment(error)) {
        const std::string target = std::filesystem::read_symlink(fd->path(), error).string();
        // A link reads like "socket:[12345]": skipping 8 characters and dropping the closing
        // bracket leaves "12345".
        if (!error && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
        // A descriptor closed since it was listed fails to read; left set, that error would end
        // the walk early.
        error.clear();
    }
    return inodes;
}

// Whether the process itself listens on 127.0.0.1 at the port: another
// program that took the port while the broker was down is never taken for it.
bool ListensOn(pid_t pid, int port)
{
    const std::set<std::string> sockets = SocketsOf(pid);
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // State 0A is a listening socket; the inode ties it to this process.
        if (address == local && state == "0A" && sockets.count(inode))
            return true;
    }
    return false;
}
}  // namespace

int FreePort()
{
    // Binding with port 0 lets the kernel choose, and getsockname tells which it chose. Any
    // failure gives 0.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// In {"id":42,"journal":"ab"}, id gives 42 and journal gives ab without quotes. A missing name
// gives an empty string, and the first match wins.
std::string JsonField(const std::string& json, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    const size_t at = json.find(key);
    if (at == std::string::npos)
        return {};
    size_t begin = at + key.size(), end = begin;
    if (json[begin] == '"') {
        for (end = begin + 1; end < json.size() && json[end] != '"'; ++end)
            if (json[end] == '\\')
                ++end;
        return json.substr(begin + 1, end - begin - 1);
    }
    while (end < json.size() && json[end] != ',' && json[end] != '}')
        ++end;
    return json.substr(begin, end - begin);
}

// A port free when asked may be taken by another program before the broker
// binds it; the broker then ends, and another free port is asked for.
bool TestBroker::Start(const std::string& place, const std::string& extra, bool quietLog)
{
    folder = place;
    for (int tries = 0; tries < 3; ++tries) {
        if (Configure(extra, quietLog) && Launch())
            return true;
        // Only a broker that has ended is worth another port; one still running without listening
        // fails the start.
        if (broker.Running())
            return false;
    }
    return false;
}

bool TestBroker::Configure(const std::string& extra, bool quiet)
{
    port = FreePort();
    std::ofstream conf(folder + "/mosquitto.conf");
    // Run by root, the broker would become another user, with no right to the folder.
    const passwd* user = getpwuid(geteuid());
    conf << "user " << (user != nullptr ? user->pw_name : "root") << "\nlistener " << port << " 127.0.0.1\n"
         << (extra.find("password_file") == std::string::npos ? "allow_anonymous true\n" : "")
         << extra << "persistence true\npersistence_location " << folder << "/\n"
         << "max_queued_messages 0\nlog_dest file " << folder << "/broker.log\n"
         << (quiet ? "log_type error\nlog_type warning\n" : "log_type all\n");
    // Closing flushes first, so a failed write shows in the result too.
    conf.close();
    return conf.good();
}

bool TestBroker::Launch()
{
    if (!broker.Start({P2B_MOSQUITTO, "-c", folder + "/mosquitto.conf"}, {}, folder + "/broker.out"))
        return false;
    // Until the broker listens or ends: one that cannot have the port ends.
    WaitUntil([this] { return ListensOn(broker.Pid(), port) || broker.WaitForExit(0); }, StartMs);
    // The wait also ends when the broker exits or time runs out, so both conditions are asked
    // again.
    return broker.Running() && ListensOn(broker.Pid(), port);
}

bool TestBroker::Stop()
{
    broker.Signal(SIGTERM);
    return broker.WaitForExit(StartMs);
}

bool TestBroker::Kill()
{
    // SIGKILL cannot be caught, so the broker saves nothing on its way out.
    broker.Signal(SIGKILL);
    return broker.WaitForExit(StartMs);
}

bool TestBroker::Pause()
{
    // The kernel still accepts connections for a stopped process, so clients connect but get no
    // answer. SIGTERM stays pending until Resume; SIGKILL works regardless.
    broker.Signal(SIGSTOP);
    return true;
}

bool TestBroker::Resume()
{
    broker.Signal(SIGCONT);
    return true;
}

bool TestBroker::Restart()
{
    return Launch();
}

bool TestBroker::Reload()
{
    // Measured before the signal, so that the line of an earlier reload is not taken for this one.
    const size_t before = ReadWhole(folder + "/broker.log").size();
    broker.Signal(SIGHUP);
    return WaitUntil([&] {
        return ReadWhole(folder + "/broker.log").find("Reloading config", before) != std::string::npos; }, StartMs);
}

std::string TestBroker::Log() const
{
    return ReadWhole(folder + "/broker.log") + ReadWhole(folder + "/broker.out");
}

TestSubscriber::TestSubscriber()
{
    mosquitto_lib_init();
}

TestSubscriber::~TestSubscriber()
{
    Disconnect();
}

bool TestSubscriber::Connect(int port, const std::string& topicFilter, const std::string& clientId)
{
    filter = topicFilter;
    // False asks for a session kept under the client id; this comes back to the callbacks as self.
    mosq = mosquitto_new(clientId.c_str(), false, this);
    if (mosq == nullptr)
        return false;
    // Set before the network thread starts, so no event goes by unseen.
    mosquitto_connect_callback_set(mosq, OnConnect);
    mosquitto_subscribe_callback_set(mosq, OnSubscribe);
    mosquitto_message_callback_set(mosq, OnMessage);
    mosquitto_reconnect_delay_set(mosq, 1, 1, false);
    if (mosquitto_connect(mosq, "127.0.0.1", port, 10) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(mosq) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(20), [this] { return subscribed > 0; });
}

void TestSubscriber::Disconnect()
{
    if (mosq == nullptr)
        return;
    // The order matters: disconnecting lets the network thread finish, stopping joins it, and only
    // then may the client be destroyed, with no callback left to use it.
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    mosq = nullptr;
}

bool TestSubscriber::WaitSubscribed(int count, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> g(lock);
    // The count grows with each reconnection, so 2 waits for the subscription made after one
    // restart.
    return changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return subscribed >= count; });
}

std::vector<Message> TestSubscriber::Messages()
{
    std::lock_guard<std::mutex> g(lock);
    return messages;
}

bool TestSubscriber::WaitFor(const std::function<bool(const std::vector<Message>&)>& condition, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> g(lock);
    // The condition runs with the lock held, so it must use the list it is given: calling Messages
    // from it would deadlock.
    return changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return condition(messages); });
}

bool TestSubscriber::Publish(const std::string& topic, const std::string& payload)
{
    // True means the library took the message, not that the broker has acknowledged it.
    return mosq != nullptr && mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                                payload.data(), 1, false) == MOSQ_ERR_SUCCESS;
}

void TestSubscriber::OnConnect(mosquitto* m, void* self, int rc)
{
    auto* s = static_cast<TestSubscriber*>(self);
    // Runs on every successful connection, so the filter is subscribed again after each reconnect.
    if (rc == 0)
        mosquitto_subscribe(m, nullptr, s->filter.c_str(), 1);
}

void TestSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*)
{
    auto* s = static_cast<TestSubscriber*>(self);
    std::lock_guard<std::mutex> g(s->lock);
    ++s->subscribed;
    s->changed.notify_all();
}

void TestSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* s = static_cast<TestSubscriber*>(self);
    std::lock_guard<std::mutex> g(s->lock);
    // Topic and payload are copied because the library frees the message after the callback; the
    // explicit length keeps zero bytes.
    s->messages.push_back({m->topic, std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)),
                           m->retain, std::chrono::steady_clock::now()});
    s->changed.notify_all();
}
