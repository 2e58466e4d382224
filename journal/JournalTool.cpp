#include "journal/JournalTool.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "journal/JournalFormat.h"
#include "journal/PlainFile.h"
#include "journal/JournalPlace.h"
#include "journal/JournalReader.h"

namespace {

constexpr int Batch = 1000;
constexpr auto FollowPeriod = std::chrono::milliseconds(250);

constexpr const char* Usage =
    "usage: p2b-journal [--path FILE] [--since TIME] [--until TIME] [--serial N] [--type N]\n"
    "                   [--grep TEXT] [--acks] [--csv | --json] [--follow]\n"
    "TIME: YYYY-MM-DD[ HH:MM[:SS]] local, or with a trailing Z in UTC\n";

enum class Format { Text, Csv, Json };

struct Options {
    std::string path = DefaultJournalPath();
    JournalFilter filter;
    Format format = Format::Text;
    bool follow = false;
    bool acks = false;  // the operator's acknowledgements in place of the records
};

bool ParseNumber(const std::string& text, int64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// A message for err when the command line is wrong, empty when it is right.
std::string ParseOptions(const std::vector<std::string>& args, Options& o)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--csv" || a == "--json") {
            if (o.format != Format::Text)
                return "--csv and --json exclude each other";
            o.format = a == "--csv" ? Format::Csv : Format::Json;
            continue;
        }
        if (a == "--follow" || a == "--acks") {
            (a == "--follow" ? o.follow : o.acks) = true;
            continue;
        }
        if (a != "--path" && a != "--since" && a != "--until" && a != "--serial" && a != "--type" && a != "--grep")
            return "unknown option " + a;
        if (i + 1 == args.size())
            return a + " needs a value";
        const std::string& v = args[++i];
        if (a == "--path") {
            o.path = v;
        } else if (a == "--grep") {
            o.filter.text = v;
        } else if (a == "--since" || a == "--until") {
            if (!ParseTime(v, a == "--since" ? o.filter.sinceMs : o.filter.untilMs))
                return "not a time: " + v;
        } else if (!ParseNumber(v, a == "--serial" ? o.filter.serial : o.filter.type)) {
            return "not a number: " + v;
        }
    }
    if (o.acks && o.filter.type >= 0)
        return "--type is a record's, not an acknowledgement's";
    return {};
}

template <class Entry>
void Print(const Entry& e, Format format, std::ostream& out)
{
    out << (format == Format::Csv ? CsvLine(e) : format == Format::Json ? JsonLine(e) : TextLine(e));
}

bool Read(CJournalReader& reader, const Options& o, int64_t after, std::vector<JournalEntry>& page)
{
    return reader.Since(o.filter, after, Batch, page);
}

bool Read(CJournalReader& reader, const Options& o, int64_t after, std::vector<JournalAckEntry>& page)
{
    return reader.AcksSince(o.filter, after, Batch, page);
}

template <class Entry>
int PrintAll(CJournalReader& reader, const Options& options, std::ostream& out, std::ostream& err,
             const std::atomic<bool>& stop)
{
    int64_t last = 0;
    std::vector<Entry> page;
    for (;;) {
        if (!Read(reader, options, last, page)) {
            err << "p2b-journal: the journal cannot be read at " << options.path << "\n";
            return 1;
        }
        for (const Entry& e : page)
            Print(e, options.format, out);
        if (!page.empty())
            last = page.back().id;
        out.flush();
        if (stop)
            return 0;
        if (static_cast<int>(page.size()) == Batch)
            continue;
        if (!options.follow)
            return 0;
        std::this_thread::sleep_for(FollowPeriod);  // the tool's own pace of looking, no wait for an event
    }
}

}  // namespace

int RunJournalTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   const std::atomic<bool>& stop)
{
    Options options;
    const std::string wrong = ParseOptions(arguments, options);
    if (!wrong.empty()) {
        err << "p2b-journal: " << wrong << "\n" << Usage;
        return 2;
    }
    // Looked at first: a pipe or a device at the path would hold the tool for ever.
    const PlainFile file = InspectPlainFile(options.path);
    if (file == PlainFile::NotRegular) {
        err << "p2b-journal: " << options.path << " is not a regular file\n";
        return 1;
    }
    CJournalReader reader;
    if (file != PlainFile::Regular || !reader.Open(options.path)) {
        err << "p2b-journal: no journal to read at " << options.path << "\n";
        return 1;
    }
    if (options.format == Format::Csv)
        out << (options.acks ? AckCsvHeader() : CsvHeader());
    return options.acks ? PrintAll<JournalAckEntry>(reader, options, out, err, stop)
                        : PrintAll<JournalEntry>(reader, options, out, err, stop);
}
