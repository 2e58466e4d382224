// What a station publishes, read by the centre: every form that fits is
// taken, every one that does not is refused whole.
#include <gtest/gtest.h>

#include "central/CentralMessages.h"

namespace {

// Each topic is parsed with the prefix p2b and compared in all three results. A topic that does
// not fit gives Other with an empty station and serial 0, so nothing half read is left in the
// result.
TEST(CentralMessages, TopicsNameTheStationAndWhatItSent)
{
    struct Case {
        const char* topic;
        TopicKind kind;
        const char* station;
        uint32_t serial;
    };
    // The serial must be a whole decimal number from 1 up that fits 32 bits: 4294967296 is 2^32,
    // one past the largest, and 12a has a digit run with a letter after it. A station's name may
    // hold spaces and letters outside ASCII, but may not be empty. The prefix has to match a whole
    // level, so p2bx is refused.
    const Case cases[] = {
        {"p2b/desk-1/events", TopicKind::Events, "desk-1", 0},
        {"p2b/desk-1/status", TopicKind::Status, "desk-1", 0},
        {"p2b/desk-1/panel/10300000", TopicKind::Panel, "desk-1", 10300000},
        {"p2b/пульт 2/events", TopicKind::Events, "пульт 2", 0},
        {"p2b/desk-1/panel/0", TopicKind::Other, "", 0},
        {"p2b/desk-1/panel/4294967296", TopicKind::Other, "", 0},
        {"p2b/desk-1/panel/12a", TopicKind::Other, "", 0},
        {"p2b/desk-1/panel/", TopicKind::Other, "", 0},
        {"p2b/desk-1/events/more", TopicKind::Other, "", 0},
        {"p2b//events", TopicKind::Other, "", 0},
        {"p2bx/desk-1/events", TopicKind::Other, "", 0},
        {"other/desk-1/events", TopicKind::Other, "", 0},
        {"p2b/desk-1", TopicKind::Other, "", 0},
    };
    for (const Case& c : cases) {
        const StationTopic t = ParseTopic("p2b", c.topic);
        EXPECT_EQ(t.kind, c.kind) << c.topic;
        EXPECT_EQ(t.station, c.station) << c.topic;
        EXPECT_EQ(t.serial, c.serial) << c.topic;
    }
    // A prefix may itself hold a slash; the station is the level after the whole prefix, not the
    // second level of the topic.
    EXPECT_EQ(ParseTopic("site/p2b", "site/p2b/desk-1/events").station, "desk-1");
}

TEST(CentralMessages, ARecordIsTakenOnlyWhole)
{
    const std::string good = R"({"journal":"5663a9b63639fb04","id":2,"run":1,"time":"2025-12-17T22:33:20.124+03:00",)"
                             R"("utc_ms":1766000000124,"serial":70001,"type":4,"index":1,"value":1,"text":"Пожар \"зона\" 1"})";
    CentralRecord r;
    ASSERT_TRUE(ParseRecord(good, r));
    // The first and last members stay empty and 0, because the payload carries neither. The
    // escaped quotes in the text arrive unescaped.
    EXPECT_EQ(r, (CentralRecord{"", "5663a9b63639fb04", 2, 1, "2025-12-17T22:33:20.124+03:00", 1766000000124, 70001, 4, 1, 1,
                                "Пожар \"зона\" 1", 0}));
    // Gives the good payload with one field's value replaced by raw JSON, so a caller writes the
    // quotes of a string itself.
    const auto with = [&](const std::string& field, const std::string& value) {
        const size_t at = good.find("\"" + field + "\":");
        // Skips the name, its two quotes and the colon: for id that is 2 + 3 = 5 characters, which
        // lands on the 2.
        const size_t begin = at + field.size() + 3;
        size_t end = begin;
        // A string is skipped to its next quote first, so that a comma inside it does not end it.
        // In text that quote is the escaped one before зона, and the loop below then runs on to
        // the closing brace; this works because no comma or brace follows inside the text.
        if (good[begin] == '"')
            end = good.find('"', begin + 1) + 1;
        while (good[end] != ',' && good[end] != '}')
            ++end;
        return good.substr(0, begin) + value + good.substr(end);
    };
    const std::pair<const char*, std::string> refused[] = {
        {"not JSON", "{\"journal\":"},
        {"an array", "[1]"},
        {"a journal too short", with("journal", "\"5663a9b6\"")},
        {"a journal in capitals", with("journal", "\"5663A9B63639FB04\"")},
        {"a journal as a number", with("journal", "5663")},
        {"id 0", with("id", "0")},
        {"a negative id", with("id", "-4")},
        {"an id as text", with("id", "\"2\"")},
        {"an id with a fraction", with("id", "2.5")},
        {"a serial past 32 bits", with("serial", "4294967296")},
        {"a text with a control character", with("text", "\"a\\u0000b\"")},
        {"a text too long", with("text", "\"" + std::string(5000, 'x') + "\"")},
        {"broken UTF-8", with("text", "\"\xC3\x28\"")},
        {"no text", with("text", "null")},
    };
    for (const auto& [what, payload] : refused)
        EXPECT_FALSE(ParseRecord(payload, r)) << what << ": " << payload.substr(0, 120);
}

