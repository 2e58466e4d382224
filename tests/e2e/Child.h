#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// A program run by a test: its own additions to the environment, standard
// input from /dev/null, standard output and error into one file. Killed and
// reaped by the destructor if it is still running.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // environment: "NAME=value" entries that replace or add to the test's own.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
               const std::string& outputFile);
    bool Running() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    void Signal(int signal) const;
    // Waits up to timeoutMs for the end; false if it is still running.
    bool WaitForExit(unsigned timeoutMs);
    // The wait status of a child that has ended.
    int Status() const { return status; }

private:
    pid_t pid = -1;
    int status = 0;
};
