// The menu bar: every command calls its FVTop operation.
#include "app/main/FVTop.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

void FVTop::buildMenus() {
    QMenuBar *bar = window_->menuBar();
    // Ties a menu title to an FVTop method without arguments. The title doubles as the object
    // name, so rewording an entry also changes the name by which findChild would find its action.
    // Without a key sequence no shortcut is set.
    auto add = [this](QMenu *menu, const QString &title, void (FVTop::*act)(), QKeySequence keys = {}) {
        QAction *action = menu->addAction(title);
        if (!keys.isEmpty()) action->setShortcut(keys);
        action->setObjectName(title);
        connect(action, &QAction::triggered, this, [this, act] { (this->*act)(); });
        return action;
    };

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("Burn Folders..."), &FVTop::burn);
    file->addSeparator();
    // A standard key stands for the platform's own binding. Where the platform has none, the
    // sequence is empty and add leaves the entry without a shortcut.
    QAction *quitAction = add(file, QStringLiteral("Quit"), &FVTop::quit, QKeySequence::Quit);
    // Gives the entry its role explicitly, so on macOS Qt moves it to the application menu without
    // having to judge by its text.
    quitAction->setMenuRole(QAction::QuitRole);

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    add(edit, QStringLiteral("Preferences..."), &FVTop::showPreferencePanel, QKeySequence::Preferences);

    QMenu *ingest = bar->addMenu(QStringLiteral("&Ingest"));
    add(ingest, QStringLiteral("Start"), &FVTop::start);
    add(ingest, QStringLiteral("Choose Images..."), &FVTop::choose);
    add(ingest, QStringLiteral("Cards..."), &FVTop::actionShowCards);
    add(ingest, QStringLiteral("Eject Card"), &FVTop::eject);
    ingest->addSeparator();
    add(ingest, QStringLiteral("GPS..."), &FVTop::showGPSInput);

    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    add(tools, QStringLiteral("Catalog"), &FVTop::viewIngestions);
    add(tools, QStringLiteral("Verify and Repair Catalog..."), &FVTop::showDBVerifyRepair);
    add(tools, QStringLiteral("Examine..."), &FVTop::showExamine);
    add(tools, QStringLiteral("Macro Lab"), &FVTop::showMacroLab);
    add(tools, QStringLiteral("Multi-Camera"), &FVTop::showMultiCamera);
    // Built by hand because launchViewer takes an argument and so does not fit the pointer type
    // that add accepts. The object name is set here to match the other entries.
    QAction *viewer = tools->addAction(QStringLiteral("Launch Viewer"));
    viewer->setObjectName(QStringLiteral("Launch Viewer"));
    connect(viewer, &QAction::triggered, this, [this] { launchViewer(nullptr); });
    tools->addSeparator();
    add(tools, QStringLiteral("View Log"), &FVTop::viewLog);
    add(tools, QStringLiteral("Clear Log..."), &FVTop::deleteLog);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("Ferrovale Web Site"), &FVTop::gotoWebSite);
    add(help, QStringLiteral("Check for Update..."), &FVTop::checkForUpdate);
}
