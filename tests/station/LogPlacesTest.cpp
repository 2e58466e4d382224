// Where the log file goes: the places in turn, folders that take no file,
// a lock held by another station, and a disk that is full.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "station/LogFile.h"
#include "station/LogPlaces.h"
#include "station/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Restores an environment variable when the test ends.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name(name)
    {
        if (const char* value = std::getenv(name))
            saved = value;
    }
    ~SavedVariable()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    void Set(const char* value)
    {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

class LogPlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/p2b-log-places-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        scratch = folder;
        std::ofstream(scratch / "plain") << "a regular file, no folder\n";
        fs::create_directory(scratch / "open");
    }
    void TearDown() override
    {
        fs::permissions(scratch / "open", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(scratch);
    }
    std::string At(const std::string& relative) const { return (scratch / relative).string(); }

    fs::path scratch;
};

TEST_F(LogPlaces, StateFolderFollowsTheStateHome)
{
    struct Row {
        const char* stateHome;  // nullptr: unset
        const char* expected;
    };
    const Row rows[] = {
        {"/st", "/st/Ostel/P2B poller"},
        {"", "/home/op/.local/state/Ostel/P2B poller"},
        {nullptr, "/home/op/.local/state/Ostel/P2B poller"},
    };
    SavedVariable home("HOME"), stateHome("XDG_STATE_HOME");
    home.Set("/home/op");
    for (const Row& row : rows) {
        stateHome.Set(row.stateHome);
        EXPECT_EQ(StateFolder(), row.expected) << (row.stateHome ? row.stateHome : "unset");
    }
}

TEST_F(LogPlaces, BesideTheExecutableThenTheStateFolder)
{
    const std::string program = QCoreApplication::applicationDirPath().toStdString();
    if (IsSystemFolder(program))
        GTEST_SKIP() << "the tests lie in a system folder";
    const std::vector<std::string> expected = {program + "/log.txt", StateFolder() + "/log.txt"};
    EXPECT_EQ(LogFilePlaces(), expected);
}

// Which place takes the file; a path under a regular file refuses even root.
TEST_F(LogPlaces, FirstPlaceThatTakesTheFile)
{
    struct Row {
        const char* name;
        std::vector<std::string> places;
        const char* opened;  // nullptr: no log
    };
    const Row rows[] = {
        {"first takes it", {"open/log.txt", "other/log.txt"}, "open/log.txt"},
        {"missing folder is made", {"new/deeper/log.txt"}, "new/deeper/log.txt"},
        {"under a regular file", {"plain/log.txt", "open/log.txt"}, "open/log.txt"},
        {"under a file, made second", {"plain/sub/log.txt", "made/log.txt"}, "made/log.txt"},
        {"no place takes it", {"plain/log.txt", "plain/sub/log.txt"}, nullptr},
        {"no place at all", {}, nullptr},
    };
    for (const Row& row : rows) {
        std::vector<std::string> places;
        for (const std::string& place : row.places)
            places.push_back(At(place));
        CLogFile log;
        EXPECT_EQ(log.Open(places), row.opened != nullptr) << row.name;
        EXPECT_EQ(log.IsOpen(), row.opened != nullptr) << row.name;
        EXPECT_EQ(log.Path(), row.opened ? At(row.opened) : "") << row.name;
        log.Write("line\n");
        if (row.opened) {
            EXPECT_EQ(Bytes(At(row.opened)), "line\n") << row.name;
        }
    }
}

// Root writes into any folder, so only another user sees the folder refuse.
TEST_F(LogPlaces, ReadOnlyFolderPassesToTheNext)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    fs::permissions(scratch / "open", fs::perms::owner_read | fs::perms::owner_exec);
    CLogFile log;
    ASSERT_TRUE(log.Open({At("open/log.txt"), At("second/log.txt")}));
    EXPECT_EQ(log.Path(), At("second/log.txt"));
    EXPECT_FALSE(fs::exists(scratch / "open/log.txt"));
}

