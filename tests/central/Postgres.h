#pragma once
// A PostgreSQL server of the test's own: initdb and pg_ctl in a temporary
// folder, listening on a free port of 127.0.0.1 only. PostgreSQL refuses to
// run as root: a test run by root runs it as the user nobody (setpriv).
#include <string>

class TestPostgres {
public:
    ~TestPostgres();
    bool Start();
    void Stop();
    // A libpq connection string to a database of its own, made on the first call for each name.
    std::string Database(const std::string& name);
    std::string Log() const;

private:
    bool Run(const std::string& command) const;

    std::string folder;
    int port = 0;
    bool running = false;
};
