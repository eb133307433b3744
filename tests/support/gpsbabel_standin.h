// A gpsbabel stand-in for tests: a small shell script that records its
// argument vector and then behaves as the environment variable
// FV_BABEL_MODE says:
//   "gpx"     copies the file named by FV_BABEL_GPX to the output (the
//             argument after "-F", always the last one);
//   "stderr"  does the same, then writes one line to standard error;
//   "exit3"   writes nothing and exits with status 3;
//   "kill"    copies the GPX, then kills itself with SIGKILL.
// The arguments go NUL-separated to the file named by FV_BABEL_ARGV, the
// program path first.
#pragma once

#include <string>
#include <vector>

namespace fvtest {

// The line the "stderr" mode writes.
inline constexpr const char* kStandInBabelError = "MAGPROTO: No data received from GPS.";

// Writes the script to `path` and makes it executable; false on failure.
bool writeGpsBabelStandIn(const std::string& path);

// The arguments recorded in `argvFile` (empty when there is none).
std::vector<std::string> readRecordedArgv(const std::string& argvFile);

}  // namespace fvtest