// A held file is another station's log: no second log elsewhere, and its lines stay.
TEST_F(LogPlaces, LockedFileGoesNoFurther)
{
    CLogFile other;
    ASSERT_TRUE(other.Open({At("open/log.txt")}));
    other.Write("held\n");
    CLogFile log;
    EXPECT_FALSE(log.Open({At("open/log.txt"), At("second/log.txt")}));
    EXPECT_EQ(log.Path(), "");
    EXPECT_FALSE(fs::exists(scratch / "second"));
    EXPECT_EQ(Bytes(At("open/log.txt")), "held\n");
}

// A line that does not fit whole is cut off again: the next line starts a
// line of its own, and every line that did not fit is counted.
TEST_F(LogPlaces, LineThatDoesNotFitIsCutBackAndCounted)
{
    CLogFile log;
    ASSERT_TRUE(log.Open({At("open/log.txt")}));
    log.Write("first\n");
    {
        FileSizeLimit limit(10);  // "first\n" and four bytes of the next line
        ASSERT_TRUE(limit.set);
        log.Write("second line\n");
        log.Write("third line\n");
    }
    EXPECT_EQ(Bytes(At("open/log.txt")), "first\n");
    EXPECT_EQ(log.Lost().lines, 2u);
    EXPECT_EQ(log.Lost().error, EFBIG);
    log.Write("room again\n");
    EXPECT_EQ(Bytes(At("open/log.txt")), "first\nroom again\n");
    EXPECT_EQ(log.Lost().lines, 2u);

    ASSERT_TRUE(log.Open({At("open/log.txt")}));  // a new file starts without losses
    log.Write("new\n");
    EXPECT_EQ(log.Lost().lines, 0u);
    EXPECT_EQ(log.Lost().error, 0);
    EXPECT_EQ(Bytes(At("open/log.txt")), "new\n");
}

// A log.txt that is no file of the log's own is never emptied nor written: a
// link (to a file or a device), a pipe, a device, a second name of another
// file, a folder. The next place takes the log.
TEST_F(LogPlaces, NoFileOfItsOwnPassesToTheNext)
{
    const fs::path other = scratch / "other";
    std::ofstream(other) << "another file's lines\n";
    const fs::path name = scratch / "open/log.txt";
    struct Row {
        const char* what;
        std::function<void()> make;  // leaves something at name
        std::string place;           // the first place
    };
    const Row rows[] = {
        {"link to a file", [&] { fs::create_symlink(other, name); }, name.string()},
        {"link to a device", [&] { fs::create_symlink("/dev/null", name); }, name.string()},
        {"dangling link", [&] { fs::create_symlink(scratch / "nowhere", name); }, name.string()},
        {"pipe", [&] { ASSERT_EQ(mkfifo(name.c_str(), 0644), 0); }, name.string()},
        {"hard link", [&] { fs::create_hard_link(other, name); }, name.string()},
        {"a device", [] {}, "/dev/full"},
        {"a folder", [&] { fs::create_directory(name); }, name.string()},
    };
    for (const Row& row : rows) {
        fs::remove_all(name);
        row.make();
        CLogFile log;
        ASSERT_TRUE(log.Open({row.place, At("second/log.txt")})) << row.what;
        EXPECT_EQ(log.Path(), At("second/log.txt")) << row.what;
        log.Write("line\n");
        EXPECT_EQ(Bytes(other), "another file's lines\n") << row.what;
        EXPECT_FALSE(fs::exists(scratch / "nowhere")) << row.what;
        EXPECT_EQ(Bytes(At("second/log.txt")), "line\n") << row.what;
    }
}

TEST_F(LogPlaces, SystemFolderTakesNoLog)
{
    const std::string state = StateFolder() + "/log.txt";
    struct Row {
        const char* folder;
        bool beside;  // the log goes beside the program first
    };
    const Row rows[] = {
        {"/usr/bin", false},         {"/usr/local/bin", false}, {"/opt/ostel/bin", false},
        {"/usr", false},             {"/bin", false},           {"/usrlocal/bin", true},
        {"/home/op/p2b", true},      {"/tmp/p2b/bin", true},    {"/optical", true},
        {"", false},
    };
    for (const Row& row : rows) {
        std::vector<std::string> expected;
        if (row.beside)
            expected.push_back(std::string(row.folder) + "/log.txt");
        expected.push_back(state);
        EXPECT_EQ(LogFilePlaces(row.folder), expected) << row.folder;
    }
}

}  // namespace
