/*
 * Runs ParseUnsigned over a table of texts, checking both its verdict and what it leaves in the
 * output argument.
 */
#include <gtest/gtest.h>

#include "ui/NumberBox.h"

namespace {

TEST(ParseUnsigned, Cases)
{
    struct Row {
        const char* text;
        bool ok;
        // Compared only when ok is true.
        uint32_t value;
    };
    const Row rows[] = {
        {"0", true, 0},
        {"256", true, 256},
        {"007", true, 7},
        {"4294967295", true, 4294967295u},
        {"", false, 0},
        {"4294967296", false, 0},
        {"99999999999999999999", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1a", false, 0},
        {"١", false, 0},  // a digit, but not a decimal one of ours
    };
    for (const Row& r : rows) {
        // No row expects this number, so a refused text that wrote anything else, even 0, fails
        // the second check.
        uint32_t value = 12345;
        EXPECT_EQ(ParseUnsigned(QString::fromUtf8(r.text), value), r.ok) << '"' << r.text << '"';
        EXPECT_EQ(value, r.ok ? r.value : 12345u) << '"' << r.text << '"';
    }
}

}  // namespace
