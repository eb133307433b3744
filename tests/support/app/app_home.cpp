/*
 * Gives a test a private home and an application that starts with no earlier state. The
 * constructor saves the environment, redirects it and only then resets the process-wide parts; the
 * destructor resets them again and puts the environment back. In between, setDefault stores
 * settings, and make or start builds the window, start adding the launch sequence to what make
 * does.
 */
#include "tests/support/app/app_home.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdlib>

#include "app/main/FVTop.h"
#include "app/main/QtShellHost.h"
#include "app/main/UpdateCheck.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/platform/userdefaults.h"
#include "share/platform/xdgfolders.h"
#include "share/shell/shell.h"
#include "share/util/ec.h"
#include "share/util/logfmt.h"
#include "share/util/proper.h"

namespace {

// Sets `had` so that an unset variable can be told from one set to an empty string; both return
// "".
std::string envOr(const char *name, bool &had) {
    const char *value = std::getenv(name);
    had = value != nullptr;
    return value != nullptr ? value : "";
}

}  // namespace

AppHome::AppHome() {
    bool hadHome = false;
    savedHome_ = envOr("HOME", hadHome);
    savedConfig_ = envOr("XDG_CONFIG_HOME", hadConfig_);
    savedData_ = envOr("XDG_DATA_HOME", hadData_);
    setenv("HOME", home_.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    // Closing the main window must not end the test program's event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    // A start-up's update check never leaves the machine: the loopback
    // discard port refuses at once. Tests of the check point it elsewhere.
    updateEndpoint() = {"http://127.0.0.1:9/Ferrovale/update_check.php", 700};
    // Runs after the environment changes, so the settings file is looked up under the temporary
    // HOME.
    resetProcessState();
}

AppHome::~AppHome() {
    resetProcessState();
    setenv("HOME", savedHome_.c_str(), 1);
    if (hadConfig_) setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    if (hadData_) setenv("XDG_DATA_HOME", savedData_.c_str(), 1);
    // resetProcessState opened the settings while HOME was still the temporary folder, so they are
    // opened once more from the restored environment.
    reopenProcessUserDefaults(userDefaultsPath());
}

void AppHome::resetProcessState() const {
    shell_reset_for_tests();
    DbResetForTests();
    logfmt_reset_for_tests();
    GPXresetForTests();
    PropReset();
    ec_reset_for_tests();
    reopenProcessUserDefaults(userDefaultsPath());
}

std::string AppHome::logText() const { return TempFolder::read(logPath()); }

void AppHome::setDefault(const std::string &key, const std::string &value) const {
    processUserDefaults().set(key, value);
}

std::unique_ptr<FVTop> AppHome::make() const {
    auto top = std::make_unique<FVTop>();
    shell_set_host(top->shellHost());
    top->window()->show();
    return top;
}

std::unique_ptr<FVTop> AppHome::start() const {
    auto top = make();
    top->applicationDidFinishLaunching();
    QApplication::processEvents();
    return top;
}
