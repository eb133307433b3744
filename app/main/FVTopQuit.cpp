// Quitting: the unsaved-presets question, the clean-up that runs once, and
// the termination signals that end the program without a question.
#include "app/main/FVTop.h"

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "share/FVP/catalog/dbif.h"
#include "share/FVP/gps/gpxtag.h"
#include "app/ingest/CardStatusController.h"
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
    commitCatalogEdit();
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
        if (FVTop *top = FVTop::getInstance())
            top->endWithoutQuestion();
        else
            QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Sent with SIGTERM to the processes of a session that ends.
    sigaction(SIGHUP, &action, nullptr);
}

bool FVTop::ingestionWindowOpen() { return CardStatusController::getWindow() != nullptr; }

void FVTop::endWithoutQuestion() {
    // Nothing is cleaned up here: the signal may come inside the
    // card-status window's loop while its workers still use the catalog and
    // the GPS data. Ending every loop makes that window stop its workers as
    // Stop does and record the run's result; the ingestion then finishes
    // its own report, and only when the main loop has returned does the
    // clean-up close the catalog. Dialogs opened meanwhile return at once.
    QCoreApplication::exit(0);
}

void FVTop::closeOtherWindows() {
    for (QWidget *other : QApplication::topLevelWidgets())
        if (other != window_.get() && other->isVisible()) other->close();
}

void FVTop::closeAllWindows() {
    closeOtherWindows();
    window_->close();
    // Windows that delete themselves on closing go now, not at the next
    // turn of a loop that no longer runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
