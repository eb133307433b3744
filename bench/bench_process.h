// Starting programs for the benchmark without any polling delay, so the
// times measured are the programs' own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// Starts argv[0] (no PATH search) with the given arguments; -1 on failure.
pid_t startProgram(const std::vector<std::string>& argv);
// Waits for a started program; true when it exited with status 0.
bool waitProgram(pid_t pid);
// Both of the above.
bool runProgram(const std::vector<std::string>& argv);
// The path of a program found on PATH; empty when there is none.
std::string findProgram(const std::string& name);

}  // namespace bench
