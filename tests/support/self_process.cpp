/*
 * Starts the running executable again with the parent's environment plus the given variables,
 * collects what it writes to standard error through a pipe, then reaps it. A failure to start
 * becomes a test failure and returns the default result, with exit status -1.
 */
#include "tests/support/self_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

SelfProcessResult runSelfWithEnvironment(const std::vector<std::pair<std::string, std::string>> &environment,
                                         const std::string &gtestFilter)
{
    SelfProcessResult result;
    std::vector<std::string> envText;
    for (char **e = environ; *e != nullptr; ++e) {
        envText.emplace_back(*e);
    }
    for (const auto &[name, value] : environment) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char *> envp;
    // Pointers are taken only once envText is complete, since growing it could move the strings.
    for (std::string &text : envText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    char exe[] = "/proc/self/exe";
    std::string filterText = "--gtest_filter=" + gtestFilter;
    char *filter = filterText.data();
    char *argv[] = {exe, filter, nullptr};

    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 2 stays
    // open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never report end of file.
    close(pipeFds[1]);
    if (spawnError != 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawnError);
        return result;
    }
    char buffer[4096];
    // Draining comes before waitpid, because a child blocked on a full pipe would never exit.
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.standardError.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}
