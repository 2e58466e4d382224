// Station ids and prefixes that would break the topics: each refused with the
// setting and the character named, the good ones taken, and a bad one in the
// settings file stops publishing when the settings are read.
#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "station/StationPublisher.h"
#include "station/StoredSettings.h"

namespace {

struct NameRow {
    TopicPart part;
    std::string value;
    const char* problem;  // UTF-8; empty: taken
};

TEST(TopicNames, EachBadNameIsRefusedNamingTheSettingAndTheCharacter)
{
    const NameRow rows[] = {
        {TopicPart::StationId, "kpp-1", ""},
        {TopicPart::StationId, "пост №3", ""},
        {TopicPart::StationId, "a/b", "StationId: недопустимый символ «/»"},
        {TopicPart::StationId, "a+b", "StationId: недопустимый символ «+»"},
        {TopicPart::StationId, "#", "StationId: недопустимый символ «#»"},
        {TopicPart::StationId, std::string("a\0b", 3), "StationId: недопустимый символ U+0000"},
        {TopicPart::StationId, "a\tb", "StationId: недопустимый символ U+0009"},
        {TopicPart::StationId, "a\x7f", "StationId: недопустимый символ U+007F"},
        {TopicPart::StationId, "a\xc2\x85", "StationId: недопустимый символ U+0085"},
        {TopicPart::StationId, std::string(64, 's'), ""},
        {TopicPart::StationId, std::string(65, 's'), "StationId: длиннее 64 байт"},
        {TopicPart::StationId, "a\xff", "StationId: не текст UTF-8"},
        {TopicPart::StationId, "\xc0\xaf", "StationId: не текст UTF-8"},  // an overlong "/"
        {TopicPart::Prefix, "p2b/kpp-1", ""},
        {TopicPart::Prefix, "site/a/b", ""},
        {TopicPart::Prefix, "p2b/+", "Prefix: недопустимый символ «+»"},
        {TopicPart::Prefix, "p2b/#", "Prefix: недопустимый символ «#»"},
        {TopicPart::Prefix, std::string("p2b/\0x", 6), "Prefix: недопустимый символ U+0000"},
        {TopicPart::Prefix, "p2b\n", "Prefix: недопустимый символ U+000A"},
        {TopicPart::Prefix, "$SYS/p2b", "Prefix: не может начинаться с «$»"},
        {TopicPart::Prefix, "p2b/$x", ""},
        {TopicPart::Prefix, std::string(128, 'p'), ""},
        {TopicPart::Prefix, std::string(129, 'p'), "Prefix: длиннее 128 байт"},
    };
    for (const NameRow& row : rows)
        EXPECT_EQ(TopicPartProblem(row.part, row.value).toStdString(), row.problem) << row.value;
}

// As an operator's editor leaves them: the escaped NUL that once cut the
// prefix short, a slash in the station id.
TEST(TopicNames, ABadNameInTheSettingsFileStopsPublishing)
{
    const std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/" + SettingsCompany + "/" +
                             SettingsApplication + ".conf";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    struct Row {
        const char* lines;
        const char* refused;
    };
    // Each file of its own size: Qt's store takes a file of the same size and
    // time stamp as the one it read for unchanged, and a fast machine writes
    // two rows within one tick of the file system's clock.
    const Row rows[] = {
        {"Host=127.0.0.1\nStationId=kpp\n", ""},
        {"Host=127.0.0.1\nStationId=a/bc\n", "StationId: недопустимый символ «/»"},
        {"Host=127.0.0.1\nPrefix=p2b/a\\0b\n", "Prefix: недопустимый символ U+0000"},
        {"Host=127.0.0.1\nStationId=a+bcde\n", "StationId: недопустимый символ «+»"},
    };
    for (const Row& row : rows) {
        std::ofstream(path) << "[Mqtt]\n" << row.lines;
        EXPECT_EQ(ReadMqttSettings().refused.toStdString(), row.refused) << row.lines;
    }
    std::filesystem::remove(path);
}

// A settings file that is no plain file once held the station for ever in
// open(). Each kind is refused before the store reads it, and the store then
// gives the defaults and leaves the file alone.
TEST(SettingsFiles, OneThatIsNoPlainFileLeavesTheDefaults)
{
    namespace fs = std::filesystem;
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    const std::string path = config + "/" + SettingsCompany + "/" + SettingsApplication + ".conf";
    fs::create_directories(fs::path(path).parent_path());
    const std::string pipe = config + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Row {
        const char* what;
        std::function<void()> make;
    };
    const Row rows[] = {
        {"pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"link to a pipe", [&] { fs::create_symlink(pipe, path); }},
        {"device", [&] { fs::create_symlink("/dev/zero", path); }},
        {"folder", [&] { fs::create_directory(path); }},
    };
    for (const Row& row : rows) {
        row.make();
        EXPECT_EQ(GuardSettingsFiles(), path) << row.what;
        EXPECT_EQ(ReadSetting("PortNumber", 7), 7) << row.what;
        WriteSetting("PortNumber", 3);
        EXPECT_EQ(ReadSetting("PortNumber", 7), 3) << row.what << ": kept for this run";
        EXPECT_TRUE(fs::symlink_status(path).type() != fs::file_type::regular) << row.what;
        fs::remove(path);
        QSettings redirected(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
        EXPECT_NE(redirected.fileName().toStdString(), path) << row.what;
        redirected.clear();
        redirected.sync();
        // The store as it was, for the other tests of this process.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config));
    }
    fs::remove(pipe);
    std::ofstream(path) << "[Settings]\nPortNumber=5\n";
    EXPECT_EQ(GuardSettingsFiles(), "") << "a plain file is read";
    EXPECT_EQ(ReadSetting("PortNumber", 7), 5);
    fs::remove(path);
}

}  // namespace
