// Menu commands: preferences, the log, the web site, the viewer.
#include "app/main/FVTop.h"

#include <QMainWindow>

#include <unistd.h>

#include <cstdlib>

#include "app/ingest/ViewerLauncher.h"
#include "app/main/PreferencesGlobalController.h"
#include "app/main/StartupSteps.h"
#include "app/ui/UiServices.h"
#include "share/shell/shell.h"
#include "fv_build_settings.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/util/childproc.h"
#include "share/util/logfmt.h"

namespace {

// Opens `target` with the desktop's handler for it, without waiting.
bool openWithDesktop(const std::string &target) {
    const std::string opener = findOnPath("xdg-open", std::getenv("PATH"));
    if (opener.find('/') == std::string::npos) return false;  // none on PATH
    std::string error;
    // True means only that the child was started, not that the handler could show the target.
    return fv::startDetachedChild({opener, target}, &error);
}

}  // namespace

void FVTop::showPreferencePanel() {
    // The setting is read before and after the dialog, so the log is touched only when the user
    // really changed it.
    const bool logWasOn = getGlobalPropInt("LogV3") != 0;
    // Values typed in the main window are stored before the dialog runs.
    grabDataFields();
    {
        PreferencesGlobalController preferences(window());
        preferences.run();
    }
    const bool logIsOn = getGlobalPropInt("LogV3") != 0;
    if (logIsOn == logWasOn) return;
    if (logIsOn) {
        // The two branches mirror each other: logging is enabled before the "on" line and disabled
        // after the "off" line, so both lines are written while logging is on.
        logfmt_enable(true);
        logfmt("%s", "Logging now on.");
    } else {
        logfmt("%s", "Logging now off.");
        logfmt_enable(false);
    }
}

void FVTop::viewLog() {
    // The alert follows when no opener is on PATH or the child could not be started; it shows the
    // log's path so that the user can open the file by hand.
    if (openWithDesktop(logPath_)) return;
    UiServices::instance().alert(window(), {AlertRequest::Kind::Warning,
                                            QStringLiteral("Can't launch text editor to view file."),
                                            QString::fromStdString(logPath_), {"OK"}});
}

void FVTop::deleteLog() {
    const AlertRequest request{AlertRequest::Kind::Warning, QStringLiteral("Clear log file?"), {}, {"Clear", "Keep"}};
    // A result other than 1 leaves the log untouched.
    if (UiServices::instance().alert(window(), request) != 1) return;
    // The log is closed before the file is removed, since a file still open would go on taking
    // lines after its name is gone. Setting the path again lets the next line start a new file.
    logfmt_close();
    unlink(logPath_.c_str());
    logfmt_setpath(logPath_.c_str());
    logfmt("%s", "Cleared by user");
}

void FVTop::gotoWebSite() { openWithDesktop(FV_WEB_PAGE); }

void FVTop::launchViewer(const char *folder) { ViewerLauncher::shared().launch(params_->Master()->propSet(), folder); }
