// FVTop: the application's one controller. It owns the main window and the
// one FVParams, runs start-up and shut-down, fills the main window's preset
// popups, summaries, catalog popups and quick fields, shows the results view,
// and opens every other window from its commands.
//
// The code is split by area, one file each, so that the windows of each area
// are wired in their own file:
//   FVTop.cpp          instance, construction, window layout
//   FVTopStartup.cpp   start-up sequence and main-window set-up
//   FVTopQuit.cpp      quit question, quit clean-up, signals
//   FVTopResults.cpp   results view and status lines
//   FVTopFields.cpp    quick fields, catalog popups, notes, starting number,
//                      develop-defaults popup
//   FVTopPresets.cpp   preset popups, summaries, switches, modified marks
//   FVTopDialogs.cpp   the name dialog
//   FVTopIngest.cpp    ingestion start, source choice, cards, eject
//   FVTopEditors.cpp   preset editors, metadata editors, keyword outline
//   FVTopGps.cpp       GPS window
//   FVTopBurn.cpp      burning chosen folders
//   FVTopTools.cpp     catalog, client manager, macro lab, multi-camera,
//                      verify and repair, examine windows
//   FVTopCommands.cpp  preferences, log, web site, viewer launch
//   FVTopUpdate.cpp    update check
//   FVTopMenus.cpp     the menu bar
// Everything runs on the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "share/shell/shellhost.h"

class FVPBurner;
class FVParams;
class FVPreset;
class GetFolderNameController;
class ImgCapture;
class KeywordView;
class PresetDestinationController;
class PresetFileController;
class PresetMetadataController;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class QtShellHost;

class FVTop : public QObject {
    Q_OBJECT

public:
    // Makes the one FVParams (its presets empty, with their remembered
    // names), the camera access and the main window (not shown).
    FVTop();
    ~FVTop() override;
    FVTop(const FVTop &) = delete;
    FVTop &operator=(const FVTop &) = delete;

    // The one instance (null before it is made and after it is gone).
    static FVTop *getInstance();
    // The main window, for sheets and dialogs of other windows.
    static QMainWindow *getWindow();

    QMainWindow *window() const { return window_.get(); }
    FVParams *params() const { return params_.get(); }
    QtShellHost *shellHost() const { return host_.get(); }

    // ---- Start-up and shut-down (FVTopStartup.cpp, FVTopQuit.cpp) ---------

    // The start-up sequence, once, after the window is shown.
    void applicationDidFinishLaunching();
    void setupWindowTitle();
    void setupWindow();
    // Start-up's catalog steps again for a catalog that could not be opened
    // then: true when it was opened now and the catalog popups are filled.
    bool reopenCatalog();
    // The Quit command: asks to quit; the window closes only when allowed.
    void quit();
    // True when quitting may go on (runs quitCleanup then); false when the
    // user kept the unsaved presets.
    bool applicationShouldTerminate();
    // Stores the window's fields, frees the GPS data, closes the catalog and
    // logs "Exiting"; runs at most once.
    void quitCleanup();
    bool quitCleanupDone() const { return quitCleanupDone_; }
    // SIGTERM, SIGINT and SIGHUP end the program without the question
    // (endWithoutQuestion).
    static void installTerminationSignals();
    // Ends every event loop with status 0. A running ingestion is stopped
    // first, as Stop does, and its result recorded; the caller of the main
    // loop then runs quitCleanup and closeAllWindows.
    void endWithoutQuestion();
    // Once a quit is allowed: every other window of the program closes
    // (tool windows, examine windows), so that the program ends with the
    // main window.
    void closeOtherWindows();
    // Closes every window, the main window last, and deletes those that go
    // on closing: what is left when the main loop has returned.
    void closeAllWindows();
    static bool ingestionWindowOpen();

    // Folders found at start-up (empty when unknown).
    const std::string &metadataTemplateFolder() const { return templateFolder_; }
    const std::string &cameraRawSettingsFolder() const { return crSettingsFolder_; }
    const std::string &lightroomPresetsFolder() const { return lrPresetsFolder_; }
    const std::string &supportFolderPath() const { return supportFolder_; }
    const std::string &logPath() const { return logPath_; }

    // ---- Results view and status (FVTopResults.cpp) -------------------------

    // Appends through the shell services (null clears the view).
    void outStr(const char *text);
    void outLn(const char *text);
    void error(const char *text);
    void setStatusMain(const QString &text, bool ok);
    void setCardLine(const QString &text);
    // Called by the shell host on the main thread.
    void appendResultsText(const QString &text);
    void clearResultsText();
    QString resultsText() const;

    // ---- Fields (FVTopFields.cpp) ---------------------------------------------

