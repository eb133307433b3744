#pragma once

// Runs the current test executable again as a child process, for behaviour
// that only shows when a process ends (exit handlers). The child sees the
// extra environment variables; a static initialiser in the test file looks
// for them, plays its scenario and exits before any test runs.

#include <string>
#include <utility>
#include <vector>

struct SelfProcessResult {
    int exitStatus = -1;  // the child's exit status, -1 when it did not exit normally
    std::string standardError;
};

// `gtestFilter` chooses the tests the child runs ("-*": none, for scenarios
// played by a static initialiser).
SelfProcessResult runSelfWithEnvironment(const std::vector<std::pair<std::string, std::string>> &environment,
                                         const std::string &gtestFilter = "-*");
