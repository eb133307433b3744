// What every tool-window test stands on: a temporary folder that holds the
// user defaults and the log, a headless shell host, scripted dialogs, and a
// fixed time zone.
#pragma once

#include <QApplication>
#include <QtTest/QTest>

#include <cstdlib>
#include <ostream>
#include <string>

#include "share/platform/userdefaults.h"
#include "share/util/logfmt.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"

// Failure messages show texts, not their UTF-16 units.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

class ToolWindowEnv {
public:
    explicit ToolWindowEnv(const char *zone = "America/New_York") {
        setenv("TZ", zone, 1);
        tzset();
        temp.makeFolder("config");
        reopenProcessUserDefaults(temp.file("config/defaults.conf"));
        logfmt_reset_for_tests();
        logfmt_setpath(logPath().c_str());
        logfmt_enable(true);
    }
    ~ToolWindowEnv() {
        logfmt_reset_for_tests();
        reopenProcessUserDefaults(temp.file("config/unused.conf"));
    }
    ToolWindowEnv(const ToolWindowEnv &) = delete;
    ToolWindowEnv &operator=(const ToolWindowEnv &) = delete;

    std::string logPath() const { return temp.file("fv_log.txt"); }
    std::string logText() const { return TempFolder::read(logPath()); }

    TempFolder temp;
    FakeShellHost host;
    ScriptedUi ui;
};

// Lets queued events (repaints, deferred deletes) run.
inline void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}