    void grabQuickFields();
    void setQuickFields();
    void showQuickFieldLabels();
    void grabDataFields();
    void setupStartButton();
    void setIndicators();
    void populateClientAndCard();
    // populateClientAndCard after the catalog changed under the window; the
    // Master's modified mark stays as it was.
    void refillCatalogPopups();
    void populateClientMenu();
    void populateProjectMenu();
    void populateCardMenu();
    void setDefaultClient();
    void setDefaultProject();
    void setDefaultCard();
    // byUser: the user chose in the popup ("Manage..." opens the manager only then).
    void chooseClient(bool byUser = false);
    void chooseProject(bool byUser = false);
    void chooseCard(bool byUser = false);
    void showCatalogChoice(QComboBox *popup, const char *key);
    void populateTemplateMenu(bool unused = false);
    void chooseCRDefaults();
    void chooseStartingNumber();
    void markKeywordModified();
    // The catalog rows chosen for the ingestion: the names the Master keeps
    // for the catalog macros, which the popups show.
    std::string currentClient() const;
    std::string currentProject() const;
    std::string currentCard() const;

    // ---- Preset popups (FVTopPresets.cpp) -------------------------------------

    enum class Indicator { Master, Destination, File, Meta, Keyword };
    void populatePreset(QComboBox *popup, FVPreset *preset, bool edit, bool dflt, bool memory);
    void addStdItemsToPreset(QComboBox *popup, bool edit, bool dflt);
    void setRememberedOrDefault(QComboBox *popup, FVPreset *preset);
    void markAsModified(Indicator indicator, bool show);
    void setDestinationControlsFromPreset();
    void setFileControlsFromPreset();
    void setGPSSummaryFromPreset();
    void setKeywordControlsFromPreset();
    void setMetaControlsFromPreset();
    void setEnableMetaFromPreset();
    void effectDestination(bool doSwitch);
    void effectFile(bool doSwitch);
    void effectMeta(bool doSwitch);
    void effectKeyword(bool doSwitch);
    void effectMaster(bool doSwitch);

    void actionPopupPresetMaster();
    void actionPopupPresetDestination();
    void actionPopupPresetFile();
    void actionPopupPresetMeta();
    void actionPopupPresetPhotog();
    void actionPopupPresetContent();
    void actionPopupPresetRights();
    void actionPopupPresetKeywords();
    void actionAutoIngest();
    void actionAutoEject();
    void actionSetSource();
    void actionWantGPS();
    void actionEnableMeta();

    // ---- Dialogs (FVTopDialogs.cpp) -------------------------------------------

    // The name dialog with "Enter new " + tag; the name after OK, none after
    // Cancel.
    std::optional<std::string> showGetFolderNamePanelWithTag(const QString &tag);

    // ---- Ingestion, sources, cards (FVTopIngest.cpp) --------------------------

    void start();
    void choose();
    void actionShowCards();
    void ingest(bool cardsRun, const char *cardFolder);
    // The chosen list belongs to the ingestion starter; the prompt asks it.
    void setFileArray(std::vector<std::string> files);
    bool hasPendingFiles() const;
    std::optional<std::string> userChoice();
    // Scans the mounted cards; true when the current card was set again.
    bool processDevicesAndAlert(bool offerIngest);
    void subscribeToMounts();
    // The Eject button; also the engine's eject request.
    void eject();
    bool hasCurrentCard() const;
    // The primary folder of the last ingestion started; empty before any.
    std::string lastPrimaryFolder();

    // ---- Preset editors and keyword outline (FVTopEditors.cpp) ------------------

    void createEditors();
    void actionSetDestination();
    void actionSetFile();
    void showMetadataEditor(MetadataKind kind);
    void createKeywordOutline();
    void showKeywordPresets();
    void storeKeywordChanges();
    void actionKwAdd();
    void actionKwRem();
    // Destination roots for the ingestion start.
    std::string destinationPrimaryFolder();

    // ---- GPS (FVTopGps.cpp) -----------------------------------------------------

    void showGPSInput();
    void showGPSInputPanel(const QString &closeTitle);

    // ---- Burning (FVTopBurn.cpp) -----------------------------------------------

    void burn();
    // The disc recorder every burn goes through: made at start-up, taken
    // down at quit (and when the controller goes).
    void installDiscRecorder();
    void removeDiscRecorder();

    // ---- Tool windows (FVTopTools.cpp) ------------------------------------------

    void showDataPanel(const char *table, const char *param);
    void viewIngestions();
    void showMacroLab();
    void showMultiCamera();
    void showDBVerifyRepair();
    void showExamine();
    // The client, project and card manager; "[show cards]" as project for cards.
    void showClient(const std::string &clientOrCard, const std::string &project);
    bool isDatabaseWindowVisible() const;
    bool isMultiCameraWindowVisible() const;
    // The catalog window rebuilds its table when it exists.
    void refreshCatalogWindow();
    // Stores a catalog cell still being edited.
    void commitCatalogEdit();
    // After an ingestion: the catalog window's ingestion list, when it shows.
    void refreshCatalogIngestions();
    // Start-up: reopens the catalog and multi-camera windows per the settings.
    void reopenToolWindows(bool databaseVisible, bool multiCameraVisible);

    // ---- Menu commands (FVTopCommands.cpp, FVTopUpdate.cpp, FVTopMenus.cpp) ------

