#include "comm/PortFolder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <libserialport.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t MaxPort = 255;
constexpr const char* ByIdFolder = "/dev/serial/by-id";

// What the port folder holds under one number.
struct PortEntry {
    bool present;  // an entry of that name exists, also one that leads nowhere
    bool device;   // it leads to an existing terminal device
    dev_t rdev;
};

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr ? user->pw_dir : "";
}

std::string EntryPath(const std::string& folder, uint32_t number)
{
    return folder + "/COM" + std::to_string(number);
}

void MakeFolder(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// Pseudo-terminal slaves have no entry under /sys/dev/char.
constexpr unsigned PtySlaveMajorFirst = 136;
constexpr unsigned PtySlaveMajorLast = 143;

// A terminal, told by the device's class, so that /dev/null and other character
// devices are never offered as ports; nothing is opened to find out.
bool IsTerminal(dev_t rdev)
{
    const unsigned major = ::major(rdev);
    if (major >= PtySlaveMajorFirst && major <= PtySlaveMajorLast)
        return true;
    char path[64];
    std::snprintf(path, sizeof path, "/sys/dev/char/%u:%u/subsystem", major, ::minor(rdev));
    char target[PATH_MAX];
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char* name = std::strrchr(target, '/');
    return std::strcmp(name != nullptr ? name + 1 : target, "tty") == 0;
}

// Follows the links to the end; only a terminal device counts.
bool DeviceOf(const std::string& path, dev_t& rdev)
{
    struct stat node;
    if (stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode) || !IsTerminal(node.st_rdev))
        return false;
    rdev = node.st_rdev;
    return true;
}

void ReadEntries(const std::string& folder, PortEntry (&entries)[MaxPort + 1])
{
    for (uint32_t number = 1; number <= MaxPort; ++number) {
        const std::string path = EntryPath(folder, number);
        struct stat link;
        PortEntry& entry = entries[number];
        entry.present = lstat(path.c_str(), &link) == 0;
        entry.device = entry.present && DeviceOf(path, entry.rdev);
    }
}

std::vector<std::string> MachinePorts()
{
    std::vector<std::string> names;
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK)
        return names;
    for (size_t i = 0; ports[i] != nullptr; ++i)
        names.emplace_back(sp_get_port_name(ports[i]));
    sp_free_port_list(ports);
    return names;
}

bool IsLinked(const PortEntry (&entries)[MaxPort + 1], dev_t rdev)
{
    for (uint32_t number = 1; number <= MaxPort; ++number) {
        if (entries[number].device && entries[number].rdev == rdev)
            return true;
    }
    return false;
}

uint32_t LowestFree(const PortEntry (&entries)[MaxPort + 1])
{
    for (uint32_t number = 1; number <= MaxPort; ++number) {
        if (!entries[number].present)
            return number;
    }
    return 0;
}

// The by-id name stays with the adapter whatever ttyUSB number it gets next
// time, so the entry keeps leading to the same adapter.
std::string LinkTarget(const std::string& device, dev_t rdev)
{
    DIR* folder = opendir(ByIdFolder);
    if (folder == nullptr)
        return device;
    std::string target = device;
    while (const dirent* item = readdir(folder)) {
        const std::string path = std::string(ByIdFolder) + "/" + item->d_name;
        dev_t other;
        if (item->d_name[0] != '.' && DeviceOf(path, other) && other == rdev) {
            target = path;
            break;
        }
    }
    closedir(folder);
    return target;
}

void LinkNewDevices(const std::string& folder, PortEntry (&entries)[MaxPort + 1])
{
    for (const std::string& device : MachinePorts()) {
        dev_t rdev;
        if (!DeviceOf(device, rdev) || IsLinked(entries, rdev))
            continue;
        const uint32_t number = LowestFree(entries);
        if (number == 0)
            return;
        PortEntry& entry = entries[number];
        entry.present = true;  // taken even when the link fails, so the next device moves on
        entry.device = symlink(LinkTarget(device, rdev).c_str(), EntryPath(folder, number).c_str()) == 0;
        entry.rdev = rdev;
    }
}

}  // namespace

std::string PortFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config != nullptr && *config != '\0' ? config : HomeFolder() + "/.config";
    return base + "/Ostel/ports";
}

std::string ComPortPath(uint32_t number)
{
    return EntryPath(PortFolder(), number);
}

std::string ComPortTarget(uint32_t number)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(ComPortPath(number).c_str(), target, sizeof target);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

void EnumerateComPorts(std::vector<uint32_t>& list)
{
    list.clear();
    const std::string folder = PortFolder();
    MakeFolder(folder);
    PortEntry entries[MaxPort + 1] = {};
    ReadEntries(folder, entries);
    LinkNewDevices(folder, entries);
    for (uint32_t number = 1; number <= MaxPort; ++number) {
        if (entries[number].device)
            list.push_back(number);
    }
}
