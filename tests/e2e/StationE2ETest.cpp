// The station's real program against the simulator's real program: a private
// settings folder and port folder, the station copied into a folder of its
// own so that its log.txt lands there, and the log compared line by line with
// what the simulator recorded as sent and acknowledged.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Child.h"
#include "Polling.h"
#include "tree/Texts.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned WaitMs = 60000;  // generous: the machine is shared and noisy
constexpr unsigned ExitMs = 15000;
constexpr uint32_t Root = 10300000;

// The texts the station gives its own link records; the simulator never sends type 7.
const char* const LinkTexts[] = {"связь потеряна", "связь восстановлена", "нет связи", "есть связь"};

struct LogLine {
    uint32_t serial;
    std::string text;
};

struct Recorded {
    EventRecord record;
    std::string text;  // what the station's texts make of it
};

std::string FromCp866(const std::string& bytes) {
    iconv_t convert = iconv_open("UTF-8", "CP866");
    std::string out(bytes.size() * 3, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(convert, &in, &inLeft, &to, &outLeft);
    iconv_close(convert);
    EXPECT_NE(result, static_cast<size_t>(-1)) << "the log is not code page 866";
    out.resize(out.size() - outLeft);
    return out;
}

bool IsLinkText(const std::string& text) {
    for (const char* link : LinkTexts) {
        if (text == link) return true;
    }
    return false;
}

class StationAgainstSimulator : public ::testing::Test {
protected:
    StationAgainstSimulator() {
        char pattern[] = "/tmp/p2b_e2e_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
        config = folder + "/config";
        bin = folder + "/bin";
        fs::create_directories(config + "/Ostel");
        fs::create_directories(bin);
        fs::create_directories(folder + "/runtime");
        fs::permissions(folder + "/runtime", fs::perms::owner_all);
        std::ofstream(config + "/Ostel/P2B poller.conf") << "[Settings]\nPortNumber=1\nLog=1\n";
        fs::copy_file(P2B_STATION, bin + "/P2B_dazove3");
    }

    ~StationAgainstSimulator() override {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // The simulator with this scenario, then the station once the port is there.
    void Start(const std::string& scenario, const std::vector<std::string>& options = {}) {
        std::ofstream(folder + "/scenario.txt") << scenario;
        std::vector<std::string> arguments = {P2B_SIMULATOR, "--com", "1", "--record", RecordPath(),
                                              "--scenario", folder + "/scenario.txt"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ASSERT_TRUE(simulator.Start(arguments, {"XDG_CONFIG_HOME=" + config}, folder + "/simulator.out"));
        ASSERT_TRUE(WaitUntil([this] { return PortIsThere(); }, 10000)) << ReadWhole(folder + "/simulator.out");
        ASSERT_TRUE(station.Start({bin + "/P2B_dazove3"},
                                  {"XDG_CONFIG_HOME=" + config, "QT_QPA_PLATFORM=offscreen",
                                   "XDG_RUNTIME_DIR=" + folder + "/runtime"},
                                  folder + "/station.out"));
    }

    // SIGTERM for both; neither may hang, and the simulator takes its port entry away.
    void StopBoth() {
        station.Signal(SIGTERM);
        EXPECT_TRUE(station.WaitForExit(ExitMs)) << "the station did not end on SIGTERM";
        simulator.Signal(SIGTERM);
        ASSERT_TRUE(simulator.WaitForExit(ExitMs)) << "the simulator did not end on SIGTERM";
        EXPECT_TRUE(WIFEXITED(simulator.Status()) && WEXITSTATUS(simulator.Status()) == 0)
            << ReadWhole(folder + "/simulator.out");
        std::error_code error;
        EXPECT_FALSE(fs::is_symlink(PortEntry(), error)) << "the simulator left COM1 behind";
    }

    std::string PortEntry() const { return config + "/Ostel/ports/COM1"; }
    std::string RecordPath() const { return folder + "/record.txt"; }

    bool PortIsThere() const {
        struct stat target;
        return stat(PortEntry().c_str(), &target) == 0 && S_ISCHR(target.st_mode);
    }

    // Every complete line of log.txt, decoded; a line in the making is left for later.
    std::vector<LogLine> Log() const {
        static const std::regex shape(R"(^\d\d\.\d\d  \d\d:\d\d:\d\d (\d+)  (.*)$)");
        std::string text = FromCp866(ReadWhole(bin + "/log.txt"));
        std::vector<LogLine> lines;
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            std::string line = text.substr(start, end - start);
            start = end + 1;
            std::smatch parts;
            EXPECT_TRUE(std::regex_match(line, parts, shape)) << "not a log line: " << line;
            if (!parts.empty()) lines.push_back({static_cast<uint32_t>(std::stoul(parts[1])), parts[2]});
        }
        return lines;
    }

    // The log without the station's own link lines: what the panels sent.
    std::vector<LogLine> PanelLines() const {
        std::vector<LogLine> lines;
        for (const LogLine& line : Log()) {
            if (!IsLinkText(line.text)) lines.push_back(line);
        }
        return lines;
    }

    // Every complete line of the record file, with the station's text for it.
    std::vector<Recorded> Records() const {
        std::string text = ReadWhole(RecordPath());
        std::istringstream in(text.substr(0, text.rfind('\n') + 1));
        std::vector<Recorded> records;
        std::string line;
        while (std::getline(in, line)) {
            EventRecord r{};
            std::istringstream fields(line);
            EXPECT_TRUE(fields >> r.serial >> r.type >> r.index >> r.value) << "not a record: " << line;
            char formatted[TextBufferSize] = "";
            FormatEvent(r, formatted, sizeof formatted);
            records.push_back({r, formatted});
        }
        return records;
    }

    bool LogHas(uint32_t serial, const std::string& text) const { return Count(serial, text) > 0; }

    size_t Count(uint32_t serial, const std::string& text) const {
        size_t count = 0;
        for (const LogLine& line : Log()) count += line.serial == serial && line.text == text;
        return count;
    }

    // The scenario is over when its last record has been acknowledged, and so
    // logged before, since the station logs a record as it fetches it.
    bool Acknowledged(uint32_t serial, const std::string& lastText) const {
        std::vector<Recorded> records = Records();
        return !records.empty() && records.back().text == lastText && records.back().record.serial == serial &&
               LogHas(serial, lastText);
    }

    std::string folder, config, bin;
    Child simulator;
    Child station;
};

std::string Show(const std::vector<LogLine>& lines) {
    std::string text;
    for (const LogLine& line : lines) text += std::to_string(line.serial) + "  " + line.text + "\n";
    return text;
}

// Position of the first line with this text from position from on; npos if none.
size_t Find(const std::vector<LogLine>& lines, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].text == text) return i;
    }
    return std::string::npos;
}