    void showPreferencePanel();
    void viewLog();
    void deleteLog();
    void gotoWebSite();
    void launchViewer(const char *folder);
    void checkForUpdate();
    void doCheckForUpdate(bool onDemand, const char *version);
    // Start-up step: the weekly check when it is due.
    void startupUpdateCheck();
    void buildMenus();

    // ---- Widgets, for tests and the windows wired in later ------------------------

    struct QuickField {
        QLabel *label = nullptr;
        QLineEdit *value = nullptr;
    };
    struct Widgets {
        QComboBox *popupPresetMaster = nullptr;
        QComboBox *popupPresetDestination = nullptr;
        QComboBox *popupPresetFile = nullptr;
        QComboBox *popupPresetMeta = nullptr;
        QComboBox *popupPresetPhotog = nullptr;
        QComboBox *popupPresetContent = nullptr;
        QComboBox *popupPresetRights = nullptr;
        QComboBox *popupPresetKeywords = nullptr;
        QCheckBox *switchAutoIngest = nullptr;
        QCheckBox *switchAutoEject = nullptr;
        QLineEdit *tfSource = nullptr;
        QPushButton *buttonSetSource = nullptr;
        QLineEdit *tfMainWindowPrimary = nullptr;
        QLineEdit *tfMainWindowBackupPre = nullptr;
        QLineEdit *tfMainWindowBackupPost = nullptr;
        QLineEdit *tfMainWindowFolderArrangement = nullptr;
        QLineEdit *tfMainWindowNumberRange = nullptr;
        QPushButton *buttonSetDestination = nullptr;
        QLineEdit *tfMainWindowFileNaming = nullptr;
        QLineEdit *tfMainWindowDNGSummary = nullptr;
        QLineEdit *tfMainWindowJPEGSummary = nullptr;
        QLineEdit *tfMainWindowGPSSummary = nullptr;
        QLineEdit *tfMainWindowFilterSummary = nullptr;
        QLineEdit *tfMainWindowViewerPath = nullptr;
        QPushButton *buttonSetFile = nullptr;
        QCheckBox *switchGPS = nullptr;
        QCheckBox *switchEnableMeta = nullptr;
        QWidget *keywordHost = nullptr;  // the keyword outline goes in here
        QPushButton *btnAdd = nullptr;
        QPushButton *btnRem = nullptr;
        QComboBox *popupCRDefaults = nullptr;
        QLabel *m_indPresetMaster = nullptr;
        QLabel *m_indPresetDest = nullptr;
        QLabel *m_indPresetFile = nullptr;
        QLabel *m_indPresetMeta = nullptr;
        QLabel *m_indPresetKeyword = nullptr;
        std::array<QuickField, 8> quickFields{};
        QComboBox *popupClient = nullptr;
        QComboBox *popupProject = nullptr;
        QComboBox *popupCard = nullptr;
        QLineEdit *ingestionNotes = nullptr;
        QLineEdit *startingNumber = nullptr;
        QPushButton *buttonStart = nullptr;
        QPushButton *buttonChoose = nullptr;
        QPushButton *buttonCards = nullptr;
        QPushButton *buttonEject = nullptr;
        QLabel *status = nullptr;
        QLabel *status2 = nullptr;
        QPlainTextEdit *textView = nullptr;
        std::vector<QGroupBox *> boxes;
    };
    const Widgets &widgets() const { return w_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void connectActions();
    QLabel *indicatorLabel(Indicator indicator) const;
    FVPreset *presetOf(Indicator indicator) const;
    void markAfterEditor(Indicator indicator, bool unsaved);
    void installTemplate();
    void countDownIncompatibilityWarning();
    void reportRepair();
    void writeDisclaimer();
    void openLog();
    void finishLinkedPresetChoice(QComboBox *popup, FVPreset *preset,
                                  void (FVTop::*effect)(bool), bool guardUnsaved);
    void metadataPopupChosen(QComboBox *popup, FVPreset *preset);

    static FVTop *instance_;

    std::unique_ptr<QMainWindow> window_;
    Widgets w_;
    std::unique_ptr<FVParams> params_;
    std::unique_ptr<QtShellHost> host_;
    std::shared_ptr<ImgCapture> imgCapture_;
    std::unique_ptr<GetFolderNameController> nameDialog_;
    // The preset editors (children of the window) and the keyword outline.
    QPointer<PresetDestinationController> destinationEditor_;
    QPointer<PresetFileController> fileEditor_;
    QPointer<PresetMetadataController> photographerEditor_;
    QPointer<PresetMetadataController> contentEditor_;
    QPointer<PresetMetadataController> rightsEditor_;
    QPointer<KeywordView> keywordView_;

    std::string templateFolder_;
    std::string crSettingsFolder_;
    std::string lrPresetsFolder_;
    std::string supportFolder_;
    std::string logPath_;

    std::string currentCardFolder_;
    std::string currentCRDefaults_;
    bool quickFieldOverflow_ = false;
    bool launched_ = false;
    bool quitCleanupDone_ = false;
    std::unique_ptr<FVPBurner> burner_;
};
