#include "sim/VirtualPanel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

#include "sim/FaultPlan.h"
#include "sim/Outbox.h"
#include "sim/PanelAnswers.h"
#include "sim/PanelFrames.h"
#include "sim/PseudoTerminal.h"
#include "sim/RequestDescription.h"
#include "sim/RequestFramer.h"

using namespace virtual_panel;

namespace {

// How late a wake-up may come, on the machines the simulator runs on.
constexpr int64_t WakeUpLatenessUs = 150;

uint64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Ten bits a byte on the line: start, eight data, stop. 0: no pacing.
uint64_t ByteTimeUs(unsigned baud) { return baud ? 10000000ull / baud : 0; }

// The earlier of two poll time-outs in us, where -1 means none.
int64_t EarlierTimeout(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

}  // namespace

struct VirtualPanel::State {
    std::string linkPath;
    mutable std::mutex lock;
    mutable std::condition_variable requestArrived;
    PanelLogic panel;
    FaultPlan faults;
    Frame rawAnswer;
    unsigned delayMs = 0;
    unsigned jitterMs = 0;
    uint64_t byteUs = 0;  // the line's byte time; 0: no pacing
    std::mt19937 random{std::random_device{}()};
    bool silent = false;
    std::vector<Request> requests;
    std::function<void(const Frame&)> hook;
    PseudoTerminal terminal;
    bool linked = false;
    NowherePath nowhere;

    int wake[2] = {-1, -1};  // a byte here ends the thread's poll
    std::atomic<bool> stopRequested{false};
    std::thread thread;

    bool Plug() {
        int master;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!terminal.Open()) return false;
            linked = PointLink(linkPath, terminal.SlavePath());
            if (!linked) {
                terminal.Close();
                return false;
            }
            master = terminal.Master();
        }
        stopRequested = false;
        thread = std::thread([this, master] { Run(master); });
        return true;
    }

    // The link is turned away before the terminal closes, so it never leads
    // to a free terminal number; without a nowhere path it goes.
    void Unplug() {
        StopThread();
        std::lock_guard<std::mutex> guard(lock);
        if (linked && LinkLeadsTo(linkPath, terminal.SlavePath())) {
            const std::string away = nowhere.Path();
            if (away.empty() || !PointLink(linkPath, away)) unlink(linkPath.c_str());
        }
        terminal.Close();
        linked = false;
    }

    void StopThread() {
        if (!thread.joinable()) return;
        stopRequested = true;
        [[maybe_unused]] ssize_t written = write(wake[1], "x", 1);
        thread.join();
        char drained[16];
        while (read(wake[0], drained, sizeof drained) > 0) {
        }
    }

    void Run(int master) {
        prctl(PR_SET_TIMERSLACK, 1);  // byte times to the microsecond
        RequestFramer framer;
        Outbox heard;  // requests, due when their last byte is through on a paced line
        Outbox outbox;
        pollfd fds[3] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}, {terminal.Watch(), POLLIN, 0}};
        while (!stopRequested) {
            uint64_t now = NowUs();
            const int expiry = framer.MsUntilExpiry(now / 1000);
            int64_t wait = EarlierTimeout(expiry < 0 ? -1 : int64_t(expiry) * 1000, outbox.UsUntilDue(now));
            wait = EarlierTimeout(wait, heard.UsUntilDue(now));
            // A paced line's bytes leave on time: the poll ends a little early
            // and the rest is spun out, since wake-ups run late.
            const bool spin = PacedByteUs() > 0 && wait >= 0;
            const int64_t sleep = spin ? std::max<int64_t>(0, wait - WakeUpLatenessUs) : wait;
            const timespec timeout{static_cast<time_t>(sleep / 1000000), static_cast<long>(sleep % 1000000) * 1000};
            int ready = ppoll(fds, 3, wait < 0 ? nullptr : &timeout, nullptr);
            while (ready == 0 && spin && NowUs() < now + uint64_t(wait)) {
            }
            framer.Expire(NowMs());
            // A broken master would wake every poll at once: stop watching it.
            if (ready > 0 && !ServeMaster(fds[0].revents, master, framer, heard)) fds[0].fd = -1;
            if (ready > 0 && fds[2].revents) terminal.OnCloses();
            Frame request;
            uint64_t heardAt = 0;
            while (heard.TakeDue(NowUs(), request, heardAt)) Handle(request, heardAt, outbox);
            outbox.SendDue(master, NowUs(), PacedByteUs());
        }
    }

    uint64_t PacedByteUs() const {
        std::lock_guard<std::mutex> guard(lock);
        return byteUs;
    }

    // False when the master cannot be read any more.
    bool ServeMaster(short revents, int master, RequestFramer& framer, Outbox& heard) {
        if (revents & POLLIN) return ReadRequests(master, framer, heard);
        return !(revents & (POLLERR | POLLHUP | POLLNVAL));
    }

    bool ReadRequests(int master, RequestFramer& framer, Outbox& heard) {
        uint8_t bytes[256];
        ssize_t count = read(master, bytes, sizeof bytes);
        if (count <= 0) return count < 0 && (errno == EAGAIN || errno == EINTR);
        uint64_t now = NowMs();
        const uint64_t byteUs = PacedByteUs();
        Frame request;
        for (ssize_t i = 0; i < count; ++i) {
            if (framer.Feed(bytes[i], now, request)) heard.Add(request, NowUs() + request.size() * byteUs);
        }
        return true;
    }

    // heardAt: when the request's last byte was through (monotonic us); the
    // answer is timed from then, not from when this thread woke.
    void Handle(const Frame& request, uint64_t heardAt, Outbox& outbox) {
        std::function<void(const Frame&)> hookNow;
        {
            std::lock_guard<std::mutex> guard(lock);
            requests.push_back({request, NowMs()});
            hookNow = hook;
        }
        requestArrived.notify_all();
        if (hookNow) hookNow(request);  // without the lock: the hook may call the setters

        std::lock_guard<std::mutex> guard(lock);
        Fault fault = faults.Take();
        // The panel acts on the request even when its answer is lost or spoiled.
        Frame answer = Faulted(panel.Answer(request), fault, rawAnswer);
        if (silent) return;
        // On a paced line each answer byte is whole one byte time after it begins.
        uint64_t due = heardAt + byteUs;
        if (fault == Fault::Late) {
            const unsigned jitter = jitterMs ? std::uniform_int_distribution<unsigned>(0, jitterMs)(random) : 0;
            due += uint64_t(delayMs + jitter) * 1000;
        }
        outbox.Add(std::move(answer), due);
    }
};

