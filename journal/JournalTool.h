#pragma once
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

// p2b-journal: the journal's records (with --acks its acknowledgements),
// oldest first, to out; what went wrong to err. With --follow it goes on printing new records until stop is set. The
// exit status: 0 done, 1 no journal to read, 2 a wrong command line.
int RunJournalTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   const std::atomic<bool>& stop);
