// Start-up: the fixed order of steps after the window is shown, and the
// main window's set-up. A failing step shows its alert and start-up goes on.
#include "app/main/FVTop.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/main/NumberOnly.h"
#include "app/main/StartupSteps.h"
#include "app/ui/UiServices.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/ingest/ingestion_shell.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/platform/userdefaults.h"
#include "share/platform/xdgfolders.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"
#include "share/util/proper.h"
#include "share/util/strutil.h"
#include "share/util/version.h"

#ifndef FV_SUPPORT_EMAIL
#define FV_SUPPORT_EMAIL "support@example.org"
#endif

namespace {

constexpr const char *kTemplateName = "Ferrovale-IPTC.3.4.xmp";

void alertWith(const QString &message, const QString &informative = {}) {
    UiServices::instance().alert(FVTop::getWindow(), {AlertRequest::Kind::Warning, message, informative, {"OK"}});
}

// The catalog's path and SQLite's reason when it could not be opened.
std::string catalogFailure() {
    std::string path, reason;
    if (!DbInitFailure(&path, &reason)) return {};
    return path + "\nSQLite3 Error: " + reason;
}

// An open catalog without clients gets its default client, project and card.
void addDefaultEntities() {
    if (!DbInstallAddDefaultEntities()) alertWith(QStringLiteral("Can't install default entities."));
}

std::optional<std::time_t> modifiedTime(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mtime;
}

}  // namespace

void FVTop::applicationDidFinishLaunching() {
    if (launched_) return;
    launched_ = true;

    // 1. Results view: blue, the system font at 10 points.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(10);
    font.setBold(false);
    w_.textView->setFont(font);
    QPalette palette = w_.textView->palette();
    palette.setColor(QPalette::Text, Qt::blue);
    w_.textView->setPalette(palette);

    // 2. Application Support and the Adobe folders under it. Missing XDG
    // base folders are made (with their parents) before anything uses them.
    const std::string appSupport = applicationSupportFolder();
    if (makeFolders(appSupport, 0700)) {
        templateFolder_ = appSupport + "/Adobe/XMP/Metadata Templates";
        crSettingsFolder_ = appSupport + "/Adobe/CameraRaw/Settings";
        lrPresetsFolder_ = appSupport + "/Adobe/Lightroom/Develop Presets";
    }

    // 3. Property store under Preferences; the settings file is read first.
    const std::string preferences = preferencesFolder();
    {
        UserDefaults probe;
        std::string message;
        if (!probe.open(userDefaultsPath(), &message)) {
            alertWith(QString::fromStdString(message),
                      QStringLiteral("Default settings are used; the file is left as it is."));
        } else if (!message.empty()) {
            alertWith(QString::fromStdString(message), QStringLiteral("The settings that can be read are used."));
        }
    }
    if (!makeFolders(preferences, 0700) || !PropInit((preferences + "/FerrovalePro").c_str())) {
        alertWith(QStringLiteral("PropInit failed"), QString::fromStdString(preferences + "/FerrovalePro"));
    }

    // 4. Support folder, private to the user.
    supportFolder_ = supportFolder();
    {
        std::string message;
        if (!makeSupportFolder(&message)) alertWith(QStringLiteral("Can't create:"), QString::fromStdString(supportFolder_));
    }

    // 5. Catalog.
    const std::string catalog = supportFolder_ + "/fv_main.sqlite3";
    const bool catalogOpen = DbInit(catalog.c_str());
    if (!catalogOpen) {
        alertWith(QStringLiteral("Can't initialize database."), QString::fromStdString(utf8OrLatin1(catalogFailure())));
    } else {
        addDefaultEntities();
    }

    // 6. Log.
    openLog();

    // 7. Starting number.
    w_.startingNumber->setValidator(new NumberOnly(w_.startingNumber));
    w_.startingNumber->setText(QString::fromUtf8(params_->getStartingNumber()));

    // 8. Version line.
    writeLog(nullptr);
    writeLogFmt("FerrovalePro Version %s\n", getFVVersion());

    // 9. Catalog repair (a catalog that could not be opened was alerted
    // already; the log, opened since, keeps why).
    if (catalogOpen)
        reportRepair();
    else
        writeLog(("\nERROR: Can't initialize database.\n" + catalogFailure() + "\n").c_str());

    // 10. Disclaimer, never logged.
    writeDisclaimer();

    // 11. Update check when due.
    startupUpdateCheck();
    writeLog("\n");

    // The disc recorder behind every burn.
    installDiscRecorder();

    // 12. IPTC template; 13. outside programs.
    installTemplate();
    const char *path = std::getenv("PATH");
    GPXsetpathGPSBabel(findOnPath("gpsbabel", path).c_str());
    GPXsetpathExifTool(findOnPath("exiftool", path).c_str());

    // 14. Catalog and develop-defaults popups.
    populateClientAndCard();
    populateTemplateMenu(false);

    // 15. Notes.
    char notes[2000] = "";
    getGlobalPropStr("IngestionNotes", notes, sizeof notes);
    if (notes[0] != '\0') w_.ingestionNotes->setText(QString::fromStdString(utf8OrLatin1(notes, std::strlen(notes))));

    // 16. Start button, default client, project and card, keyword outline.
    setIndicators();

    // 17. Cards, without offering to ingest.
    processDevicesAndAlert(false);

    // 18. Tool windows left open at the last quit.
    reopenToolWindows(getGlobalPropBool("DatabaseVisible", false), getGlobalPropBool("MultiCameraVisible", false));

    // 19. Window.
    setupWindowTitle();
    setupWindow();

    // 20. Results from the top; nothing modified yet.
    w_.textView->verticalScrollBar()->setValue(0);
    for (Indicator indicator : {Indicator::Master, Indicator::Destination, Indicator::File, Indicator::Meta,
                                Indicator::Keyword})
        markAsModified(indicator, false);

    // 21. Preset warning.
    countDownIncompatibilityWarning();
}

