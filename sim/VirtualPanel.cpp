#include "sim/VirtualPanel.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Frame = std::vector<uint8_t>;
using EventBytes = std::array<uint8_t, 8>;
using Fault = VirtualPanel::Fault;

constexpr uint8_t SerialFrameStart = 0x80;
constexpr uint8_t SerialCommandMask = 0xF8;  // bits 3..7 of byte 4
constexpr uint8_t SerialCommandIdentity = 0x78;
constexpr size_t SerialFrameLength = 5;
constexpr size_t AssignFrameLength = 6;

constexpr uint8_t CodeSettleFlag = 0x0C;
constexpr uint8_t CodeCommandBits = 0x1B;
constexpr uint8_t CodeFetchEvent = 0x20;  // | toggle
constexpr uint8_t CodeQueryStatus = 0x22;  // | toggle
constexpr uint8_t CodeWriteFirst = 0x24;
constexpr uint8_t CodeWriteUnused = 0x28;
constexpr uint8_t CodeWriteLast = 0x2B;
constexpr uint8_t CheckTotal = 0xAA;

constexpr uint8_t StatusHasData = 0x04;
constexpr uint8_t StatusHasEvents = 0x08;
constexpr uint8_t StatusWriteReady = 0x10;
constexpr uint8_t EventPresent = 0x00;
constexpr uint8_t EventNone = 0x01;

// A request takes about 8 ms on the line at 9600 baud; a gap of 50 ms ends it.
constexpr uint64_t FrameGapMs = 50;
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

uint8_t XorOf(const Frame& frame) {
    uint8_t total = 0;
    for (uint8_t b : frame) total ^= b;
    return total;
}

void AppendCheck(Frame& frame) { frame.push_back(XorOf(frame) ^ CheckTotal); }

// Bytes 1..3 carry the serial's bytes without bit 7; byte 4 bits 0..2 carry those bits.
uint32_t UnpackSerial(const Frame& frame) {
    uint32_t serial = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t high = (frame[4] >> i) & 1;
        serial |= (frame[1 + i] | high << 7) << (8 * i);
    }
    return serial;
}

void AppendPackedSerial(Frame& frame, uint32_t serial) {
    uint8_t highBits = 0;
    for (int i = 0; i < 3; ++i) {
        uint8_t b = static_cast<uint8_t>(serial >> (8 * i));
        frame.push_back(b & 0x7F);
        highBits |= (b >> 7) << i;
    }
    frame.push_back(highBits);
}

uint32_t FullSerial(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8 | bytes[2] << 16; }

bool IsAssignAddress(const Frame& frame) {
    return (frame[4] & SerialCommandMask) == 0 && UnpackSerial(frame) > 1;
}

// Length of an address frame by its command byte; 0 when the byte starts none.
size_t AddressFrameLength(uint8_t code) {
    if (code == CodeSettleFlag) return 3;
    if (code == CodeCommandBits) return 5;
    if (code >= CodeFetchEvent && code <= CodeQueryStatus + 1) return 3;
    if (code >= CodeWriteFirst && code <= CodeWriteLast) return 7;
    return 0;
}

// Cuts the byte stream of the station into requests by their structure.
class RequestFramer {
public:
    // Adds one byte; true, with frame filled, when the byte completes a request.
    bool Feed(uint8_t byte, uint64_t nowMs, Frame& frame) {
        bool inSerialFrame = !partial.empty() && partial[0] == SerialFrameStart;
        // Only byte 0 of a serial frame has bit 7 set, so such a byte starts anew.
        if (partial.empty() || (inSerialFrame && (byte & 0x80))) {
            partial.clear();
            if (!(byte & 0x80)) return false;
            startMs = nowMs;
        }
        partial.push_back(byte);
        size_t expected = ExpectedLength();
        if (expected == NoRequest) {
            partial.clear();
            return Feed(byte, nowMs, frame);  // the unknown command byte may start a request
        }
        if (expected == 0 || partial.size() < expected) return false;
        frame.swap(partial);
        partial.clear();
        return true;
    }

    void Expire(uint64_t nowMs) {
        if (!partial.empty() && nowMs > startMs + FrameGapMs) partial.clear();
    }

