// Results-view speed: how long text written through the shell services takes
// to reach the main window's results view.
//   1. a 10,000-line job log in one writeLog on the main thread (goal < 0.2 s)
//   2. 10,000 one-line writeLog calls from a worker thread, until the last
//      line is in the view (goal < 0.5 s)
// Runs offscreen with a home of its own; prints the times and exits 1 when a
// goal is missed.
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <stdlib.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

#include "app/main/FVTop.h"
#include "app/main/QtShellHost.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

namespace {

constexpr int kLines = 10000;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string jobLogLine(int i) {
    char line[160];
    std::snprintf(line, sizeof line, "Copied /media/CARD/DCIM/100CANON/IMG_%04d.CR2 to 2024/05/2024-05-17/IMG%06d.CR2\n",
                  i % 10000, i);
    return line;
}

// Lines the view holds (its paragraphs hold several lines each).
int linesIn(const QPlainTextEdit *view) { return static_cast<int>(view->toPlainText().count(u'\n')); }

}  // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char home[] = "/tmp/fvbench.XXXXXX";
    if (mkdtemp(home) == nullptr) return 2;
    setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    QApplication app(argc, argv);
    setlocale(LC_NUMERIC, "C");
    logfmt_enable(false);  // the view is measured, not the disk

    FVTop top;
    shell_set_host(top.shellHost());
    top.window()->show();
    QApplication::processEvents();
    QPlainTextEdit *view = top.widgets().textView;

    std::string jobLog;
    for (int i = 0; i < kLines; ++i) jobLog += jobLogLine(i);
    writeLog(nullptr);
    auto start = std::chrono::steady_clock::now();
    writeLog(jobLog.c_str());
    QApplication::processEvents();
    const double oneWrite = secondsSince(start);
    const int linesShown = linesIn(view);

    writeLog(nullptr);
    start = std::chrono::steady_clock::now();
    std::thread worker([] {
        for (int i = 0; i < kLines; ++i) writeLog(jobLogLine(i).c_str());
    });
    while (linesIn(view) < kLines && secondsSince(start) < 30) QApplication::processEvents();
    worker.join();
    QApplication::processEvents();
    const double workerWrites = secondsSince(start);
    const int workerLinesShown = linesIn(view);

    std::printf("10,000-line job log in one writeLog: %.3f s (%d lines shown; goal < 0.2 s)\n", oneWrite, linesShown);
    std::printf("10,000 one-line writes from a worker: %.3f s (%d lines shown; goal < 0.5 s)\n", workerWrites,
                workerLinesShown);
    shell_set_host(nullptr);
    const std::string cleanup = std::string("rm -rf ") + home;
    [[maybe_unused]] const int removed = std::system(cleanup.c_str());
    const bool met = oneWrite < 0.2 && workerWrites < 0.5 && linesShown == kLines && workerLinesShown == kLines;
    return met ? 0 : 1;
}
