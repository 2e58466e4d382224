#include "sim/PseudoTerminal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace virtual_panel {

namespace {

void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

}  // namespace

bool PseudoTerminal::Open() {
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

void PseudoTerminal::Close() {
    if (watch >= 0) close(watch);
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
    watch = slave = master = -1;
}

bool PseudoTerminal::Exclusive() const {
    int mode = 0;
    return slave >= 0 && ioctl(slave, TIOCGEXCL, &mode) == 0 && mode != 0;
}

void PseudoTerminal::OnCloses() {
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

bool PseudoTerminal::StationHasIt() const {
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

NowherePath::~NowherePath() {
    if (!folder.empty()) rmdir(folder.c_str());
}

std::string NowherePath::Path() {
    if (folder.empty()) {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "p2b-unplugged-XXXXXX").string();
        if (mkdtemp(pattern.data())) folder = pattern;
    }
    return folder.empty() ? std::string() : folder + "/COM";
}

bool NowherePath::LeadsHere(const std::string& link) const {
    return !folder.empty() && LinkLeadsTo(link, folder + "/COM");
}

}  // namespace virtual_panel