    // Milliseconds until Expire drops the incomplete request; -1 when there is none.
    int MsUntilExpiry(uint64_t nowMs) const {
        if (partial.empty()) return -1;
        uint64_t due = startMs + FrameGapMs + 1;
        return due > nowMs ? static_cast<int>(due - nowMs) : 0;
    }

private:
    static constexpr size_t NoRequest = SIZE_MAX;

    // 0 while the length is not known yet.
    size_t ExpectedLength() const {
        if (partial[0] == SerialFrameStart) {
            if (partial.size() < SerialFrameLength) return 0;
            return IsAssignAddress(partial) ? AssignFrameLength : SerialFrameLength;
        }
        if (partial.size() < 2) return 0;
        size_t length = AddressFrameLength(partial[1]);
        return length ? length : NoRequest;
    }

    Frame partial;
    uint64_t startMs = 0;
};

// Events waiting for the station, with the toggle handshake of FetchEvent: the
// answered head stays until a fetch with the other toggle acknowledges it.
class EventQueue {
public:
    void Push(const EventBytes& event) { waiting.push_back(event); }

    // The event that answers a fetch with this toggle; none for the no-event form.
    std::optional<EventBytes> Fetch(uint8_t toggle) {
        if (headSent && toggle != headToggle) {
            acknowledged.emplace_back(waiting.front().begin(), waiting.front().end());
            waiting.pop_front();
            headSent = false;
        }
        if (waiting.empty()) return std::nullopt;
        headSent = true;
        headToggle = toggle;
        return waiting.front();
    }

    // After a new address the station starts over, so the head goes out again.
    void Restart() { headSent = false; }

    size_t Pending() const { return waiting.size(); }
    const std::vector<Frame>& Acknowledged() const { return acknowledged; }

private:
    std::deque<EventBytes> waiting;
    std::vector<Frame> acknowledged;
    bool headSent = false;
    uint8_t headToggle = 0;
};

// Which fault, if any, hits each request received. Every-k plans of different
// faults run side by side, each counting from its own start; where two fall on
// the same request, the one set first wins.
class FaultPlan {
public:
    void Next(Fault fault, unsigned count) {
        nextFault = fault;
        nextCount = fault == Fault::None ? 0 : count;
    }

    void Every(Fault fault, unsigned k) {
        if (fault == Fault::None) {
            every.clear();
            return;
        }
        std::erase_if(every, [fault](const EveryPlan& plan) { return plan.fault == fault; });
        if (k > 0) every.push_back({fault, k, 0});
    }

    Fault Take() {
        Fault due = Fault::None;
        for (EveryPlan& plan : every) {
            if (++plan.since % plan.k == 0 && due == Fault::None) due = plan.fault;
        }
        if (nextCount > 0) {
            --nextCount;
            return nextFault;
        }
        return due;
    }

private:
    struct EveryPlan {
        Fault fault;
        unsigned k;
        unsigned since;
    };

    Fault nextFault = Fault::None;
    unsigned nextCount = 0;
    std::vector<EveryPlan> every;
};

// What goes on the line for an answer hit by a fault; Late is timed by the caller.
Frame Faulted(Frame answer, Fault fault, const Frame& raw) {
    switch (fault) {
    case Fault::Silent:
        return {};
    case Fault::BadCheck:
        // A serial frame has no check byte: bit 7 in its last byte spoils the
        // packing instead, which the station refuses as surely.
        if (!answer.empty()) answer.back() ^= answer[0] == SerialFrameStart ? 0x80 : 0x01;
        return answer;
    case Fault::WrongLength:
        if (!answer.empty()) answer.pop_back();
        return answer;
    case Fault::Raw:
        return raw;
    default:
        return answer;
    }
}

// The panel's answers from the frame tables; an empty answer means silence
// (preamble, bad check byte, a request for another panel).
struct PanelLogic {
    uint32_t serial = 10300000;
    uint8_t kindCode = 3;
    uint8_t identCode = 1;
    uint8_t settleFlag = 0;
    bool writeReady = true;
    bool hasData = false;
    uint32_t dataWord = 0;
    uint8_t address = 1;
    EventQueue events;

