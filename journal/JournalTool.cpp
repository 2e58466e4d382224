/*
 * Prints a journal's records, or its acknowledgements, as text, CSV or JSON according to a command
 * line. RunJournalTool has ParseOptions fill one Options, answers help and version from it, then
 * checks and opens the journal and hands the reader to PrintAll. That loop pages upwards by id,
 * each page starting above the last id printed, so nothing but that id is carried from one query
 * to the next. The result is the exit code: 0 when done or stopped, 1 when the journal cannot be
 * read, 2 for a wrong command line.
 */
#include "journal/JournalTool.h"

#include <chrono>
#include <cstdlib>
#include <getopt.h>
#include <thread>

#include "journal/JournalFormat.h"
#include "journal/PlainFile.h"
#include "journal/JournalPlace.h"
#include "journal/JournalReader.h"

namespace {

// Both the limit of one query and the sign, when a page comes back this full, that more may be
// waiting.
constexpr int Batch = 1000;
constexpr auto FollowPeriod = std::chrono::milliseconds(250);

constexpr const char* Usage = "usage: p2b-journal [OPTION]...\n";
constexpr const char* Help =
    "Prints the station's journal, oldest record first.\n"
    "\n"
    "  --path FILE     the journal to read (the station's own by default)\n"
    "  --since TIME    records from this time on\n"
    "  --until TIME    records before this time\n"
    "  --serial N      the records of this panel only\n"
    "  --type N        the records of this event type only\n"
    "  --grep TEXT     records whose text holds TEXT, letter case aside\n"
    "  --acks          the operator's acknowledgements in place of the records\n"
    "  --csv           comma-separated values, with a byte-order mark\n"
    "  --no-bom        no byte-order mark before the comma-separated values\n"
    "  --csv-bom       a byte-order mark before them (the default)\n"
    "  --json          one JSON object per line\n"
    "  --follow        go on printing new records until interrupted\n"
    "  -h, --help      print these options and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "TIME: YYYY-MM-DD[ HH:MM[:SS]] local, or with a trailing Z in UTC; HH:MM[:SS] today;\n"
    "-30m, -2h, -3d: that long ago.\n";
constexpr const char* Utf8Bom = "\xEF\xBB\xBF";

enum class Format { Text, Csv, Json };

struct Options {
    std::string path = DefaultJournalPath();
    JournalFilter filter;
    Format format = Format::Text;
    bool follow = false;
    bool acks = false;  // the operator's acknowledgements in place of the records
    bool bom = true;    // before comma-separated values
    bool help = false;
    bool version = false;
};

// Digits only, so a sign is refused and a parsed value can never be the -1 that stands for no
// filter. Ten digits at most keep strtoll far from overflow: 9999999999 still fits in 64 bits.
bool ParseNumber(const std::string& text, int64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// Numbered from 256, above every character, so that no long option can be mistaken for 'h' or for
// the ':' and '?' that getopt_long returns on an error.
enum OptionId : int {
    OptPath = 256, OptSince, OptUntil, OptSerial, OptType, OptGrep, OptAcks, OptCsv, OptJson, OptFollow,
    OptBom, OptNoBom, OptVersion,
};
const option LongOptions[] = {
    {"path", required_argument, nullptr, OptPath},     {"since", required_argument, nullptr, OptSince},
    {"until", required_argument, nullptr, OptUntil},   {"serial", required_argument, nullptr, OptSerial},
    {"type", required_argument, nullptr, OptType},     {"grep", required_argument, nullptr, OptGrep},
    {"acks", no_argument, nullptr, OptAcks},           {"csv", no_argument, nullptr, OptCsv},
    {"json", no_argument, nullptr, OptJson},           {"follow", no_argument, nullptr, OptFollow},
    {"csv-bom", no_argument, nullptr, OptBom},         {"no-bom", no_argument, nullptr, OptNoBom},
    {"help", no_argument, nullptr, 'h'},               {"version", no_argument, nullptr, OptVersion},
    {nullptr, 0, nullptr, 0},
};

// One option and its value; a message when it is wrong.
std::string TakeOption(int id, const std::string& value, int64_t nowMs, Options& o)
{
    switch (id) {
    case OptCsv:
    case OptJson:
        if (o.format != Format::Text)
            return "--csv and --json exclude each other";
        o.format = id == OptCsv ? Format::Csv : Format::Json;
        return {};
    case OptFollow: o.follow = true; return {};
    case OptAcks: o.acks = true; return {};
    case OptBom: o.bom = true; return {};
    case OptNoBom: o.bom = false; return {};
    case 'h': o.help = true; return {};
    case OptVersion: o.version = true; return {};
    case OptPath: o.path = value; return {};
    case OptGrep: o.filter.text = value; return {};
    case OptSince:
    case OptUntil:
        // The time is written straight into the bound the option names, both being measured from
        // the same nowMs.
        return ParseTime(value, nowMs, id == OptSince ? o.filter.sinceMs : o.filter.untilMs) ? std::string()
                                                                                               : "not a time: " + value;
    case OptSerial:
    case OptType:
        return ParseNumber(value, id == OptSerial ? o.filter.serial : o.filter.type) ? std::string()
                                                                                      : "not a number: " + value;
    }
    return "unknown option";
}

// A message for err when the command line is wrong, empty when it is right.
std::string ParseOptions(const std::vector<std::string>& args, Options& o)
{
    // The scan begins at index 1, so a program name has to fill index 0. getopt_long takes
    // pointers to writable characters, hence these copies; argv points into them, so words must
    // not grow or change once argv is filled.
    std::vector<std::string> words{"p2b-journal"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Read once for the whole command line, so that --since -2h --until -1h spans exactly one
    // hour.
    const int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    optind = 0;  // a fresh scan, also when called again in the same process
    opterr = 0;  // the messages are the tool's own
    for (;;) {
        const int argc = static_cast<int>(words.size());
        // The word about to be scanned, noted now because getopt_long moves optind past it. An
        // optind of 0 only asks for a fresh scan, which starts at word 1.
        const int before = optind == 0 ? 1 : optind;
        // The '+' stops the scan at the first word that is no option instead of reordering argv,
        // so indices into argv and words keep agreeing. The ':' makes a missing value come back as
        // ':' rather than as '?', which gives it a message of its own.
        const int id = getopt_long(argc, argv.data(), "+:h", LongOptions, nullptr);
        if (id == -1)
            break;
        const std::string word = before < argc ? words[static_cast<size_t>(before)] : std::string();
        if (id == ':')
            return word + " needs a value";
        if (id == '?')
            return "unknown option " + word;
        const std::string wrong = TakeOption(id, optarg != nullptr ? optarg : "", nowMs, o);
        if (!wrong.empty())
            return wrong;
    }
    // With "--csv foo --json" the scan ends at foo, which is reported here; --json is never looked
    // at.
    if (optind < static_cast<int>(words.size()))
        return "unexpected argument " + words[static_cast<size_t>(optind)];
    // Any type given is 0 or more, so type 0 counts as given too.
    if (o.acks && o.filter.type >= 0)
        return "--type is a record's, not an acknowledgement's";
    return {};
}

template <class Entry>
void Print(const Entry& e, Format format, std::ostream& out)
{
    out << (format == Format::Csv ? CsvLine(e) : format == Format::Json ? JsonLine(e) : TextLine(e));
}

// The two overloads differ in the page's element type, which is how PrintAll, written once,
// reaches the right query for its Entry.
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
    // Since and AcksSince give ids above this one, so 0 starts from the first positive id.
    int64_t last = 0;
    std::vector<Entry> page;
    for (;;) {
        if (!Read(reader, options, last, page)) {
            err << "p2b-journal: the journal cannot be read at " << options.path << "\n";
            return 1;
        }
        for (const Entry& e : page)
            Print(e, options.format, out);
        // An empty page leaves the place as it was, and the next look asks from the same id.
        if (!page.empty())
            last = page.back().id;
        out.flush();
        // Looked at only after a page is printed and flushed, so a stop never cuts a page short.
        // While following, it may take one sleep and one more query to be noticed.
        if (stop)
            return 0;
        // 2500 entries come as pages of 1000, 1000 and 500, the first two followed at once by the
        // next query. Exactly 2000 take a third query, which finds nothing and ends the run.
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
        err << "p2b-journal: " << wrong << "\n" << Usage << "Try 'p2b-journal --help' for the options.\n";
        return 2;
    }
    // Reached only when the whole command line is right: --help beside an unknown option still
    // ends with code 2.
    if (options.help) {
        out << Usage << Help;
        return 0;
    }
    if (options.version) {
        out << "p2b-journal " << P2B_VERSION << "\n";
        return 0;
    }
    // Looked at first: a pipe or a device at the path would hold the tool for ever.
    const PlainFile file = InspectPlainFile(options.path);
    if (file == PlainFile::NotRegular) {
        err << "p2b-journal: " << options.path << " is not a regular file\n";
        return 1;
    }
    CJournalReader reader;
    // Open is tried on a regular file only; a missing one gets the same message as a file that
    // holds no journal.
    if (file != PlainFile::Regular || !reader.Open(options.path)) {
        err << "p2b-journal: no journal to read at " << options.path << "\n";
        return 1;
    }
    // Nothing has gone to out before this point, so the mark comes first in the output, as it
    // must. Mark and header are written once, before the paging, and so appear even when no entry
    // passes the filter.
    if (options.format == Format::Csv && options.bom)
        out << Utf8Bom;
    if (options.format == Format::Csv)
        out << (options.acks ? AckCsvHeader() : CsvHeader());
    return options.acks ? PrintAll<JournalAckEntry>(reader, options, out, err, stop)
                        : PrintAll<JournalEntry>(reader, options, out, err, stop);
}