TEST(CentralMessages, APanelsStateWithItsLinkAndAStatus)
{
    PanelState p;
    ASSERT_TRUE(ParsePanel(R"({"serial":10300000,"mode":1,"lines":0,"zones":[{"zone":3,"state":129}],)"
                           R"("devices":[{"index":7,"type":1,"status":3}],"level":"fire","link":"down"})",
                           p));
    EXPECT_EQ(p.serial, 10300000u);
    ASSERT_EQ(p.zones.size(), 1u);
    EXPECT_EQ(p.zones[0].state, 129);
    ASSERT_EQ(p.devices.size(), 1u);
    EXPECT_EQ(p.devices[0].status, 3);
    EXPECT_EQ(p.level, "fire");
    EXPECT_TRUE(p.linkLost);
    // Parsed into the same p, whose linkLost is still true from the panel above, so this also
    // shows that a link that is up clears the flag.
    ASSERT_TRUE(ParsePanel(R"({"serial":10300000,"mode":1,"lines":0,"zones":[],"devices":[],"level":"normal","link":"up"})", p));
    EXPECT_FALSE(p.linkLost);
    // In order: a zone numbered 256, a device index of 1024, zones as an object, no devices at
    // all, and a mode of 2^32.
    for (const char* bad : {
             R"({"serial":10300000,"mode":1,"lines":0,"zones":[{"zone":256,"state":1}],"devices":[],"level":"fire"})",
             R"({"serial":10300000,"mode":1,"lines":0,"zones":[],"devices":[{"index":1024,"type":1,"status":0}],"level":"x"})",
             R"({"serial":10300000,"mode":1,"lines":0,"zones":{},"devices":[],"level":"fire"})",
             R"({"serial":10300000,"mode":1,"lines":0,"zones":[],"level":"fire"})",
             R"({"serial":10300000,"mode":4294967296,"lines":0,"zones":[],"devices":[],"level":"fire"})",
         })
        EXPECT_FALSE(ParsePanel(bad, p)) << bad;

    StationStatus s;
    ASSERT_TRUE(ParseStatus(R"({"state":"online","station":"desk-1","version":"1.0","port":1,"since_ms":1766000000000,)"
                            R"("journal":"5663a9b63639fb04"})",
                            s));
    EXPECT_TRUE(s.online);
    EXPECT_EQ(s.sinceMs, 1766000000000);
    EXPECT_EQ(s.journal, "5663a9b63639fb04");
    // An offline status carries neither since_ms nor journal and is still taken; FakeStation's
    // last will has this same form. The s is reused, so online has to go from true to false.
    ASSERT_TRUE(ParseStatus(R"({"state":"offline","station":"desk-1"})", s));
    EXPECT_FALSE(s.online);
    EXPECT_FALSE(ParseStatus(R"({"state":"asleep"})", s));
    EXPECT_FALSE(ParseStatus("", s));
}

}  // namespace
