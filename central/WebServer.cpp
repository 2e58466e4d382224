/*
 * Serves the operator's page, its JSON, an event stream and the acknowledgement call over HTTP or
 * HTTPS. Start checks the settings, registers the handlers through Route, binds the port and then
 * runs the listener on its own thread, while the library's pool runs the handlers. A request
 * passes the Host and login checks first; then its handler validates the input and asks sites for
 * the live state or store for kept rows. users, hosts and port are written before the listener
 * starts and just read afterwards, so they have no lock; stopping and streams change while
 * handlers run and are atomic.
 */
#include "central/WebServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "central/PageAssets.h"
#include "central/WebInput.h"

using nlohmann::json;

namespace {
constexpr size_t BodyMax = 4096;
// An open stream holds one of these threads until it ends, so with StreamsMax at 32 there remain
// 16 for other requests; raise the two together.
constexpr int PoolThreads = 48;
constexpr int StreamWaitMs = 1000;
constexpr int KeepAliveTurns = 15;   // a comment every 15 s keeps proxies from closing a quiet stream
constexpr int CoalesceMs = 100;      // changes of a tenth of a second go as one event
constexpr int64_t AcksLimit = 1000;
constexpr const char* Json = "application/json; charset=utf-8";

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Refuse(httplib::Response& res, int status, const std::string& why)
{
    res.status = status;
    // With replace, bytes that are not UTF-8 go out as the replacement character; the default
    // handler would make dump throw.
    res.set_content(json{{"error", why}}.dump(-1, ' ', false, json::error_handler_t::replace), Json);
}

// A spreadsheet takes a field that begins with = + - or @ as a formula: such a field begins with ' here.
std::string CsvField(const std::string& text)
{
    // The text =1+1 becomes "'=1+1" and a"b becomes "a""b": the apostrophe goes inside the field's
    // quotes, and inner quotes are doubled as CSV needs.
    std::string out = "\"";
    if (!text.empty() && std::string("=+-@").find(text[0]) != std::string::npos)
        out += '\'';
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

json RecordJson(const CentralRecord& r)
{
    return {{"station", r.station}, {"journal", r.journal}, {"id", r.id},       {"time", r.time},
            {"utc_ms", r.utcMs},    {"serial", r.serial},   {"type", r.type},   {"index", r.index},
            {"value", r.value},     {"text", r.text},       {"received_ms", r.receivedMs}};
}
}  // namespace

bool LoopbackAddress(const std::string& address)
{
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Both are held by reference, so they must outlive this server, whose handlers use them until Stop
// returns.
CWebServer::CWebServer(CSites& sites, CCentralStore& store) : sites(sites), store(store) {}

CWebServer::~CWebServer()
{
    Stop();
}

bool CWebServer::Start(const WebConfig& config, std::string& why)
{
    // One of the two files is enough to mean TLS, so a forgotten second one is an error and not a
    // quiet fall back to plain HTTP.
    const bool tls = !config.certFile.empty() || !config.keyFile.empty();
    if (tls && (config.certFile.empty() || config.keyFile.empty())) {
        why = "TLS needs both a certificate and its key";
        return false;
    }
    // The users are loaded before the address is judged, since the test for listening beyond
    // loopback asks users.Empty(). A file with no usable line yields PasswordFile::Empty and is
    // refused here too.
    if (!config.usersFile.empty()) {
        const PasswordFile read = users.Load(config.usersFile);
        if (read != PasswordFile::Read) {
            why = "the users file " + config.usersFile +
                  (read == PasswordFile::Unsafe       ? " may be read by others"
                   : read == PasswordFile::NotRegular ? " is not a plain file"
                                                      : " was not read");
            return false;
        }
    }
    in6_addr any{};
    in_addr any4{};
    if (inet_pton(AF_INET, config.address.c_str(), &any4) != 1 && inet_pton(AF_INET6, config.address.c_str(), &any) != 1) {
        why = "the address to listen on is not a numeric address: " + config.address;
        return false;
    }
    if (!LoopbackAddress(config.address) && (!tls || users.Empty())) {
        why = "listening on " + config.address + " needs TLS and a users file";
        return false;
    }
    if (tls) {
        auto secure = std::make_unique<httplib::SSLServer>(config.certFile.c_str(), config.keyFile.c_str());
        if (!secure->is_valid()) {
            why = "the certificate or its key was not read";
            return false;
        }
        server = std::move(secure);
    } else
        server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(PoolThreads); };
    server->set_payload_max_length(BodyMax);
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);
    Route();
    // Binding happens on the caller's thread before the listener starts, so a taken port is
    // reported through why and Port() is right as soon as Start returns. bind_to_any_port gives
    // the chosen port, bind_to_port just success, which is mapped to the port or -1.
    port = config.port == 0 ? server->bind_to_any_port(config.address) : server->bind_to_port(config.address, config.port)
                                                                            ? config.port
                                                                            : -1;
    if (port <= 0) {
        why = "port " + std::to_string(config.port) + " on " + config.address + " cannot be had";
        return false;
    }
    hosts.clear();
    if (LoopbackAddress(config.address) && users.Empty()) {
        const std::string at = ":" + std::to_string(port);
        const bool v6 = config.address.find(':') != std::string::npos;
        hosts = {(v6 ? "[" + config.address + "]" : config.address) + at, "localhost" + at};
    }
    stopping = false;
    listener = std::thread([this] { server->listen_after_bind(); });
    return true;
}

