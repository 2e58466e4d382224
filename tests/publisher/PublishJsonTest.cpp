// The JSON the station publishes and exports: the bytes docs/mqtt.md shows,
// and a text that is not valid UTF-8 passed on as valid UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "journal/JournalFormat.h"
#include "publisher/PublishJson.h"

namespace {

// The json blocks of the document, each line's leading blank joined to the line before.
std::vector<std::string> DocumentedJson()
{
    // If the document cannot be opened, the first getline fails and the list stays empty, so the
    // comparisons in the test fail rather than pass unnoticed.
    std::ifstream file(P2B_MQTT_DOC);
    std::vector<std::string> objects;
    std::string line, object;
    bool inBlock = false;
    while (std::getline(file, line)) {
        if (line == "```json") {
            inBlock = true;
        } else if (line == "```") {
            inBlock = false;
        } else if (inBlock) {
            // rfind from position 0 only asks whether the line begins with a blank. That one blank
            // is dropped and the rest joined: {"a":1, followed by a line " "b":2}" gives
            // {"a":1,"b":2}. An earlier object must exist to join to, so the first json line of
            // the document must not begin with a blank.
            if (line.rfind(' ', 0) == 0) {
                objects.back() += line.substr(1);
            } else {
                objects.push_back(line);
            }
        }
    }
    return objects;
}

JournalEntry Entry(const std::string& text)
{
    JournalEntry e;
    e.id = 2;
    e.run = 1;
    e.record = {1766000000124, 3 * 3600, 70001, 4, 1, 1, text};
    return e;
}

TEST(PublishJson, TheDocumentsBytes)
{
    const std::vector<std::string> documented = DocumentedJson();
    // Compares whole objects, so field order, spacing and escapes must all agree with the
    // document.
    auto has = [&](const std::string& json) {
        return std::find(documented.begin(), documented.end(), json) != documented.end();
    };
    const std::string journal = "5663a9b63639fb04";
    EXPECT_TRUE(has(RecordJson(Entry("Пожар \"зона\" 1"), journal))) << RecordJson(Entry("Пожар \"зона\" 1"), journal);
    EXPECT_TRUE(has(OnlineJson("desk-1", "1.0", 1, 1766000000000, journal)));
    EXPECT_TRUE(has(OfflineJson("desk-1")));
    const PanelState working{10300000, 1, 0, {{0, 256}, {1, 128}, {12, 136}, {20, 512}}, {{7, 1, 0}}, "disabled", true};
    EXPECT_TRUE(has(PanelJson(working))) << PanelJson(working);
    const PanelState unreached{10300000, 4, 128, {}, {}, "fire", false};
    EXPECT_TRUE(has(PanelJson(unreached))) << PanelJson(unreached);
}

TEST(PublishJson, InvalidUtf8IsReplacedNotPassedOn)
{
    struct Case {
        std::string text;
        std::string json;  // the text as JSON
    };
    const std::string replacement = "\xEF\xBF\xBD";
    // Each of the five bytes of the second text opens a UTF-8 sequence that the next byte does not
    // continue, so each gets a replacement of its own. In the last text the literal is split after
    // \x01 because the hex escape would otherwise take in the b.
    const Case cases[] = {
        {"Пожар", "\"Пожар\""},
        {std::string("\xCF\xEE\xE6\xE0\xF0"), "\"" + replacement + replacement + replacement + replacement + replacement + "\""},  // Windows-1251
        {std::string("зона \xD0"), "\"зона " + replacement + "\""},  // a letter cut in two
        {std::string("a\x01" "b\tc\"\\"), "\"a\\u0001b\\tc\\\"\\\\\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json);
        const std::string record = RecordJson(Entry(c.text), "5663a9b63639fb04");
        // The closing brace in the pattern pins text as the last field here; in the exported line
        // run follows it, then a newline.
        EXPECT_NE(record.find(",\"text\":" + c.json + "}"), std::string::npos) << record;
        const std::string line = JsonLine(Entry(c.text));
        EXPECT_NE(line.find(",\"text\":" + c.json + ",\"run\":1}\n"), std::string::npos) << line;
    }
}

}  // namespace
