// FerrovalePro: the application's entry.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <clocale>
#include <cstdio>

#include "app/main/FVTop.h"
#include "app/main/QtShellHost.h"
#include "app/main/SingleInstanceLock.h"
#include "app/ui/UiServices.h"
#include "share/platform/httpget.h"
#include "share/shell/shell.h"

int main(int argc, char **argv) {
    httpget_init();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("FerrovalePro"));
    QApplication::setDesktopFileName(QStringLiteral("ferrovalepro"));
    // QApplication's constructor takes the locale from the environment on Unix, so this has to
    // follow it. Otherwise C number parsing and printing could expect a decimal comma.
    setlocale(LC_NUMERIC, "C");

    SingleInstanceLock lock;
    if (!lock.acquire()) {
        std::fprintf(stderr, "FerrovalePro is already running.\n");
        UiServices::instance().alert(nullptr, {AlertRequest::Kind::Warning, QStringLiteral("FerrovalePro is already running."),
                                               QString::fromStdString(lock.path()), {"OK"}});
        return 1;
    }

    FVTop top;
    shell_set_host(top.shellHost());
    FVTop::installTerminationSignals();
    top.window()->show();
    // A zero timer fires only once app.exec() runs the event loop, so launching finishes with the
    // window already shown and events flowing.
    QTimer::singleShot(0, &top, [&top] { top.applicationDidFinishLaunching(); });
    const int status = app.exec();
    top.quitCleanup();
    top.closeAllWindows();
    // The host came from top, which is destroyed when main returns, so the shell must let go of it
    // first.
    shell_set_host(nullptr);
    httpget_finish();
    return status;
}
