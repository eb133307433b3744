/*
 * Starts programs with posix_spawn and blocks in waitpid until they end; runProgram chains the
 * two, passing a failed start on as -1.
 */
#include "bench/bench_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace bench {

pid_t startProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which outlive the call; `argv` must name at
    // least the program.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

bool waitProgram(pid_t pid) {
    // waitpid would take -1 as any child.
    if (pid < 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait, which is then resumed.
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runProgram(const std::vector<std::string>& argv) { return waitProgram(startProgram(argv)); }

std::string findProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        // The first match in PATH order wins.
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace bench
