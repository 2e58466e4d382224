#include "comm/PortFolder.h"
#include "comm/PseudoTerminal.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libserialport.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

bool LeadsToDevice(uint32_t number)
{
    struct stat node;
    return stat(ComPortPath(number).c_str(), &node) == 0 && S_ISCHR(node.st_mode);
}

bool EntryExists(uint32_t number)
{
    struct stat node;
    return lstat(ComPortPath(number).c_str(), &node) == 0;
}

using PortFolderTest = ScratchConfigHome;

TEST_F(PortFolderTest, FolderFollowsTheConfigHome)
{
    struct Row {
        const char* configHome;  // nullptr: unset
        const char* expected;
    };
    const Row rows[] = {
        {"/cfg", "/cfg/Ostel/ports"},
        {"", "/home/op/.config/Ostel/ports"},
        {nullptr, "/home/op/.config/Ostel/ports"},
    };
    const char* savedHome = std::getenv("HOME");
    const std::string homeBefore = savedHome != nullptr ? savedHome : "";
    setenv("HOME", "/home/op", 1);
    for (const Row& row : rows) {
        const std::string what = row.configHome != nullptr ? row.configHome : "unset";
        if (row.configHome != nullptr)
            setenv("XDG_CONFIG_HOME", row.configHome, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(PortFolder(), row.expected) << what;
        EXPECT_EQ(ComPortPath(7), std::string(row.expected) + "/COM7") << what;
    }
    if (savedHome != nullptr)
        setenv("HOME", homeBefore.c_str(), 1);
    else
        unsetenv("HOME");
}

// The serial devices of this machine as libserialport finds them, by device number.
std::vector<dev_t> MachineDevices()
{
    std::vector<dev_t> devices;
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK)
        return devices;
    for (size_t i = 0; ports[i] != nullptr; ++i) {
        struct stat node;
        if (stat(sp_get_port_name(ports[i]), &node) == 0 && S_ISCHR(node.st_mode))
            devices.push_back(node.st_rdev);
    }
    sp_free_port_list(ports);
    std::sort(devices.begin(), devices.end());
    return devices;
}

// Into an empty folder that does not exist yet, parents and all: each machine
// device gets one entry, numbered from 1, and nothing else is listed.
TEST_F(PortFolderTest, EnumerationMakesTheFolder)
{
    setenv("XDG_CONFIG_HOME", (home + "/not/yet").c_str(), 1);
    ASSERT_FALSE(fs::exists(home + "/not"));
    const std::vector<dev_t> machine = MachineDevices();
    std::vector<uint32_t> expected;
    for (uint32_t number = 1; number <= machine.size(); ++number)
        expected.push_back(number);

    std::vector<uint32_t> list{99};
    EnumerateComPorts(list);
    EXPECT_TRUE(fs::is_directory(PortFolder()));
    EXPECT_EQ(list, expected);
    std::vector<dev_t> reached;
    for (uint32_t number : list) {
        struct stat node;
        ASSERT_EQ(stat(ComPortPath(number).c_str(), &node), 0) << number;
        reached.push_back(node.st_rdev);
    }
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, machine);

    EnumerateComPorts(list);  // a device with an entry gets no second one
    EXPECT_EQ(list, expected);
}

TEST_F(PortFolderTest, ListsEntriesThatLeadToDevicesInOrder)
{
    PseudoTerminal five, two, misnamed;
    ASSERT_TRUE(five.IsReady() && two.IsReady() && misnamed.IsReady());
    Link(5, five.SlavePath());
    Link(2, two.SlavePath());
    Link(3, "/dev/serial/by-id/usb-unplugged-if00-port0");
    fs::create_symlink(misnamed.SlavePath(), PortFolder() + "/COM04");
    std::ofstream(ComPortPath(6)) << "not a device";

    std::vector<uint32_t> list;
    EnumerateComPorts(list);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    std::vector<uint32_t> ours;
    for (uint32_t number : list) {
        EXPECT_TRUE(LeadsToDevice(number)) << number;
        EXPECT_NE(ComPortTarget(number), misnamed.SlavePath()) << number;
        if (number >= 2 && number <= 6)
            ours.push_back(number);
    }
    // Any other number is an entry made for a serial device of this machine.
    EXPECT_EQ(ours, (std::vector<uint32_t>{2, 5}));

    two.CloseMaster();  // the adapter behind COM2 unplugged
    std::vector<uint32_t> after;
    EnumerateComPorts(after);
    std::vector<uint32_t> expected = list;
    expected.erase(std::find(expected.begin(), expected.end(), 2u));
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(EntryExists(2));
    EXPECT_TRUE(EntryExists(3));
}

TEST_F(PortFolderTest, TargetIsWhereTheEntryLeads)
{
    PseudoTerminal line;
    ASSERT_TRUE(line.IsReady());
    Link(2, line.SlavePath());
    std::ofstream(ComPortPath(9)) << "not a link";
    EXPECT_EQ(ComPortTarget(2), line.SlavePath());
    EXPECT_EQ(ComPortTarget(8), "");
    EXPECT_EQ(ComPortTarget(9), "");
}

}  // namespace