VirtualPanel::VirtualPanel(const std::string& portFolder, uint32_t comNumber) : state(new State) {
    state->linkPath = portFolder + "/COM" + std::to_string(comNumber);
    if (pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) == 0) state->Plug();
}

VirtualPanel::~VirtualPanel() {
    state->StopThread();
    if (LinkLeadsTo(state->linkPath, state->terminal.SlavePath()) ||
        state->nowhere.LeadsHere(state->linkPath))
        unlink(state->linkPath.c_str());
    state->terminal.Close();
    for (int fd : state->wake) {
        if (fd >= 0) close(fd);
    }
}

bool VirtualPanel::IsReady() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->terminal.Master() >= 0 && state->linked;
}

std::string VirtualPanel::SlavePath() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->terminal.SlavePath();
}

std::string VirtualPanel::LinkPath() const { return state->linkPath; }

bool VirtualPanel::Exclusive() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->terminal.Exclusive();
}

void VirtualPanel::SetSerial(uint32_t serial) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->panel.serial = serial & 0xFFFFFF;
}

void VirtualPanel::SetKindCode(uint8_t kind) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->panel.kindCode = kind;
}

void VirtualPanel::SetIdentCode(uint8_t ident) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->panel.identCode = ident;
}

void VirtualPanel::SetSettleFlag(uint8_t answer) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->panel.settleFlag = answer;
}

void VirtualPanel::SetWriteReady(bool ready) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->panel.writeReady = ready;
}

void VirtualPanel::SetStatusData(bool hasData, uint32_t word) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->panel.hasData = hasData;
    state->panel.dataWord = word;
}

void VirtualPanel::SetSilent(bool silent) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->silent = silent;
}

uint8_t VirtualPanel::Address() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->panel.address;
}

void VirtualPanel::QueueEvent(uint32_t serial, uint8_t type, uint16_t index, uint8_t value) {
    const uint8_t bytes[8] = {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8),
                              static_cast<uint8_t>(serial >> 16), type,
                              static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
                              value, 0};
    QueueRawEvent(bytes);
}

void VirtualPanel::QueueRawEvent(const uint8_t bytes[8]) {
    EventBytes event;
    std::copy(bytes, bytes + event.size(), event.begin());
    std::lock_guard<std::mutex> guard(state->lock);
    state->panel.events.Push(event);
}

size_t VirtualPanel::PendingEvents() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->panel.events.Pending();
}

std::vector<std::vector<uint8_t>> VirtualPanel::AcknowledgedEvents() const { return AcknowledgedEvents(0); }

std::vector<std::vector<uint8_t>> VirtualPanel::AcknowledgedEvents(size_t first) const {
    std::lock_guard<std::mutex> guard(state->lock);
    const std::vector<Frame>& all = state->panel.events.Acknowledged();
    if (first >= all.size()) return {};
    return std::vector<Frame>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

void VirtualPanel::FaultNext(Fault fault, unsigned count) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->faults.Next(fault, count);
}

void VirtualPanel::FaultEvery(Fault fault, unsigned k) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->faults.Every(fault, k);
}

void VirtualPanel::SetRawAnswer(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->rawAnswer = bytes;
}

void VirtualPanel::SetDelayMs(unsigned ms) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->delayMs = ms;
}

void VirtualPanel::SetJitterMs(unsigned ms) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->jitterMs = ms;
}

void VirtualPanel::SetBaud(unsigned baud) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->byteUs = ByteTimeUs(baud);
}

std::vector<VirtualPanel::Request> VirtualPanel::Requests() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->requests;
}

void VirtualPanel::ClearRequests() {
    std::lock_guard<std::mutex> guard(state->lock);
    state->requests.clear();
}

bool VirtualPanel::WaitForRequests(size_t count, unsigned timeoutMs) const {
    std::unique_lock<std::mutex> guard(state->lock);
    return state->requestArrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                          [&] { return state->requests.size() >= count; });
}

void VirtualPanel::Unplug() { state->Unplug(); }

bool VirtualPanel::Replug() {
    state->Unplug();
    return state->Plug();
}

void VirtualPanel::SetRequestHook(std::function<void(const std::vector<uint8_t>&)> hook) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->hook = std::move(hook);
}

std::string VirtualPanel::Describe(const std::vector<uint8_t>& frame) { return DescribeRequest(frame); }
