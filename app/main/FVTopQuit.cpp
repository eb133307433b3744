// Quitting: the unsaved-presets question, the clean-up that runs once, and
// the termination signals that run the clean-up without a question.
#include "app/main/FVTop.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "share/FVP/catalog/dbif.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/presets/FVParams.h"
#include "share/platform/discrecorder.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

namespace {

int signalPipe[2] = {-1, -1};

// Only a write: anything more is not safe inside a signal handler.
void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void FVTop::quit() { window_->close(); }

bool FVTop::applicationShouldTerminate() {
    if (quitCleanupDone_) return true;
    if (getGlobalPropInt("PresetReminder") != 0 && params_->Master()->doNotChange("")) return false;
    quitCleanup();
    return true;
}

void FVTop::quitCleanup() {
    if (quitCleanupDone_) return;
    quitCleanupDone_ = true;
    grabDataFields();
    setGlobalPropInt("DatabaseVisible", isDatabaseWindowVisible() ? 1 : 0);
    setGlobalPropInt("MultiCameraVisible", isMultiCameraWindowVisible() ? 1 : 0);
    GPXcleanup();
    removeDiscRecorder();
    discrecorder_finish();
    DbTerm();
    logfmt("%s", "Exiting");
}

void FVTop::installTerminationSignals() {
    if (signalPipe[0] >= 0) return;
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (FVTop *top = FVTop::getInstance()) top->quitCleanup();
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