bool FVTop::reopenCatalog() {
    // A catalog still held says so where it was needed (DbUnavailableText).
    if (!DbReopen()) return false;
    addDefaultEntities();
    reportRepair();
    refillCatalogPopups();
    refreshCatalogWindow();
    return true;
}

void FVTop::refillCatalogPopups() {
    // Filling the popups stores the names they select in the Master, as at
    // start-up; that is no change of the user's, so the Master's mark stays
    // as it was.
    const bool masterModified = params_->Master()->isDirty();
    populateClientAndCard();
    if (!masterModified) markAsModified(Indicator::Master, false);
}

void FVTop::openLog() {
    logPath_ = supportFolder_ + "/fv_log.txt";
    struct stat info {};
    if (stat(logPath_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && logWantsClearing(info.st_size)) {
        const AlertRequest request{AlertRequest::Kind::Warning, QStringLiteral("Clear log file?"),
                                   QStringLiteral("(It's over 2MB.)"), {"Clear", "Keep"}};
        if (UiServices::instance().alert(window_.get(), request) == 1) unlink(logPath_.c_str());
    }
    logfmt_enable(getGlobalPropInt("LogV3") != 0);
    logfmt_setpath(logPath_.c_str());
}

void FVTop::reportRepair() {
    char *report = nullptr;
    bool repaired = false;
    const bool ok = DBRepair(&report, &repaired);
    if (!ok || repaired) {
        writeLog("\nDatabase repair message(s):\n");
        if (report != nullptr) writeLog(report);
        const QString message = ok ? QStringLiteral("Database inconsistencies were repaired with no data loss.")
                                   : QStringLiteral("Error occured trying to repair database inconsistencies. "
                                                    "No repairs or other changes were made.");
        alertWith(message, QStringLiteral("Please send e-mail to %1 so that this behavior can be tracked.")
                               .arg(QStringLiteral(FV_SUPPORT_EMAIL)));
    }
    std::free(report);
}

void FVTop::writeDisclaimer() {
    logfmt_enable(false);
    writeLog(disclaimerText().c_str());
    logfmt_enable(getGlobalPropInt("LogV3") != 0);
}

void FVTop::installTemplate() {
    const std::string resource = resourcePath(kTemplateName, FV_DATA_DIR, FV_SOURCE_RESOURCES);
    if (resource.empty() || templateFolder_.empty()) return;
    mkpath(templateFolder_.c_str(), true);
    const std::string target = templateFolder_ + "/" + kTemplateName;
    if (!templateNeedsInstall(modifiedTime(target))) return;
    writeLog("Installing new Ferrovale-IPTC.3.4 template.\n");
    safe_copy_file(resource.c_str(), target.c_str(), false, false, false);
}

void FVTop::countDownIncompatibilityWarning() {
    std::optional<int> stored;
    if (processUserDefaults().get("IncompatibilityWarning")) stored = getGlobalPropInt("IncompatibilityWarning");
    const std::optional<int> next = incompatibilityCountAfterLaunch(stored);
    if (!next) return;
    // One warning per launch: the count goes down by one each time.
    setGlobalPropInt("IncompatibilityWarning", *next);
    logfmt_alert("%s", "WARNING: Master presets saved in earlier versions will not be converted to Version 3.2.\n\n"
                       "Destination, File Handling, Metadata, and Keywords presets will be set to Default.");
}

void FVTop::setupWindowTitle() {
    window_->setWindowTitle(QStringLiteral("FerrovalePro"));
    w_.ingestionNotes->setEnabled(true);
    w_.popupClient->setEnabled(true);
    w_.popupProject->setEnabled(true);
    w_.popupCard->setEnabled(true);
    refreshCatalogWindow();
}

void FVTop::setupWindow() {
    createEditors();

    // Box titles in bold; their contents keep the normal weight (a weight
    // set on a child itself is not inherited from the box).
    for (QGroupBox *box : w_.boxes) {
        for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            QFont normal = child->font();
            normal.setBold(false);
            child->setFont(normal);
        }
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
    }

    populatePreset(w_.popupPresetMaster, params_->Master(), false, true, true);
    populatePreset(w_.popupPresetDestination, params_->Destination(), false, true, true);
    populatePreset(w_.popupPresetFile, params_->File(), false, true, true);
    populatePreset(w_.popupPresetMeta, params_->Meta(), false, true, true);
    populatePreset(w_.popupPresetPhotog, params_->Photographer(), true, true, true);
    populatePreset(w_.popupPresetContent, params_->Content(), true, true, true);
    populatePreset(w_.popupPresetRights, params_->Rights(), true, true, true);
    populatePreset(w_.popupPresetKeywords, params_->Keywords(), false, true, true);

    effectMaster(true);

    window_->raise();
    window_->activateWindow();

    showQuickFieldLabels();
}
