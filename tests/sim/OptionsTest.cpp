// The simulator's command line.
#include <gtest/gtest.h>

#include <functional>

#include "sim/Options.h"

namespace {

Options With(const std::function<void(Options&)>& change) {
    Options options;
    change(options);
    return options;
}

struct Accepted {
    std::vector<std::string> arguments;
    Options options;
};

TEST(Options, EveryOptionTakesItsValue) {
    const Accepted rows[] = {
        {{}, Options{}},
        {{"--com", "7"}, With([](Options& o) { o.com = 7; })},
        {{"--site", "a.txt", "--scenario", "b.txt", "--record", "c.txt"}, With([](Options& o) {
             o.siteFile = "a.txt";
             o.scenarioFile = "b.txt";
             o.recordFile = "c.txt";
         })},
        {{"--trace", "--corrupt-every", "7", "--drop-every", "11", "--delay-ms", "0"}, With([](Options& o) {
             o.trace = true;
             o.corruptEvery = 7;
             o.dropEvery = 11;
         })},
        {{"--delay-ms", "250", "--help"}, With([](Options& o) {
             o.delayMs = 250;
             o.help = true;
         })},
        {{"--com", "1", "--com", "255"}, With([](Options& o) { o.com = 255; })},
        {{"--com=3", "--site=a b.txt", "--delay-ms=7"}, With([](Options& o) {
             o.com = 3;
             o.siteFile = "a b.txt";
             o.delayMs = 7;
         })},
        {{"-h"}, With([](Options& o) { o.help = true; })},
        {{"--version"}, With([](Options& o) { o.version = true; })},
        {{"--tr", "--scen", "x.txt"}, With([](Options& o) {
             o.trace = true;
             o.scenarioFile = "x.txt";
         })},
        {{"--site", "--trace"}, With([](Options& o) { o.siteFile = "--trace"; })},
        {{"--jitter-ms", "300", "--baud", "9600"}, With([](Options& o) {
             o.jitterMs = 300;
             o.baud = 9600;
         })},
    };
    for (const Accepted& row : rows) {
        Options options;
        std::string error;
        EXPECT_TRUE(ParseOptions(row.arguments, options, error)) << error;
        EXPECT_TRUE(options == row.options) << ::testing::PrintToString(row.arguments);
    }
}

struct Refused {
    std::vector<std::string> arguments;
    const char* error;
};

TEST(Options, RefusalsSayWhich) {
    const Refused rows[] = {
        {{"-c", "1"}, "unknown option \"-c\""},
        {{"COM1"}, "unknown option \"COM1\""},
        {{"--site"}, "--site needs a value"},
        {{"--com", "256"}, "--com: expected a COM port number (1..255), got \"256\""},
        {{"--com", "1x"}, "--com: expected a COM port number (1..255), got \"1x\""},
        {{"--corrupt-every", "0"}, "--corrupt-every: expected a count (1..1000000), got \"0\""},
        {{"--delay-ms", "-5"}, "--delay-ms: expected milliseconds (0..60000), got \"-5\""},
        {{"--delay-ms", "5 5"}, "--delay-ms: expected milliseconds, got \"5 5\""},
        {{"--com=256"}, "--com: expected a COM port number (1..255), got \"256\""},
        {{"--bogus=1"}, "unknown option \"--bogus\""},
        {{"--d", "5"}, "unknown option \"--d\""},
        {{"--trace=yes"}, "--trace takes no value"},
        {{"--site="}, "--site needs a value"},
        {{"--com"}, "--com needs a value"},
        {{"--trace", "COM1", "--com", "2"}, "unknown option \"COM1\""},
        {{"--", "--trace"}, "unknown option \"--trace\""},
        {{"-hx"}, "unknown option \"-x\""},
        {{"--baud", "0"}, "--baud: expected a baud rate (50..4000000), got \"0\""},
    };
    for (const Refused& row : rows) {
        Options options = With([](Options& o) { o.com = 9; });
        std::string error;
        EXPECT_FALSE(ParseOptions(row.arguments, options, error)) << row.error;
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(options.com, 9u) << "left as it was";
    }
}

}  // namespace