// The log's panel lines are the records, one for one, in order, each with its text.
void ExpectLogIsTheRecords(const std::vector<LogLine>& lines, const std::vector<Recorded>& records) {
    ASSERT_EQ(lines.size(), records.size()) << Show(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].serial, records[i].record.serial) << "line " << i;
        EXPECT_EQ(lines[i].text, records[i].text) << "line " << i;
    }
}

TEST_F(StationAgainstSimulator, DefaultSiteAndAShortScenario) {
    Start(
        "1 alarm 10300000 zone 3\n"
        "2 smoke 10300000 device 7 level 35\n"
        "3 temp 10300001 device 9 54 rise\n"
        "4 alarm 10310005 device 130\n"
        "5 event 10300000 0 0 51\n");
    ASSERT_TRUE(WaitUntil([this] { return Acknowledged(Root, "восстановилось основное питание"); }, WaitMs))
        << Show(Log()) << ReadWhole(folder + "/simulator.out");
    std::vector<LogLine> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().text, "есть связь");
    ExpectLogIsTheRecords(PanelLines(), Records());

    // The texts by hand, for the lines that matter most.
    EXPECT_EQ(Count(Root, "включение питания"), 1u);
    EXPECT_EQ(Count(10310005, "включение питания"), 1u);
    EXPECT_TRUE(LogHas(Root, "имеет ведомого 10300001"));
    EXPECT_TRUE(LogHas(Root, "имеет ведомого 10310005"));
    EXPECT_TRUE(LogHas(Root, "Луч(20) блокирован"));
    EXPECT_TRUE(LogHas(Root, "Устройство(036) стало устройство блокировано"));
    EXPECT_TRUE(LogHas(10310005, "Устройство(БК 003) стало норма"));
    EXPECT_TRUE(LogHas(Root, "Луч(3) стал тревога"));
    EXPECT_TRUE(LogHas(Root, "Дымовой датчик (7) стал 0.35 дБ/м"));
    EXPECT_TRUE(LogHas(10300001, "Тепловой датчик (9) температура 54гр есть превышение скорости роста"));
    EXPECT_TRUE(LogHas(10310005, "Устройство(КР6 00.3) стало сработал"));
    EXPECT_TRUE(LogHas(10310005, "Луч(5) стал тревога"));

    // A slave's records come after its master has named it.
    EXPECT_LT(Find(log, "имеет ведомого 10310005"), Find(log, "Устройство(БК 003) стало норма"));
    // The scripted records close the record file, in the scenario's order.
    std::vector<Recorded> records = Records();
    ASSERT_GE(records.size(), 6u);
    const char* const scripted[] = {"Луч(3) стал тревога",
                                    "Дымовой датчик (7) стал 0.35 дБ/м",
                                    "Тепловой датчик (9) температура 54гр есть превышение скорости роста",
                                    "Устройство(КР6 00.3) стало сработал",
                                    "Луч(5) стал тревога",
                                    "восстановилось основное питание"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(records[records.size() - 6 + i].text, scripted[i]);
    StopBoth();
}

