// What the panels of a site send: the report on contact, the changes a
// command makes, and the answers to the station's commands and writes.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "sim/SiteFile.h"
#include "sim/SiteLogic.h"

namespace {

constexpr uint32_t Root = 10300000;
constexpr uint32_t Slave = 10310005;

// A root with two zones and three devices, and a kind-2 slave.
const char* const SmallSite =
    "panel 10300000\n"
    "zone 1\n"
    "zone 2 armed\n"
    "device 1 smoke zone 1\n"
    "device 2 heat zone 1 temp 24\n"
    "device 3 plain zone 2 status 9\n"
    "panel 10310005 master 10300000\n"
    "lines ring\n"
    "zone 4 blocked\n"
    "device 16 plain zone 4\n";

SiteLogic MakeLogic() {
    std::istringstream in(SmallSite);
    Site site;
    std::string error;
    EXPECT_TRUE(ReadSite(in, site, error)) << error;
    return SiteLogic(std::move(site));
}

std::string Text(const SiteRecords& records) {
    std::string text;
    for (const SiteRecord& r : records)
        text += std::to_string(r.serial) + " " + std::to_string(r.type) + " " + std::to_string(r.index) + " " +
                std::to_string(r.value) + "\n";
    return text;
}

SiteRecords Do(SiteLogic& logic, const std::string& command) {
    Action action;
    std::string error;
    EXPECT_TRUE(ParseAction(command, action, error)) << command << ": " << error;
    EXPECT_EQ(logic.Check(action), "") << command;
    return logic.Apply(action);
}

SiteRecords Bits(SiteLogic& logic, uint8_t bits) {
    std::string note;
    return logic.CommandBits(bits, note);
}

SiteRecords Write(SiteLogic& logic, uint8_t code, uint32_t target, uint8_t number) {
    std::string note;
    return logic.Write(code, target, number, note);
}

const uint16_t SlaveLow = Slave & 0xFFFF;
const uint8_t SlaveHigh = Slave >> 16;

TEST(SiteLogic, ContactReportsTheWholeSiteMasterFirst) {
    SiteLogic logic = MakeLogic();
    const SiteRecords expected = {
        {Root, 0, 0, 0},  {Root, 0, 0, 2},  {Root, 0, 0, 32}, {Root, 1, 1, 0x80}, {Root, 1, 2, 0x88},
        {Root, 2, 1, 0},  {Root, 4, 1, 5},  {Root, 5, 1, 10}, {Root, 2, 2, 0},    {Root, 6, 2, 94},
        {Root, 2, 3, 9},  {Root, 8, SlaveLow, SlaveHigh},
        {Slave, 0, 0, 0}, {Slave, 0, 0, 2}, {Slave, 0, 0, 36}, {Slave, 1, 4, 0x80}, {Slave, 9, 4, 0},
        {Slave, 2, 16, 0},
    };
    EXPECT_EQ(Text(logic.Contact()), Text(expected));
    SiteRecords again = logic.Contact();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.size(), expected.size() - 2) << "power on is reported once";
    EXPECT_EQ(again.front(), (SiteRecord{Root, 0, 0, 2}));
}

struct Case {
    const char* name;
    std::function<void(SiteLogic&)> before;
    std::function<SiteRecords(SiteLogic&)> step;  // whose records are compared
    SiteRecords expected;
};

void Nothing(SiteLogic&) {}

