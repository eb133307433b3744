// The catalog and tool windows.
#include "app/main/FVTop.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>

#include "app/tools/ClientProjectController.h"
#include "app/tools/DBVerifyRepairController.h"
#include "app/tools/DatabaseController.h"
#include "app/tools/ExamineController.h"
#include "app/tools/MacroLabController.h"
#include "app/tools/MultiCameraController.h"
#include "app/tools/ReIngestTarget.h"
#include "app/ui/UiServices.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"

namespace {

constexpr const char *kShowCards = "[show cards]";

// One of each for the life of the program, made on first use; the main
// window owns them, so they go when it goes.
QPointer<DatabaseController> gDatabase;
QPointer<MacroLabController> gMacroLab;
QPointer<MultiCameraController> gMultiCamera;
// Full path of the file last picked in showExamine, whose folder the next chooser starts in. Empty
// until a first pick, and forgotten when the program ends.
QString gLastExamined;

// Re-Ingest of the multi-camera window starts an ingestion of the main window.
class MainWindowReIngest : public ReIngestTarget {
public:
    void setFileArray(std::vector<std::string> files) override {
        if (FVTop *top = FVTop::getInstance()) top->setFileArray(std::move(files));
    }
    // The pointer handed on belongs to the caller's string, so it holds only for the length of
    // this call.
    void ingest(bool forCards, const std::string &folder) override {
        if (FVTop *top = FVTop::getInstance()) top->ingest(forCards, folder.c_str());
    }
};

// Static because showMultiCamera gives its address to the window, which may use it long after that
// call has returned.
MainWindowReIngest gReIngest;

}  // namespace

// The window is shown first and then switched to the table. A null table or param is passed on as
// an empty string.
void FVTop::showDataPanel(const char *table, const char *param) {
    grabDataFields();
    // A QPointer turns null when its window is destroyed, so this test covers both the first use
    // and a window already gone.
    if (!gDatabase) gDatabase = new DatabaseController(window());
    gDatabase->showWindow();
    gDatabase->selectTable(QString::fromUtf8(table != nullptr ? table : ""),
                           QString::fromUtf8(param != nullptr ? param : ""));
}

void FVTop::viewIngestions() { showDataPanel("Ingestions", nullptr); }

void FVTop::showMacroLab() {
    // With Alt (the Option key) held the command does nothing.
    if (UiServices::instance().keyboardModifiers() & Qt::AltModifier) return;
    grabDataFields();
    if (!gMacroLab) gMacroLab = new MacroLabController(window());
    gMacroLab->showWindow();
    // Done on every call, so a window that already exists is also given the current Master.
    gMacroLab->showPresets(params_->Master());
}

void FVTop::showMultiCamera() {
    grabDataFields();
    if (!gMultiCamera) {
        gMultiCamera = new MultiCameraController(window());
        // Needed only once per window, unlike the folder below, which is set again at each opening
        // to follow the latest ingestion.
        gMultiCamera->setReIngestTarget(&gReIngest);
    }
    // The folder chooser starts where the last ingestion put its images.
    const std::string primary = lastPrimaryFolder();
    gMultiCamera->setDir(primary.empty() ? QStringLiteral("/") : QString::fromStdString(primary));
    gMultiCamera->showWindow();
}

void FVTop::showDBVerifyRepair() {
    // The local variable hides the method of the same name from its own initializer on, hence
    // this->window() for the parent.
    DBVerifyRepairController window(this->window());
    window.run();
    // A repair may add or remove the rows the popups show.
    refillCatalogPopups();
}

// Cancelling the chooser returns before gLastExamined is touched, so the next call starts in the
// same folder as this one.
void FVTop::showExamine() {
    grabDataFields();
    PickRequest request;
    request.prompt = QStringLiteral("Choose file");
    request.message = QStringLiteral("Choose image file to be examined.");
    request.canCreateFolders = false;
    if (!gLastExamined.isEmpty()) request.startFolder = QFileInfo(gLastExamined).absolutePath();
    const QStringList chosen = UiServices::instance().pickFiles(window(), request);
    if (chosen.isEmpty()) return;
    gLastExamined = chosen.front();
    ExamineController::openWindow(gLastExamined);
}

// Serves two modes: when project equals kShowCards, clientOrCard is a card and only the card name
// is stored; otherwise client and project are. The manager's final choice goes into the Master
// before the matching menu is refilled, so the refill finds the new names there. Without a Master
// nothing is stored, but the menu is still refilled.
void FVTop::showClient(const std::string &clientOrCard, const std::string &project) {
    ClientProjectController manager(clientOrCard, project, window());
    manager.run();
    FVPreset *master = params_->Master();
    if (project == kShowCards) {
        if (master != nullptr) master->PropPutStr("LastDB_Card", 0, manager.getClientOrCard().c_str());
        populateCardMenu();
    } else {
        if (master != nullptr) {
            master->PropPutStr("LastDB_Client", 0, manager.getClientOrCard().c_str());
            master->PropPutStr("LastDB_Project", 0, manager.getProject().c_str());
        }
        populateClientMenu();
    }
}

// A window never opened counts as not visible. quitCleanup stores this answer, and the next
// start-up hands it to reopenToolWindows.
bool FVTop::isDatabaseWindowVisible() const { return gDatabase && gDatabase->isVisible(); }

bool FVTop::isMultiCameraWindowVisible() const { return gMultiCamera && gMultiCamera->isVisible(); }

void FVTop::refreshCatalogWindow() {
    if (gDatabase) gDatabase->setupTableView();
}

// quitCleanup calls this before DbTerm, while the catalog is still open to take the edit.
void FVTop::commitCatalogEdit() {
    if (gDatabase) gDatabase->commitOpenEdit();
}

void FVTop::refreshCatalogIngestions() {
    if (gDatabase) gDatabase->refreshIngestions();
}

// The catalog window comes back on "Ingestions", whichever table it showed at the last quit.
void FVTop::reopenToolWindows(bool databaseVisible, bool multiCameraVisible) {
    if (databaseVisible) showDataPanel("Ingestions", nullptr);
    if (multiCameraVisible) showMultiCamera();
}