    Frame Answer(const Frame& request) {
        return request[0] == SerialFrameStart ? AnswerSerialFrame(request)
                                              : AnswerAddressFrame(request);
    }

private:
    Frame AnswerSerialFrame(const Frame& request) {
        uint32_t named = UnpackSerial(request);
        if (request.size() == AssignFrameLength) {
            if (named != serial) return {};
            address = request[5];
            events.Restart();
            return request;
        }
        uint8_t command = request[4] & SerialCommandMask;
        if (command == SerialCommandIdentity && named == serial) {
            Frame answer = request;
            answer.push_back(kindCode);
            answer.push_back(identCode);
            return answer;
        }
        if (command == 0 && named == 0) {
            Frame answer{SerialFrameStart};
            AppendPackedSerial(answer, serial);
            return answer;
        }
        return {};  // the preamble, and serial frames for another panel
    }

    Frame AnswerAddressFrame(const Frame& request) {
        if (XorOf(request) != CheckTotal || request[0] != SerialFrameStart + address) return {};
        uint8_t code = request[1];
        Frame answer{request[0]};
        if (code == CodeSettleFlag) {
            answer.push_back(settleFlag);
        } else if ((code & ~1) == CodeFetchEvent) {
            AppendEvent(answer, code & 1);
        } else if ((code & ~1) == CodeQueryStatus) {
            AppendStatus(answer);
        } else if (code == CodeWriteUnused) {
            return {};
        } else {
            return request;  // SendCommandBits and SendWriteFrame are echoed
        }
        AppendCheck(answer);
        return answer;
    }

    void AppendStatus(Frame& answer) const {
        uint8_t status = (events.Pending() ? StatusHasEvents : 0) |
                         (writeReady ? StatusWriteReady : 0) | (hasData ? StatusHasData : 0);
        answer.push_back(status);
        if (!hasData) return;
        for (int i = 0; i < 4; ++i) answer.push_back(static_cast<uint8_t>(dataWord >> (8 * i)));
    }

    void AppendEvent(Frame& answer, uint8_t toggle) {
        std::optional<EventBytes> event = events.Fetch(toggle);
        if (!event) {
            answer.push_back(EventNone);
            return;
        }
        answer.push_back(EventPresent);
        answer.insert(answer.end(), event->begin(), event->end());
    }
};

// Answers waiting for their time on the line, in the order they fall due
// (monotonic us). With a byte time, each byte goes out one byte time after
// the one before, as on a paced line.
class Outbox {
public:
    void Add(Frame bytes, uint64_t dueUs) {
        if (!bytes.empty()) pending.emplace(dueUs, std::move(bytes));  // equal keys keep order
    }

    void SendDue(int fd, uint64_t nowUs, uint64_t byteUs) {
        while (!pending.empty() && pending.begin()->first <= nowUs) {
            const uint64_t due = pending.begin()->first;
            Frame bytes = std::move(pending.begin()->second);
            pending.erase(pending.begin());
            const size_t now = byteUs ? 1 : bytes.size();
            // A few bytes into an empty terminal buffer; a failure is a lost answer.
            [[maybe_unused]] ssize_t written = write(fd, bytes.data(), now);
            if (now < bytes.size()) pending.emplace(due + byteUs, Frame(bytes.begin() + now, bytes.end()));
        }
    }

    // The first frame due by now, whole, and when it fell due; false when none is.
    bool TakeDue(uint64_t nowUs, Frame& frame, uint64_t& dueUs) {
        if (pending.empty() || pending.begin()->first > nowUs) return false;
        dueUs = pending.begin()->first;
        frame = std::move(pending.begin()->second);
        pending.erase(pending.begin());
        return true;
    }

    // Microseconds until the next byte is due; -1 when none waits.
    int64_t UsUntilDue(uint64_t nowUs) const {
        if (pending.empty()) return -1;
        uint64_t due = pending.begin()->first;
        return due > nowUs ? static_cast<int64_t>(due - nowUs) : 0;
    }

private:
    std::multimap<uint64_t, Frame> pending;
};

