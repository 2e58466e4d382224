/*
 * Turns the command line into a CentralOptions and settles the defaults. ParseCentralOptions works
 * in two steps: a getopt_long loop copies each argument into its field, checking only the ports,
 * and the remaining checks run after it, because some of them depend on several options whatever
 * their order. The name and text rules are those of the message parsing, and DefaultStorePath is
 * asked only when no store was named. getopt_long keeps its position in globals, so two threads
 * must not parse at once.
 */
#include "central/CentralOptions.h"

#include <cstdlib>
#include <getopt.h>

#include "central/CentralMessages.h"

// The defaults in parentheses are written by hand; a default changed in CentralOptions or in
// ParseCentralOptions must be changed here too.
const char* const CentralUsage =
    "Usage: p2b-central [options]\n"
    "Receives what the stations publish to an MQTT broker, keeps it, and shows it on a web page.\n"
    "\n"
    "Broker:\n"
    "  --broker HOST            the broker's host (127.0.0.1)\n"
    "  --broker-port N          its port (1883; 8883 with TLS)\n"
    "  --ca-file FILE           the CA certificate of the broker's: TLS\n"
    "  --cert-file FILE --key-file FILE  the centre's client certificate and key\n"
    "  --user NAME              the user name at the broker\n"
    "  --password-file FILE     its password, the file's first line (only its owner may read it)\n"
    "  --root TOPIC             the topics' start the stations publish below (p2b)\n"
    "  --client-id ID           the lasting session's client id (p2b-central)\n"
    "  --share GROUP            take the records through a shared subscription of this group\n"
    "Store:\n"
    "  --store FILE             the SQLite file ($XDG_STATE_HOME/p2b-central/central.sqlite)\n"
    "  --postgres CONNINFO      PostgreSQL instead, a libpq connection string\n"
    "Page:\n"
    "  --listen ADDRESS         the address to listen on (127.0.0.1); any other needs TLS and users\n"
    "  --port N                 the port (8080; 0: any free one)\n"
    "  --tls-cert FILE --tls-key FILE  HTTPS with this certificate and key\n"
    "  --users-file FILE        user:password lines; the page asks for a login\n"
    "  --help, --version\n";

namespace {
bool Port(const char* text, int& port)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Refuses an empty text or one without a number, a tail as in "80x", and what is out of range;
    // strtol turns an overflow into LONG_MAX or LONG_MIN, which the range check catches. 0 passes,
    // and port stays as it was on failure.
    if (end == text || *end != '\0' || value < 0 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}
}  // namespace

std::string DefaultStorePath()
{
    // The service's own state folder, as systemd gives it.
    const char* service = std::getenv("STATE_DIRECTORY");
    // systemd separates several state folders with colons; such a list is no path, so it is passed
    // over, as is a relative one.
    if (service != nullptr && service[0] == '/' && std::string(service).find(':') == std::string::npos)
        return std::string(service) + "/central.sqlite";
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_STATE_HOME is ignored. With HOME=/home/op the result is
    // /home/op/.local/state/p2b-central/central.sqlite; without HOME the path starts at the
    // working folder.
    const std::string base = state != nullptr && state[0] == '/' ? state
                             : home != nullptr                  ? std::string(home) + "/.local/state"
                                                                : std::string(".");
    return base + "/p2b-central/central.sqlite";
}