TEST_F(StationAgainstSimulator, CutLineIsLostAndRestored) {
    Start(
        "1 alarm 10300000 zone 2\n"
        "6 cut 3\n"
        "7 alarm 10300000 zone 5\n"
        "12 event 10300000 0 0 51\n");
    ASSERT_TRUE(WaitUntil([this] { return Acknowledged(Root, "восстановилось основное питание"); }, WaitMs))
        << Show(Log()) << ReadWhole(folder + "/simulator.out");
    std::vector<LogLine> log = Log();
    size_t lost = Find(log, "связь потеряна");
    ASSERT_NE(lost, std::string::npos) << Show(log);
    size_t restored = Find(log, "связь восстановлена", lost);
    ASSERT_NE(restored, std::string::npos) << Show(log);
    EXPECT_GT(Find(log, "Луч(5) стал тревога", restored), restored);
    EXPECT_GT(Find(log, "переход в рабочий режим", restored), restored) << "the site reports again";
    EXPECT_GT(Find(log, "имеет ведомого 10310005", restored), restored);
    EXPECT_GT(Find(log, "Луч(2) стал тревога", restored), restored) << "with the alarm still on";
    EXPECT_GT(Find(log, "восстановилось основное питание", restored), restored);

    // Every record stands in the log in order; the one in flight when the line
    // went may come twice.
    std::vector<LogLine> lines = PanelLines();
    size_t at = 0;
    for (const Recorded& r : Records()) {
        while (at < lines.size() && !(lines[at].serial == r.record.serial && lines[at].text == r.text)) ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << r.text << "\n" << Show(lines);
        ++at;
    }
    StopBoth();
}

