// A row's line of the log file: its time, serial and message, the message in
// code page 866.
#include <gtest/gtest.h>

#include "station/EventRow.h"

namespace {

TEST(LogLine, HoldsTheTimeTheSerialAndTheMessageInCodePage866)
{
    struct Case {
        RowTime time;
        uint32_t serial;
        const char* message;
        const char* line;
    };
    const Case cases[] = {
        {{5, 3, 7, 8, 9}, 10300000, "Пожар", "05.03  07:08:09 10300000  \x8F\xAE\xA6\xA0\xE0\n"},
        {{31, 12, 23, 59, 59}, 5, "", "31.12  23:59:59 5  \n"},
        {{1, 1, 0, 0, 0}, 0, "Зона 2: ОК\xD0", "01.01  00:00:00 0  \x87\xAE\xAD\xA0 2: \x8E\x8A?\n"},
        {{10, 10, 10, 10, 10}, 16777215, "€ №1", "10.10  10:10:10 16777215  ? \xFC" "1\n"},
    };
    for (const Case& c : cases) {
        const EventRow row{EventRecord{c.serial, 0, 0, 0}, c.time};
        EXPECT_EQ(LogLine(row, c.message), c.line) << "serial " << c.serial << ", message " << c.message;
    }
}

}  // namespace