void CWebServer::Stop()
{
    if (!server)
        return;
    // Must be set before the join, which waits for the pool's running handlers: a stream's
    // provider looks at it on each turn, and an open stream would otherwise hold Stop up.
    stopping = true;
    server->stop();
    if (listener.joinable())
        listener.join();
    server.reset();
}

void CWebServer::Route()
{
    server->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"X-Frame-Options", "DENY"},
                                 {"Referrer-Policy", "no-referrer"},
                                 {"Cache-Control", "no-store"},
                                 {"Content-Security-Policy",
                                  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                  "frame-ancestors 'none'; form-action 'self'"}});
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!hosts.empty() && !hosts.count(req.get_header_value("Host"))) {
            Refuse(res, 403, "unknown host");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Without users Start accepts just a loopback address and fills hosts, so the Host test
        // above has already been made.
        if (users.Empty())
            return httplib::Server::HandlerResponse::Unhandled;
        std::string user;
        if (users.Check(req.get_header_value("Authorization"), user))
            return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("WWW-Authenticate", "Basic realm=\"p2b-central\", charset=\"UTF-8\"");
        Refuse(res, 401, "login needed");
        return httplib::Server::HandlerResponse::Handled;
    });
    // The handler keeps the pointers and not a copy, so body and type must outlive the server.
    const auto asset = [this](const char* path, const char* body, const char* type) {
        server->Get(path, [body, type](const httplib::Request& req, httplib::Response& res) {
            if (!req.params.empty())
                return Refuse(res, 400, "unknown parameter");
            res.set_content(body, type);
        });
    };
    asset("/", PageIndex, "text/html; charset=utf-8");
    asset("/app.js", PageScript, "text/javascript; charset=utf-8");
    asset("/style.css", PageStyle, "text/css; charset=utf-8");

    server->Get("/api/state", [this](const httplib::Request& req, httplib::Response& res) {
        std::map<std::string, std::string> v;
        std::string why;
        uint64_t since = 0, seq = 0;
        if (!TakeParams(req.params, {"since", "seq"}, v, why) || !CountParam(v, "since", UINT64_MAX >> 1, 0, since, why) ||
            !CountParam(v, "seq", UINT64_MAX >> 1, 0, seq, why))
            return Refuse(res, 400, why);
        res.set_content(sites.StateJson(since, seq), Json);
    });

    server->Get("/api/stream", [this](const httplib::Request& req, httplib::Response& res) {
        std::map<std::string, std::string> v;
        std::string why;
        uint64_t since = 0, seq = 0;
        if (!TakeParams(req.params, {"since", "seq"}, v, why) || !CountParam(v, "since", UINT64_MAX >> 1, 0, since, why) ||
            !CountParam(v, "seq", UINT64_MAX >> 1, 0, seq, why))
            return Refuse(res, 400, why);
        // The count is raised first and tested after, so two requests at once cannot both take the
        // last place; the 33rd open stream gives its place back here. An accepted stream gives it
        // back in the last callback below, which the library runs when it is done with the
        // response, however that ended.
        if (++streams > StreamsMax) {
            --streams;
            return Refuse(res, 503, "too many streams");
        }
        struct Position {
            uint64_t revision, record;
            int quiet = 0;
        };
        auto at = std::make_shared<Position>(Position{since, seq});
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, at](size_t, httplib::DataSink& sink) {
                if (stopping)
                    return false;
                // The wait is bounded so that stopping and the quiet count are looked at even when
                // nothing changes. stopping is read again afterwards because Stop may have come
                // meanwhile.
                const uint64_t now = sites.WaitChange(at->revision, StreamWaitMs);
                if (stopping)
                    return false;
                std::string chunk;
                if (now > at->revision) {
                    uint64_t seqNow = 0;
                    // StateJson gets the client's position and writes the new one back, so the
                    // next turn goes on from there. An event is one data line ended by a blank
                    // line, so the JSON must hold no raw line break.
                    chunk = "data: " + sites.StateJson(at->revision, at->record, &at->revision, &seqNow) + "\n\n";
                    at->record = seqNow;
                    at->quiet = 0;
                } else if (++at->quiet >= KeepAliveTurns) {
                    chunk = ": quiet\n\n";
                    at->quiet = 0;
                }
                if (!chunk.empty() && !sink.write(chunk.data(), chunk.size()))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(CoalesceMs));
                return true;
            },
            [this](bool) { --streams; });
    });

    server->Get("/api/panel", [this](const httplib::Request& req, httplib::Response& res) {
        std::map<std::string, std::string> v;
        std::string why, json;
        uint64_t serial = 0;
        // A missing parameter leaves why empty, hence the fixed text below; an empty serial is
        // present but fails as a bad number.
        if (!TakeParams(req.params, {"station", "serial"}, v, why) || !v.count("station") || !v.count("serial") ||
            !CountParam(v, "serial", UINT32_MAX, 0, serial, why))
            return Refuse(res, 400, why.empty() ? "station and serial needed" : why);
        if (!ValidStationName(v["station"]))
            return Refuse(res, 400, "bad station");
        if (!sites.PanelJson(v["station"], static_cast<uint32_t>(serial), json))
            return Refuse(res, 404, "no such panel");
        res.set_content(json, Json);
    });

    const auto history = [this](const httplib::Request& req, httplib::Response& res, bool csv) {
        HistoryQuery q;
        std::string why;
        if (!HistoryParams(req.params, q, why))
            return Refuse(res, 400, why);
        std::vector<CentralRecord> rows;
        if (!store.History(q, rows))
            return Refuse(res, 503, "the store did not answer");
        if (!csv) {
            json list = json::array();
            for (const CentralRecord& r : rows)
                list.push_back(RecordJson(r));
            return res.set_content(list.dump(-1, ' ', false, json::error_handler_t::replace), Json);
        }
        // The first three bytes are the UTF-8 mark by which spreadsheets know the encoding. A hex
        // escape runs on over hex digits, so a first column beginning with a to f would be
        // swallowed; the s of station ends it.
        std::string out = "\xEF\xBB\xBFstation,journal,id,time,serial,type,index,value,text\r\n";
        for (const CentralRecord& r : rows)
            out += CsvField(r.station) + "," + r.journal + "," + std::to_string(r.id) + "," + CsvField(r.time) + "," +
                   std::to_string(r.serial) + "," + std::to_string(r.type) + "," + std::to_string(r.index) + "," +
                   std::to_string(r.value) + "," + CsvField(r.text) + "\r\n";
        res.set_header("Content-Disposition", "attachment; filename=\"history.csv\"");
        res.set_content(out, "text/csv; charset=utf-8");
    };
    server->Get("/api/history", [history](const httplib::Request& req, httplib::Response& res) { history(req, res, false); });
    server->Get("/api/history.csv",
                [history](const httplib::Request& req, httplib::Response& res) { history(req, res, true); });

    server->Get("/api/acks", [this](const httplib::Request& req, httplib::Response& res) {
        std::map<std::string, std::string> v;
        std::string why;
        uint64_t limit = 0;
        if (!TakeParams(req.params, {"station", "limit"}, v, why) ||
            !CountParam(v, "limit", AcksLimit, 100, limit, why))
            return Refuse(res, 400, why);
        if (v.count("station") && !v["station"].empty() && !ValidStationName(v["station"]))
            return Refuse(res, 400, "bad station");
        std::vector<CentralAck> rows;
        if (!store.Acks(v.count("station") ? v["station"] : std::string(), static_cast<int64_t>(limit), rows))
            return Refuse(res, 503, "the store did not answer");
        json list = json::array();
        for (const CentralAck& a : rows)
            list.push_back({{"at_ms", a.atMs},     {"station", a.station}, {"serial", a.serial}, {"element", a.element},
                            {"number", a.number}, {"level", a.level},     {"text", a.text},     {"user", a.user}});
        res.set_content(list.dump(-1, ' ', false, json::error_handler_t::replace), Json);
    });

    server->Post("/api/ack", [this](const httplib::Request& req, httplib::Response& res) {
        // Only the page's own script sends JSON from this origin; a form of another site cannot.
        if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
            return Refuse(res, 415, "JSON expected");
        const std::string origin = req.get_header_value("Origin");
        const std::string host = req.get_header_value("Host");
        // A request without Origin passes; one with it must name this very Host, port included,
        // under either scheme.
        if (!origin.empty() && origin != "http://" + host && origin != "https://" + host)
            return Refuse(res, 403, "another origin");
        if (!req.params.empty())
            return Refuse(res, 400, "unknown parameter");
        AckRequest a;
        std::string why, login;
        if (!ParseAckRequest(req.body, a, why))
            return Refuse(res, 400, why);
        // A login wins over the name in the body, so a logged-in operator cannot acknowledge as
        // someone else; the body's user counts when no users are loaded.
        const std::string user = users.Check(req.get_header_value("Authorization"), login) ? login : a.user;
        if (user.empty())
            return Refuse(res, 400, "who acknowledges?");
        // Tells two failures of Acknowledge apart: if the callback ran and AddAck failed, stored
        // is false and the answer is 503; if it is still true, the answer is 404.
        bool stored = true;
        if (!sites.Acknowledge(a.station, a.element, a.serial, a.number, user, NowMs(),
                               [&](const CentralAck& ack) { return stored = store.AddAck(ack); }))
            return stored ? Refuse(res, 404, "no such call") : Refuse(res, 503, "the store did not take it");
        res.set_content(json{{"acknowledged", true}, {"user", user}}.dump(-1, ' ', false, json::error_handler_t::replace),
                        Json);
    });
}