TEST_F(StationAgainstSimulator, SpoiltAndLostAnswersLoseAndDoubleNothing) {
    Start(
        "1 alarm 10300000 zone 1\n"
        "1.5 smoke 10300000 device 3 level 20\n"
        "2 temp 10300000 device 25 40\n"
        "2.5 lines 10300000 leak\n"
        "3 fault 10300001 zone 6\n"
        "3.5 dust 10310005 device 2 level 55\n"
        "4 attention 10310005 zone 8\n"
        "4.5 event 10300000 0 0 51\n",
        {"--corrupt-every", "7", "--drop-every", "11"});
    ASSERT_TRUE(WaitUntil([this] { return Acknowledged(Root, "восстановилось основное питание"); }, WaitMs))
        << Show(Log()) << ReadWhole(folder + "/simulator.out");
    ExpectLogIsTheRecords(PanelLines(), Records());
    const std::pair<uint32_t, const char*> scripted[] = {
        {Root, "Луч(1) стал тревога"},
        {Root, "Дымовой датчик (3) стал 0.20 дБ/м"},
        {Root, "Тепловой датчик (25) температура 40гр"},
        {Root, "Л1=ОК Л2=ОК Кольцо=ОК Изоляция=утечка "},
        {10300001, "Луч(6) стал неисправность"},
        {10310005, "Дымовой датчик (2) запыленность 55%"},
        {10310005, "Луч(8) стал внимание"},
        {Root, "восстановилось основное питание"},
    };
    std::vector<LogLine> log = Log();
    size_t last = 0;
    for (const auto& [serial, text] : scripted) {
        EXPECT_EQ(Count(serial, text), 1u) << text;
        size_t at = Find(log, text);
        EXPECT_GT(at, last) << "out of order: " << text;
        last = at;
    }
    StopBoth();
}

TEST_F(StationAgainstSimulator, ConfigurationSessionAndUnpluggedPort) {
    Start(
        "1 config 10300000\n"
        "3 work 10300000\n"
        "6 unplug 2\n"
        "7 alarm 10300001 zone 4\n"
        "11 event 10300000 0 0 51\n");
    ASSERT_TRUE(WaitUntil([this] { return Acknowledged(Root, "восстановилось основное питание"); }, WaitMs))
        << Show(Log()) << ReadWhole(folder + "/simulator.out");
    std::vector<LogLine> log = Log();
    size_t entered = Find(log, "переход в режим конфигурирования с прибора");
    ASSERT_NE(entered, std::string::npos) << Show(log);
    size_t left = Find(log, "выход из режима конфигурирования с прибора", entered);
    ASSERT_NE(left, std::string::npos) << Show(log);
    EXPECT_GT(Find(log, "переход в рабочий режим", left), left);
    EXPECT_GT(Find(log, "имеет ведомого 10310005", left), left) << "the slaves are named again";
    size_t lost = Find(log, "связь потеряна", left);
    ASSERT_NE(lost, std::string::npos) << Show(log);
    size_t restored = Find(log, "связь восстановлена", lost);
    ASSERT_NE(restored, std::string::npos) << Show(log);
    EXPECT_GT(Find(log, "Луч(4) стал тревога", restored), restored);
    EXPECT_GT(Find(log, "имеет ведомого 10300001", restored), restored) << "the site reports again";
    StopBoth();
}

TEST_F(StationAgainstSimulator, SiteFromAFileWithASlaveOfASlave) {
    Start("3 alarm 10310200 device 2\n4 event 10300100 0 0 51\n", {"--site", P2B_SITES_DIR "/two-levels.txt"});
    ASSERT_TRUE(WaitUntil([this] { return Acknowledged(10300100, "восстановилось основное питание"); }, WaitMs))
        << Show(Log()) << ReadWhole(folder + "/simulator.out");
    ExpectLogIsTheRecords(PanelLines(), Records());
    std::vector<LogLine> log = Log();
    size_t named = Find(log, "имеет ведомого 10310200");
    ASSERT_NE(named, std::string::npos) << Show(log);
    EXPECT_EQ(log[named].serial, 10300101u) << "the middle panel names the third";
    EXPECT_GT(Find(log, "Устройство(БК 001) стало норма", named), named);
    EXPECT_TRUE(LogHas(10310200, "Устройство(КР2 01.1) стало сработал"));
    StopBoth();
}

}  // namespace