bool ParseCentralOptions(int argc, char** argv, CentralOptions& o, std::string& why)
{
    enum {
        // From 1000 up, clear of the character codes getopt_long returns itself, such as '?' for
        // an error.
        Broker = 1000, BrokerPort, CaFile, CertFile, KeyFile, User, PasswordFile, Root, ClientId, Share, Store,
        Postgres, Listen, HttpPort, TlsCert, TlsKey, Users, Help, Version
    };
    // The row of nulls ends the table for getopt_long. required_argument guarantees that optarg is
    // set in the cases that read it.
    static const option options[] = {
        {"broker", required_argument, nullptr, Broker},      {"broker-port", required_argument, nullptr, BrokerPort},
        {"ca-file", required_argument, nullptr, CaFile},     {"cert-file", required_argument, nullptr, CertFile},
        {"key-file", required_argument, nullptr, KeyFile},   {"user", required_argument, nullptr, User},
        {"password-file", required_argument, nullptr, PasswordFile}, {"root", required_argument, nullptr, Root},
        {"client-id", required_argument, nullptr, ClientId}, {"share", required_argument, nullptr, Share},
        {"store", required_argument, nullptr, Store},        {"postgres", required_argument, nullptr, Postgres},
        {"listen", required_argument, nullptr, Listen},      {"port", required_argument, nullptr, HttpPort},
        {"tls-cert", required_argument, nullptr, TlsCert},   {"tls-key", required_argument, nullptr, TlsKey},
        {"users-file", required_argument, nullptr, Users},   {"help", no_argument, nullptr, Help},
        {"version", no_argument, nullptr, Version},          {nullptr, 0, nullptr, 0}};
    // Set before the loop, so that --broker and --client-id override them.
    o.broker.host = "127.0.0.1";
    o.broker.stationId = "p2b-central";
    // -1 means not given, so that the default can be chosen once --ca-file is known.
    int brokerPort = -1;
    // Start again at the first argument, whatever an earlier call left behind; opterr = 0 keeps
    // getopt from printing, as the reason goes into why.
    optind = 1;
    opterr = 0;
    int c;
    // There are no short options. getopt_long also takes an unambiguous beginning of a name, such
    // as --post for --postgres, so a new option can make a shortened one ambiguous.
    while ((c = getopt_long(argc, argv, "", options, nullptr)) != -1) {
        switch (c) {
        case Broker: o.broker.host = optarg; break;
        case BrokerPort:
            // Unlike the page's port, 0 is refused here: it can ask for a free port when listening
            // but is nothing to connect to.
            if (!Port(optarg, brokerPort) || brokerPort == 0) {
                why = "bad broker port";
                return false;
            }
            break;
        case CaFile: o.broker.caFile = optarg; break;
        case CertFile: o.broker.certFile = optarg; break;
        case KeyFile: o.broker.keyFile = optarg; break;
        case User: o.broker.user = optarg; break;
        case PasswordFile: o.passwordFile = optarg; break;
        case Root: o.root = optarg; break;
        case ClientId: o.broker.stationId = optarg; break;
        case Share: o.shareGroup = optarg; break;
        case Store: o.storePath = optarg; break;
        case Postgres: o.postgres = optarg; break;
        case Listen: o.web.address = optarg; break;
        case HttpPort:
            if (!Port(optarg, o.web.port)) {
                why = "bad port";
                return false;
            }
            break;
        case TlsCert: o.web.certFile = optarg; break;
        case TlsKey: o.web.keyFile = optarg; break;
        case Users: o.web.usersFile = optarg; break;
        // Only a flag: the parsing and the checks go on, so a bad option beside --help still gives
        // false.
        case Help: o.help = true; break;
        case Version: o.version = true; break;
        default:
            // optind has already moved past the word that failed, hence the minus one; the bounds
            // keep the index inside argv.
            why = std::string("unknown option ") + (optind > 0 && optind <= argc ? argv[optind - 1] : "");
            return false;
        }
    }
    if (optind < argc) {
        why = std::string("unexpected argument ") + argv[optind];
        return false;
    }
    // A given port wins. With only --ca-file it is 8883, with neither 1883, and with --ca-file and
    // --broker-port 1884 it is 1884.
    o.broker.port = brokerPort > 0 ? brokerPort : o.broker.caFile.empty() ? 1883 : 8883;
    // The root is a topic without wildcards; the group a single level.
    if (o.root.empty() || CheckTopicPart(TopicPart::Prefix, o.root) || o.root.front() == '/' || o.root.back() == '/') {
        // A slash at either end would make an empty level: root "p2b/" would subscribe to
        // "p2b//+/events".
        why = "bad root topic";
        return false;
    }
    // The group becomes one level of "$share/<group>/...", so it keeps to the rule for a station's
    // name. Empty means no sharing.
    if (!o.shareGroup.empty() && !ValidStationName(o.shareGroup)) {
        why = "bad share group";
        return false;
    }
    if (o.broker.stationId.empty() || !PlainText(o.broker.stationId, 128)) {
        why = "bad client id";
        return false;
    }
    if (!o.storePath.empty() && !o.postgres.empty()) {
        why = "either --store or --postgres";
        return false;
    }
    // On success exactly one of storePath and postgres is set. An empty --store counts as not
    // given.
    if (o.storePath.empty() && o.postgres.empty())
        o.storePath = DefaultStorePath();
    return true;
}
