// What the window benchmarks share: offscreen windows with a home of their
// own, and each case in a child process, so that peak memories do not mix.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "tests/support/temp_folder.h"

namespace bench {

// Windows offscreen, times in UTC, settings and data under `home`.
inline void windowsOffscreenIn(const TempFolder &home) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
}

// Runs `body` in a child process; true when it returned 0.
inline bool runInChild(const std::function<int()> &body) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench
