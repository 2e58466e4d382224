// The site file format: what a valid text gives, and the line and reason of
// every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/SiteFile.h"

namespace {

bool Read(const std::string& text, Site& site, std::string& error) {
    std::istringstream in(text);
    return ReadSite(in, site, error);
}

struct Refusal {
    const char* text;
    const char* error;
};

const Refusal Refusals[] = {
    {"", "no panel"},
    {"# nothing but a comment\n", "no panel"},
    {"zone 1\n", "line 1: \"zone\" before the first panel line"},
    {"panel 123\n", "line 1: serial 123 is of neither kind (10300000..10309999 or 10310000..10339999)"},
    {"panel 10340000\n", "line 1: serial 10340000 is of neither kind (10300000..10309999 or 10310000..10339999)"},
    {"panel ten\n", "line 1: expected a serial number (0..16777215), got \"ten\""},
    {"panel 10300000 master 10300000\n", "line 1: the root has no master"},
    {"panel 10300000\npanel 10300001\n", "line 2: only the first panel, the root, goes without a master"},
    {"panel 10300000\npanel 10300000 master 10300000\n", "line 2: panel 10300000 is listed twice"},
    {"panel 10300000\npanel 10300001 master 10300002\n", "line 2: master 10300002 is not listed before it"},
    {"panel 10300000\npanel 10300001 master 10300000 standby\n", "line 2: unexpected \"standby\""},
    {"panel 10300000\nfloor 2\n", "line 2: unknown line \"floor\""},
    {"panel 10300000\nlines ok ring\n", "line 2: nothing may follow \"ok\""},
    {"panel 10300000\nlines\n", "line 2: expected ok, or one or more of l1 l2 ring leak"},
    {"panel 10300000\nlines bent\n", "line 2: unknown line fault \"bent\" (l1 l2 ring leak)"},
    {"panel 10300000\nzone 256\n", "line 2: expected a zone number (0..255), got \"256\""},
    {"panel 10300000\nzone 3-1\n", "line 2: expected a zone number (0..255), got \"3-1\""},
    {"panel 10300000\nzone 2 burning\n", "line 2: unknown zone state \"burning\""},
    {"panel 10300000\nzone 1-3\nzone 3\n", "line 3: zone 3 is listed twice"},
    {"panel 10300000\ndevice 0 plain\n", "line 2: expected a device index (1..255), got \"0\""},
    {"panel 10310000\ndevice 768 plain\n", "line 2: expected a device index (0..767), got \"768\""},
    {"panel 10300000\ndevice 1 laser\n", "line 2: expected smoke, heat or plain, got \"laser\""},
    {"panel 10300000\ndevice 1\n", "line 2: expected smoke, heat or plain, got \"\""},
    {"panel 10310000\ndevice 250-260 smoke\n", "line 2: detectors with readings take indexes 1..255 only"},
    {"panel 10310000\ndevice 0 heat\n", "line 2: detectors with readings take indexes 1..255 only"},
    {"panel 10300000\ndevice 3 plain zone 4\n", "line 2: zone 4 is not listed before it"},
    {"panel 10300000\ndevice 3 plain temp 20\n", "line 2: \"temp\" does not apply to this device"},
    {"panel 10300000\ndevice 3 heat dust 20\n", "line 2: \"dust\" does not apply to this device"},
    {"panel 10300000\ndevice 3 smoke rise\n", "line 2: \"rise\" does not apply to this device"},
    {"panel 10300000\ndevice 3 smoke dust 101\n", "line 2: expected a dust level (0..100), got \"101\""},
    {"panel 10300000\ndevice 3 heat temp 186\n", "line 2: expected a temperature (-70..185), got \"186\""},
    {"panel 10300000\ndevice 3 plain status 253\n", "line 2: status 253 is not a device status (0..10, 254, 255)"},
    {"panel 10300000\ndevice 3 plain status\n", "line 2: expected a status code (0..255), got nothing"},
    {"panel 10300000\ndevice 1-4 plain\ndevice 4 smoke\n", "line 3: device 4 is listed twice"},
};

TEST(SiteFile, RefusesWithTheLineAndTheReason) {
    for (const Refusal& row : Refusals) {
        Site site;
        std::string error;
        EXPECT_FALSE(Read(row.text, site, error)) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
    }
}

TEST(SiteFile, NinthSlaveOfOnePanelIsRefused) {
    std::string text = "panel 10300000\n";
    for (int i = 1; i <= 9; ++i) text += "panel " + std::to_string(10300000 + i) + " master 10300000\n";
    Site site;
    std::string error;
    EXPECT_FALSE(Read(text, site, error));
    EXPECT_EQ(error, "line 10: master 10300000 has its eight slaves already");
}

TEST(SiteFile, ZonesAndDevicesWithTheirStates) {
    const char* text =
        "panel 10310000 config   # the root, in configuration mode\n"
        "lines l2 leak\n"
        "zone 0\n"
        "zone 1-3 armed fault\n"
        "zone 7 blocked\n"
        "device 0 plain\n"
        "device 1-2 smoke zone 1 smoke 12 dust 40\n"
        "device 5 heat zone 7 temp -11 rise blocked\n"
        "device 767 plain status 9\n"
        "panel 10300009 master 10310000\n";
    Site site;
    std::string error;
    ASSERT_TRUE(Read(text, site, error)) << error;
    ASSERT_EQ(site.panels.size(), 2u);
    const SitePanel& root = site.panels[0];
    EXPECT_EQ(root.serial, 10310000u);
    EXPECT_TRUE(root.config);
    EXPECT_EQ(root.lines, LineLoop2Short | LineLeak);
    EXPECT_EQ(root.zones.size(), 5u);
    EXPECT_EQ(root.zones.at(2), (SiteZone{ZoneArmed | ZoneFault, false}));
    EXPECT_EQ(root.zones.at(7), (SiteZone{0, true}));
    EXPECT_EQ(root.devices.at(0), SiteDevice{});
    SiteDevice smoke{DeviceKind::Smoke, 1, 0, 12, 40};
    EXPECT_EQ(root.devices.at(1), smoke);
    EXPECT_EQ(root.devices.at(2), smoke);
    const SiteDevice& heat = root.devices.at(5);
    EXPECT_EQ(heat.temperature, -11);
    EXPECT_TRUE(heat.rise && heat.blocked);
    EXPECT_EQ(TemperatureCode(heat), ((-11 + 70) & ~1) | 1);
    EXPECT_EQ(root.devices.at(767).status, 9);
    EXPECT_EQ(site.panels[1].master, 10310000u);
    EXPECT_EQ(site.SlavesOf(10310000), std::vector<uint32_t>{10300009});
    EXPECT_FALSE(site.Reporting(10300009)) << "its master is in configuration mode";
}

TEST(SiteFile, DefaultSiteIsTheSameAsItsFile) {
    Site fromFile;
    std::string error;
    ASSERT_TRUE(ReadSiteFile(P2B_SITES_DIR "/default.txt", fromFile, error)) << error;
    EXPECT_TRUE(fromFile == DefaultSite()) << "sim/sites/default.txt and the built-in site differ";
}

TEST(SiteFile, DefaultSiteHasBothKindsOfSlave) {
    Site site = DefaultSite();
    ASSERT_EQ(site.panels.size(), 3u);
    const SitePanel& root = site.panels[0];
    EXPECT_EQ(root.serial, 10300000u);
    EXPECT_EQ(root.zones.size(), 20u);
    EXPECT_EQ(root.devices.size(), 40u);
    EXPECT_EQ(site.SlavesOf(10300000), (std::vector<uint32_t>{10300001, 10310005}));
    EXPECT_EQ(KindOf(10310005), 2);
    EXPECT_GE(site.Find(10310005)->devices.size(), 24u);
}

TEST(SiteFile, EveryExampleSiteReads) {
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(P2B_SITES_DIR)) {
        Site site;
        std::string error;
        EXPECT_TRUE(ReadSiteFile(entry.path().string(), site, error)) << error;
        ++read;
    }
    EXPECT_GE(read, 2);
}

TEST(SiteFile, MissingFileIsNamedWithTheReason) {
    Site site;
    std::string error;
    EXPECT_FALSE(ReadSiteFile("/nonexistent/site.txt", site, error));
    EXPECT_EQ(error, "cannot read /nonexistent/site.txt: No such file or directory");
}

}  // namespace
