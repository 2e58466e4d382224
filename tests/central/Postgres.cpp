/*
 * Runs a throwaway PostgreSQL server in a temporary folder by way of initdb and pg_ctl. Start has
 * to succeed before Database can create a database and give its connection string; the destructor
 * stops the server before it removes the folder under it.
 */
#include "Postgres.h"

#include <cstdlib>
#include <filesystem>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include "Broker.h"
#include "Polling.h"

namespace {
constexpr unsigned StartMs = 30000;

// The command as the user that runs the server.
std::string AsServer(const std::string& command)
{
    // PostgreSQL's server programs refuse to run as root, so a test run as root hands them to
    // nobody.
    return geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " + command : command;
}
}  // namespace

TestPostgres::~TestPostgres()
{
    Stop();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::remove_all(folder, error);
}

bool TestPostgres::Run(const std::string& command) const
{
    return std::system(AsServer(command + " >>" + folder + "/pg.out 2>&1").c_str()) == 0;
}

bool TestPostgres::Start()
{
    char pattern[] = "/tmp/p2b_pg_XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    folder = pattern;
    // mkdtemp makes the folder open to its owner alone, so nobody must own it before initdb can
    // write there.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            return false;
    }
    const std::string bin = P2B_PG_BIN;
    if (!Run(bin + "/initdb -D " + folder + "/data -A trust -U p2b -E UTF8 --no-locale --no-sync"))
        return false;
    port = FreePort();
    // -w returns once the server takes connections or 30 s have passed. The settings that are off
    // give up crash safety for speed, as the data goes with the folder.
    running = Run(bin + "/pg_ctl -D " + folder + "/data -w -t 30 -l " + folder + "/server.log -o \"-p " +
                  std::to_string(port) + " -k " + folder +
                  " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off\" start");
    return running;
}

void TestPostgres::Stop()
{
    if (running)
        Run(std::string(P2B_PG_BIN) + "/pg_ctl -D " + folder + "/data -m immediate -w stop");
    running = false;
}

std::string TestPostgres::Database(const std::string& name)
{
    const std::string base = "host=127.0.0.1 port=" + std::to_string(port) + " user=p2b dbname=";
    // CREATE DATABASE needs a connection to a database that already exists. The name goes in
    // unquoted, so it must be a plain lower-case identifier such as central.
    PGconn* db = PQconnectdb((base + "postgres").c_str());
    const bool made = PQstatus(db) == CONNECTION_OK;
    if (made)
        PQclear(PQexec(db, ("CREATE DATABASE " + name).c_str()));
    PQfinish(db);
    return made ? base + name : std::string();
}

std::string TestPostgres::Log() const
{
    return ReadWhole(folder + "/server.log") + ReadWhole(folder + "/pg.out");
}
