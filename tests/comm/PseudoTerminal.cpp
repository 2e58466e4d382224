#include "comm/PseudoTerminal.h"

#include "comm/PortFolder.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal() : master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK))
{
    const char* name = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    if (name == nullptr) {
        CloseMaster();
        return;
    }
    slavePath = name;
}

PseudoTerminal::~PseudoTerminal()
{
    CloseMaster();
}

void PseudoTerminal::CloseMaster()
{
    if (master >= 0)
        close(master);
    master = -1;
}

bool PseudoTerminal::Send(const std::vector<uint8_t>& bytes)
{
    return write(master, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

std::vector<uint8_t> PseudoTerminal::Receive(size_t n, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    while (got < n && Clock::now() < end) {
        pollfd line{master, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (poll(&line, 1, int(left.count()) + 1) <= 0)
            continue;
        const ssize_t count = read(master, bytes.data() + got, n - got);
        if (count > 0)
            got += size_t(count);
    }
    bytes.resize(got);
    return bytes;
}

void ScratchConfigHome::SetUp()
{
    char pattern[] = "/tmp/comm-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    hadConfigHome = saved != nullptr;
    savedConfigHome = hadConfigHome ? saved : "";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
}

void ScratchConfigHome::TearDown()
{
    if (hadConfigHome)
        setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

void ScratchConfigHome::Link(uint32_t number, const std::string& target)
{
    std::filesystem::create_directories(PortFolder());
    const std::string entry = ComPortPath(number);
    unlink(entry.c_str());
    ASSERT_EQ(symlink(target.c_str(), entry.c_str()), 0) << entry;
}