SiteRecords Join(SiteRecords a, const SiteRecords& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Case Cases[] = {
    {"zone alarm", Nothing, [](SiteLogic& l) { return Do(l, "alarm 10300000 zone 1"); }, {{Root, 1, 1, 0x81}}},
    {"a second alarm changes nothing", [](SiteLogic& l) { return Do(l, "alarm 10300000 zone 1"); },
     [](SiteLogic& l) { return Do(l, "alarm 10300000 zone 1"); }, {}},
    {"a device fires and its zone with it", Nothing, [](SiteLogic& l) { return Do(l, "alarm 10300000 device 1"); },
     {{Root, 2, 1, 1}, {Root, 1, 1, 0x81}}},
    {"attention keeps the armed flag", Nothing, [](SiteLogic& l) { return Do(l, "attention 10300000 device 3"); },
     {{Root, 2, 3, 2}, {Root, 1, 2, 0x8C}}},
    {"a circuit fault", Nothing, [](SiteLogic& l) { return Do(l, "fault 10300000 zone 2"); }, {{Root, 1, 2, 0x8A}}},
    {"normal clears the zone but not its arming", [](SiteLogic& l) { return Do(l, "fault 10300000 zone 2"); },
     [](SiteLogic& l) { return Do(l, "normal 10300000 zone 2"); }, {{Root, 1, 2, 0x88}}},
    {"a device back to normal leaves its zone", [](SiteLogic& l) { return Do(l, "alarm 10300000 device 1"); },
     [](SiteLogic& l) { return Do(l, "normal 10300000 device 1"); }, {{Root, 2, 1, 0}}},
    {"smoke level", Nothing, [](SiteLogic& l) { return Do(l, "smoke 10300000 device 1 level 35"); },
     {{Root, 4, 1, 35}}},
    {"dust level", Nothing, [](SiteLogic& l) { return Do(l, "dust 10300000 device 1 level 60"); },
     {{Root, 5, 1, 60}}},
    {"the same reading is not repeated", Nothing, [](SiteLogic& l) { return Do(l, "dust 10300000 device 1 level 10"); },
     {}},
    {"temperature with rate-of-rise", Nothing, [](SiteLogic& l) { return Do(l, "temp 10300000 device 2 54 rise"); },
     {{Root, 6, 2, 125}}},
    {"an odd temperature goes down to the even code", Nothing,
     [](SiteLogic& l) { return Do(l, "temp 10300000 device 2 -11"); }, {{Root, 6, 2, 58}}},
    {"lines", Nothing, [](SiteLogic& l) { return Do(l, "lines 10310005 l1 leak"); }, {{Slave, 0, 0, 32 + 9}}},
    {"a raw record goes as given", Nothing, [](SiteLogic& l) { return Do(l, "event 77 12 300 9"); },
     {{77, 12, 300, 9}}},
    {"a blocked zone says nothing", Nothing, [](SiteLogic& l) { return Do(l, "alarm 10310005 zone 4"); }, {}},
    {"unblocked, it tells its state", [](SiteLogic& l) { return Do(l, "alarm 10310005 zone 4"); },
     [](SiteLogic& l) { return Write(l, 0x29, Slave, 4); }, {{Slave, 9, 4, 1}, {Slave, 1, 4, 0x81}}},
    {"block zone", Nothing, [](SiteLogic& l) { return Write(l, 0x27, Root, 2); }, {{Root, 9, 2, 0}}},
    {"blocking twice says it once", [](SiteLogic& l) { return Write(l, 0x27, Root, 2); },
     [](SiteLogic& l) { return Write(l, 0x27, Root, 2); }, {}},
    {"block device", Nothing, [](SiteLogic& l) { return Write(l, 0x2A, Root, 3); }, {{Root, 2, 3, 253}}},
    {"unblocked, a device is back to its status", [](SiteLogic& l) { return Write(l, 0x2A, Root, 3); },
     [](SiteLogic& l) { return Write(l, 0x2B, Root, 3); }, {{Root, 2, 3, 9}}},
    {"a kind-2 device by its index", Nothing, [](SiteLogic& l) { return Write(l, 0x2A, Slave, 16); },
     {{Slave, 2, 16, 253}}},
    {"a change while blocked shows on unblocking",
     [](SiteLogic& l) {
         Write(l, 0x2A, Root, 1);
         Do(l, "alarm 10300000 device 1");
     },
     [](SiteLogic& l) { return Write(l, 0x2B, Root, 1); }, {{Root, 2, 1, 1}}},
    {"no such zone", Nothing, [](SiteLogic& l) { return Write(l, 0x27, Root, 9); }, {}},
    {"no such panel", Nothing, [](SiteLogic& l) { return Write(l, 0x27, 10300002, 1); }, {}},
    {"keypad clicks change nothing", Nothing, [](SiteLogic& l) { return Write(l, 0x25, Root, 4); }, {}},
    {"reset sensors on every panel",
     [](SiteLogic& l) {
         Do(l, "alarm 10300000 device 1");
         Do(l, "attention 10300000 zone 2");
     },
     [](SiteLogic& l) { return Bits(l, 1); },
     {{Root, 0, 0, 21}, {Root, 2, 1, 0}, {Root, 1, 1, 0x80}, {Root, 1, 2, 0x88}, {Slave, 0, 0, 21}}},
    {"reset sensors leaves faults", [](SiteLogic& l) { return Do(l, "fault 10300000 device 1"); },
     [](SiteLogic& l) { return Bits(l, 1); }, {{Root, 0, 0, 21}, {Slave, 0, 0, 21}}},
    {"reset relays", Nothing, [](SiteLogic& l) { return Bits(l, 2); },
     {{Root, 0, 0, 28}, {Root, 2, 3, 0}, {Slave, 0, 0, 28}}},
    {"reset alarm", Nothing, [](SiteLogic& l) { return Bits(l, 4); }, {{Root, 0, 0, 29}, {Slave, 0, 0, 29}}},
    {"all three at once, in order", Nothing, [](SiteLogic& l) { return Bits(l, 7); },
     {{Root, 0, 0, 21}, {Root, 0, 0, 28}, {Root, 2, 3, 0}, {Root, 0, 0, 29}, {Slave, 0, 0, 21}, {Slave, 0, 0, 28},
      {Slave, 0, 0, 29}}},
    {"configuration mode", Nothing, [](SiteLogic& l) { return Do(l, "config 10310005"); }, {{Slave, 0, 0, 9}}},
    {"a panel in configuration mode is silent", [](SiteLogic& l) { return Do(l, "config 10310005"); },
     [](SiteLogic& l) { return Join(Do(l, "fault 10310005 device 16"), Bits(l, 4)); }, {{Root, 0, 0, 29}}},
    {"back at work it reports everything",
     [](SiteLogic& l) {
         Do(l, "config 10310005");
         Do(l, "fault 10310005 device 16");
     },
     [](SiteLogic& l) { return Do(l, "work 10310005"); },
     {{Slave, 0, 0, 10}, {Slave, 0, 0, 2}, {Slave, 0, 0, 36}, {Slave, 1, 4, 0x82}, {Slave, 9, 4, 0},
      {Slave, 2, 16, 5}}},
    {"the root in configuration mode silences its slaves", [](SiteLogic& l) { return Do(l, "config 10300000"); },
     [](SiteLogic& l) { return Join(Do(l, "normal 10310005 zone 4"), Write(l, 0x2A, Slave, 16)); }, {}},
    {"a contact in configuration mode", [](SiteLogic& l) { return Do(l, "config 10300000"); },
     [](SiteLogic& l) { return l.Contact(); }, {{Root, 0, 0, 0}, {Root, 0, 0, 30}}},
};

TEST(SiteLogic, ChangesAndCommands) {
    for (const Case& row : Cases) {
        SiteLogic logic = MakeLogic();
        row.before(logic);
        EXPECT_EQ(Text(row.step(logic)), Text(row.expected)) << row.name;
    }
}

TEST(SiteLogic, NotesNameWhatTheStationAsked) {
    SiteLogic logic = MakeLogic();
    std::string note;
    logic.Write(0x25, Root, 4, note);
    EXPECT_EQ(note, "station: keypad click 5, panel 10300000");
    logic.Write(0x2A, 10300002, 1, note);
    EXPECT_EQ(note, "station: block device 1, panel 10300002, which is not on this site");
    logic.CommandBits(5, note);
    EXPECT_EQ(note, "station: command bits 5: reset sensors reset alarm");
}

struct Misfit {
    const char* command;
    const char* error;
};

const Misfit Misfits[] = {
    {"alarm 10300009 zone 1", "no panel 10300009 on this site"},
    {"alarm 10300000 zone 3", "panel 10300000 has no zone 3 in use"},
    {"normal 10300000 device 4", "panel 10300000 has no device 4 in use"},
    {"smoke 10300000 device 2 level 9", "device 2 is no smoke detector"},
    {"dust 10300000 device 3 level 9", "device 3 is no smoke detector"},
    {"temp 10300000 device 1 30", "device 1 is no heat detector"},
    {"lines 10310006 ok", "no panel 10310006 on this site"},
    {"event 10310006 1 2 3", ""},
    {"cut 3", ""},
};

TEST(SiteLogic, CheckNamesWhatTheSiteLacks) {
    SiteLogic logic = MakeLogic();
    for (const Misfit& row : Misfits) {
        Action action;
        std::string error;
        ASSERT_TRUE(ParseAction(row.command, action, error)) << row.command;
        EXPECT_EQ(logic.Check(action), row.error) << row.command;
    }
}

}  // namespace