// The earlier of two poll time-outs in us, where -1 means none.
int64_t EarlierTimeout(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// A pseudo-terminal: the panel holds the master, and one fd of the raw slave so
// that master reads do not fail with EIO while the station has no fd open; an
// inotify watch tells it when the station closes the slave.
class PseudoTerminal {
public:
    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0) return false;
        SetCloseOnExec(master);
        char name[128];
        if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
            Close();
            return false;
        }
        slavePath = name;
        slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings;
        if (slave < 0 || tcgetattr(slave, &settings) != 0) {
            Close();
            return false;
        }
        cfmakeraw(&settings);
        cfsetspeed(&settings, B9600);
        tcsetattr(slave, TCSANOW, &settings);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch >= 0 && inotify_add_watch(watch, name, IN_CLOSE) < 0) {
            close(watch);
            watch = -1;
        }
        return true;
    }

    // Keeps the slave path, so that a dangling link to it can still be recognised.
    void Close() {
        if (watch >= 0) close(watch);
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
        watch = slave = master = -1;
    }

    int Master() const { return master; }
    int Watch() const { return watch; }
    // The exclusive mode a station set with TIOCEXCL.
    bool Exclusive() const {
        int mode = 0;
        return slave >= 0 && ioctl(slave, TIOCGEXCL, &mode) == 0 && mode != 0;
    }
    const std::string& SlavePath() const { return slavePath; }

    // A serial port forgets its exclusive mode when its last descriptor is
    // closed; the slave here never is, since the panel holds one. So when the
    // station's last descriptor goes, also that of a station that was killed
    // and could not give the mode up, the panel gives it up in its place.
    // (The watch only says that a descriptor was closed: inotify folds equal
    // events together, so it cannot count them. Who still has the terminal
    // open is read from /proc.)
    void OnCloses() {
        alignas(inotify_event) char buffer[4096];
        bool closed = false;
        ssize_t count;
        while ((count = read(watch, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                closed = closed || (event->mask & IN_CLOSE);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (closed && !StationHasIt()) ioctl(slave, TIOCNXCL);
    }

private:
    // Whether a descriptor other than the panel's own leads to the slave, in
    // any process this one may look into (the station runs as the same user).
    bool StationHasIt() const {
        const long self = getpid();
        DIR* processes = opendir("/proc");
        if (!processes) return true;  // cannot tell: leave the mode alone
        bool held = false;
        while (dirent* process = held ? nullptr : readdir(processes)) {
            char* end = nullptr;
            const long pid = std::strtol(process->d_name, &end, 10);
            if (*end != '\0' || pid <= 0) continue;
            const std::string fds = std::string("/proc/") + process->d_name + "/fd";
            DIR* descriptors = opendir(fds.c_str());
            if (!descriptors) continue;  // gone, or another user's
            while (dirent* fd = held ? nullptr : readdir(descriptors)) {
                const long number = std::strtol(fd->d_name, &end, 10);
                if (*end != '\0' || (pid == self && number == slave)) continue;
                char target[256];
                const ssize_t length = readlinkat(dirfd(descriptors), fd->d_name, target, sizeof target - 1);
                held = length > 0 && slavePath.compare(0, std::string::npos, target, static_cast<size_t>(length)) == 0;
            }
            closedir(descriptors);
        }
        closedir(processes);
        return held;
    }

private:
    int master = -1;
    int slave = -1;
    int watch = -1;  // inotify: the closes of the slave
    std::string slavePath;
};

// Points link at target, replacing an entry of that name in one step.
bool PointLink(const std::string& link, const std::string& target) {
    static std::atomic<unsigned> serialNumber{0};
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(link).parent_path(), error);
    std::string temporary =
        link + ".new." + std::to_string(getpid()) + "." + std::to_string(serialNumber++);
    if (symlink(target.c_str(), temporary.c_str()) != 0) return false;
    if (rename(temporary.c_str(), link.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

bool LinkLeadsTo(const std::string& link, const std::string& target) {
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string() == target && !error;
}

// A path in a folder of this panel's own that never exists: an unplugged
// port's link leads there, since the freed terminal number goes to whoever
// opens a terminal next, and a station reopening the link would take it.
class NowherePath {
public:
    ~NowherePath() {
        if (!folder.empty()) rmdir(folder.c_str());
    }

    // Empty when the folder cannot be made.
    std::string Path() {
        if (folder.empty()) {
            std::error_code error;
            std::string pattern = (std::filesystem::temp_directory_path(error) / "p2b-unplugged-XXXXXX").string();
            if (mkdtemp(pattern.data())) folder = pattern;
        }
        return folder.empty() ? std::string() : folder + "/COM";
    }

    bool LeadsHere(const std::string& link) const { return !folder.empty() && LinkLeadsTo(link, folder + "/COM"); }

private:
    std::string folder;
};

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

namespace {

struct WriteCode {
    uint8_t code;
    const char* name;
    const char* numberName;
    unsigned numberOffset;  // key numbers travel as N - 1
};

constexpr WriteCode WriteCodes[] = {
    {0x25, "WriteKeyClick", "key", 1},        {0x24, "WriteKeyPress", "key", 1},
    {0x26, "WriteKeyRelease", "key", 1},      {0x27, "WriteBlockZone", "zone", 0},
    {0x29, "WriteUnblockZone", "zone", 0},    {0x2A, "WriteBlockDevice", "device", 0},
    {0x2B, "WriteUnblockDevice", "device", 0},
};

std::string Hex(const Frame& frame) {
    std::string text;
    char digits[4];
    for (uint8_t b : frame) {
        std::snprintf(digits, sizeof digits, " %02X", b);
        text += digits;
    }
    return text;
}

std::string DescribeSerialFrame(const Frame& frame) {
    uint32_t serial = UnpackSerial(frame);
    std::string named = " S=" + std::to_string(serial);
    if (frame.size() == AssignFrameLength && IsAssignAddress(frame))
        return "AssignAddress" + named + " A=" + std::to_string(frame[5]);
    if (frame.size() != SerialFrameLength) return {};
    uint8_t command = frame[4] & SerialCommandMask;
    if (command == SerialCommandIdentity) return "QueryIdentity" + named;
    if (command == 0 && serial == 0) return "QueryRootSerial";
    if (command == 0 && serial == 1) return "Preamble";
    return {};
}

std::string DescribeWrite(const Frame& frame, const std::string& address) {
    for (const WriteCode& write : WriteCodes) {
        if (write.code != frame[1]) continue;
        return std::string("SendWriteFrame") + address + " " + write.name +
               " T=" + std::to_string(FullSerial(&frame[2])) + " " + write.numberName + "=" +
               std::to_string(frame[5] + write.numberOffset);
    }
    return {};
}

std::string DescribeAddressFrame(const Frame& frame) {
    if (frame.size() != AddressFrameLength(frame[1])) return {};
    std::string address = " A=" + std::to_string(frame[0] - SerialFrameStart);
    std::string toggle = " t=" + std::to_string(frame[1] & 1);
    std::string text;
    if (frame[1] == CodeSettleFlag) {
        text = "QuerySettleFlag" + address;
    } else if (frame[1] == CodeCommandBits) {
        text = "SendCommandBits" + address + " bits=" + std::to_string(frame[2]);
    } else if ((frame[1] & ~1) == CodeFetchEvent) {
        text = "FetchEvent" + address + toggle;
    } else if ((frame[1] & ~1) == CodeQueryStatus) {
        text = "QueryStatus" + address + toggle;
    } else {
        text = DescribeWrite(frame, address);
    }
    if (!text.empty() && XorOf(frame) != CheckTotal) text += " bad check";
    return text;
}

}  // namespace

std::string VirtualPanel::Describe(const std::vector<uint8_t>& frame) {
    std::string text;
    if (frame.size() >= SerialFrameLength && frame[0] == SerialFrameStart) {
        text = DescribeSerialFrame(frame);
    } else if (frame.size() >= 3 && frame[0] > SerialFrameStart) {
        text = DescribeAddressFrame(frame);
    }
    return text.empty() ? "Unknown" + Hex(frame) : text;
}
