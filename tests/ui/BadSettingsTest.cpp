// What an operator's editor or a stale port folder may leave behind: stored
// port numbers that are no number or out of range, and port entries that
// lead nowhere, in a loop, or to something that is not a terminal. The window
// starts all the same and says nothing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "WindowFixture.h"
#include "comm/CommPort.h"

namespace {

namespace fs = std::filesystem;

// Every text that is no number 1 to 255 selects no item, and the port layer opens COM1.
TEST_F(WindowTest, StoredPortThatIsNoPort)
{
    const char* rows[] = {"abc", "-5", "99999999999", "0", "256", ""};
    for (const char* stored : rows) {
        StoreText("PortNumber", stored);
        MessageBoxWatch watch;
        OpenWindow();
        EXPECT_EQ(Control<QComboBox>(1016)->currentIndex(), -1) << stored;
        EXPECT_TRUE(WaitForTabs({RootSerial})) << stored;  // the root on COM1 answered
        EXPECT_EQ(StoredValue("PortNumber").toString().toStdString(), stored) << "left as it was";
        EXPECT_TRUE(watch.seen.empty()) << stored;
        window.reset();
    }
}

class BadPortEntry : public WindowTest {
protected:
    // The entries COM5 and COM6 as the row makes them; COM5 is the stored port.
    void MakeEntries(const char* kind)
    {
        const fs::path folder = PortFolder();
        const std::string target = kinds.at(kind);
        fs::create_symlink(target == "file" ? RegularFile() : target, folder / "COM5");
        if (std::string(kind) == "two-link loop")
            fs::create_symlink("COM5", folder / "COM6");
    }
    void RemoveEntries()
    {
        fs::remove(fs::path(PortFolder()) / "COM5");
        fs::remove(fs::path(PortFolder()) / "COM6");
    }
    static std::string RegularFile()
    {
        const std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/not-a-port";
        std::ofstream(path) << "bytes\n";
        return path;
    }
    std::vector<std::string> ListedPorts() const
    {
        std::vector<std::string> names;
        auto* ports = Control<QComboBox>(1016);
        for (int i = 0; i < ports->count(); ++i)
            names.push_back(ports->itemText(i).toStdString());
        return names;
    }

    const std::map<std::string, std::string> kinds = {
        {"dangling", "/nonexistent/ttyUSB9"}, {"loop to itself", "COM5"}, {"two-link loop", "COM6"},
        {"regular file", "file"},             {"null device", "/dev/null"},
    };
};

// The port list leaves the entry out, the port does not open, no root is
// found and the search button is offered; no message at start-up.
TEST_F(BadPortEntry, NeitherListedNorOpened)
{
    const char* rows[] = {"dangling", "loop to itself", "two-link loop", "regular file"};
    StoreValue("PortNumber", 5);
    for (const char* kind : rows) {
        MakeEntries(kind);
        CCommPort port;
        EXPECT_FALSE(port.Configure(5, 9600, 0)) << kind;
        EXPECT_FALSE(port.IsOpen()) << kind;
        MessageBoxWatch watch;
        OpenWindow();
        const std::vector<std::string> listed = ListedPorts();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "COM5"), 0) << kind;
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "COM6"), 0) << kind;
        EXPECT_NE(std::count(listed.begin(), listed.end(), "COM1"), 0) << kind;
        EXPECT_EQ(Control<QComboBox>(1016)->currentIndex(), -1) << kind;
        ASSERT_TRUE(WaitForSearchEnd()) << kind;
        EXPECT_EQ(Tabs()->count(), 0) << kind;
        EXPECT_TRUE(Control<QPushButton>(1024)->isEnabled()) << kind;
        EXPECT_TRUE(watch.seen.empty()) << kind;
        window.reset();
        RemoveEntries();
    }
}

// A character device that is no terminal: the port refuses it, so the window
// finds no root on it.
TEST_F(BadPortEntry, NullDeviceIsNotOpened)
{
    StoreValue("PortNumber", 5);
    MakeEntries("null device");
    CCommPort port;
    EXPECT_FALSE(port.Configure(5, 9600, 0));
    MessageBoxWatch watch;
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_TRUE(Control<QPushButton>(1024)->isEnabled());
    EXPECT_TRUE(watch.seen.empty());
}

// The port list leaves out an entry that leads to a device other than a terminal.
TEST_F(BadPortEntry, NullDeviceIsNotListed)
{
    MakeEntries("null device");
    OpenWindow();
    const std::vector<std::string> listed = ListedPorts();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "COM5"), 0);
}

}  // namespace
