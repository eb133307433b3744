// Ingestion start, source choice, cards and eject.  The steps of a start
// live in IngestionStarter, the current card in CardScanner; this file hands
// them the main window's parts.
#include "app/main/FVTop.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>

#include <map>

#include "app/editors/PresetDestinationController.h"
#include "app/ingest/CardMountWatch.h"
#include "app/ingest/CardScanner.h"
#include "app/ingest/CardStatusController.h"
#include "app/ingest/IngestionStarter.h"
#include "app/ingest/MountedCards.h"
#include "app/main/ChooseBackup.h"
#include "app/sources/ChooserController.h"
#include "app/sources/ImageSourceController.h"
#include "app/ui/UiServices.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/platform/camera.h"

namespace {

// The main window's parts as the ingestion start needs them.
class MainWindowIngestHost : public IngestionStarterHost {
public:
    // Keeps a plain reference, so the host must not outlive its FVTop; partsOf ties the two
    // together by dropping the parts when the window controller is destroyed.
    explicit MainWindowIngestHost(FVTop& top) : top_(top) {}

    void grabDataFields() override { top_.grabDataFields(); }
    void setStartEnabled(bool on) override { top_.widgets().buttonStart->setEnabled(on); }
    void setEjectEnabled(bool on) override { top_.widgets().buttonEject->setEnabled(on); }
    void setStatusMain(const std::string& text, bool ok) override {
        top_.setStatusMain(QString::fromStdString(text), ok);
    }
    void showGpsWindow() override { top_.showGPSInputPanel(QStringLiteral("Continue")); }
    void refreshGpsSummary() override { top_.setGPSSummaryFromPreset(); }
    void reopenCatalog() override { top_.reopenCatalog(); }
    std::string clientName() override { return top_.currentClient(); }
    std::string projectName() override { return top_.currentProject(); }
    std::string cardName() override { return top_.currentCard(); }
    std::string notes() override { return top_.widgets().ingestionNotes->text().toStdString(); }
    std::optional<std::string> userChoice() override { return top_.userChoice(); }
    // An empty previous folder reaches the dialog as nullopt. The caller's chosen is written for
    // the NewFolder result alone, where a missing folder becomes an empty string; with another
    // result it keeps what it held.
    int chooseBackup(const std::string& unreachable, const std::string& previous, std::string& chosen) override {
        ChooseBackup dialog(top_.window());
        dialog.setBadFolder(unreachable, previous.empty() ? std::nullopt : std::optional<std::string>(previous));
        const int result = UiServices::instance().runModal(dialog);
        if (result == ChooseBackup::NewFolder) chosen = dialog.newFolder().value_or(std::string());
        return result;
    }
    std::string primaryFolder() override { return top_.destinationPrimaryFolder(); }
    std::string backupFolder() override {
        return PresetDestinationController::backupFolder(*top_.params()->Destination());
    }
    std::string backupFolderPost() override {
        return PresetDestinationController::backupFolderPost(*top_.params()->Destination());
    }
    std::string templateFolder() override { return top_.metadataTemplateFolder(); }
    std::string lightroomPresetsFolder() override { return top_.lightroomPresetsFolder(); }
    std::string cameraRawSettingsFolder() override { return top_.cameraRawSettingsFolder(); }
    int runCardStatus(const char* const* argv, int argc, bool multi, int* finalStartingNumber, bool wantBurnPrimary,
                      bool wantBurnPre) override {
        return CardStatusController::run(argv, argc, multi, finalStartingNumber, wantBurnPrimary, wantBurnPre);
    }
    bool startingNumberEnabled() override { return top_.widgets().startingNumber->isEnabled(); }
    void showStartingNumber(const std::string& text) override {
        top_.widgets().startingNumber->setText(QString::fromStdString(text));
    }
    void ejectCurrentCard() override { top_.eject(); }
    // The main window is idle again: Start on, Eject when a card is known.
    void setupStartButton() override {
        // The two explicit calls come after setupStartButton so that they have the last word on
        // the buttons. Start being enabled is also half of the idle test in subscribeToMounts, so
        // this lets the mount watch see the window as idle again.
        top_.setupStartButton();
        top_.widgets().buttonStart->setEnabled(true);
        top_.widgets().buttonEject->setEnabled(top_.hasCurrentCard());
    }
    void refreshIngestionList() override { top_.refreshCatalogIngestions(); }
    void clearNotes() override { top_.widgets().ingestionNotes->clear(); }
    void playFinishedSound() override { QApplication::beep(); }
    void scanCards() override { top_.processDevicesAndAlert(false); }
    // The picked files do not come back as a result: the window hands them to the callback, which
    // passes them through FVTop::setFileArray to the same starter that asked. The return value
    // tells whether the dialog ended with 1.
    bool chooser(const std::string& source) override {
        ChooserController window(
            source, top_.params()->Master(),
            [this](std::vector<std::string> files) { top_.setFileArray(std::move(files)); }, top_.window());
        const int result = UiServices::instance().runModal(window);
        // Runs however the dialog was closed, so the button is brought up to date after a cancel
        // too.
        top_.setupStartButton();
        return result == 1;
    }

private:
    FVTop& top_;
};

// What the ingestion hooks keep between calls; one set per main window.
struct IngestParts {
    // Members are built in declaration order, whatever the initialiser list says, so scanner and
    // host exist before starter receives them. Keep starter declared after both.
    explicit IngestParts(FVTop& top) : host(top), starter(*top.params(), scanner, host) {}
    CardScanner scanner;
    MainWindowIngestHost host;
    IngestionStarter starter;
    // Stays empty until subscribeToMounts. Being declared after starter, it is destroyed first,
    // which matters because its idle check asks starter.running().
    std::unique_ptr<CardMountWatch> watch;
    QPointer<ImageSourceController> sourceWindow;  // made on first use, owned by the main window
};

// Keyed by address, so an entry has to go when its window does; a later FVTop at the same address
// would otherwise find the old parts.
std::map<const FVTop*, std::unique_ptr<IngestParts>>& allParts() {
    static std::map<const FVTop*, std::unique_ptr<IngestParts>> parts;
    return parts;
}

// The first call for a window inserts an empty pointer and fills it, so the destroyed connection
// is made once per window. Later calls return the same object, and references to it stay valid
// until the entry is erased because the parts live on the heap. The connected lambda uses the
// address as a key and does not touch the FVTop, whose own part is already gone when destroyed is
// emitted.
IngestParts& partsOf(FVTop& top) {
    std::unique_ptr<IngestParts>& parts = allParts()[&top];
    if (!parts) {
        parts = std::make_unique<IngestParts>(top);
        // The parts go with the window controller.
        QObject::connect(&top, &QObject::destroyed, [key = &top] { allParts().erase(key); });
    }
    return *parts;
}

}  // namespace

void FVTop::start() { partsOf(*this).starter.start(); }

void FVTop::choose() { partsOf(*this).starter.choose(); }

void FVTop::actionShowCards() { partsOf(*this).starter.showCards(); }

void FVTop::ingest(bool cardsRun, const char* cardFolder) { partsOf(*this).starter.ingest(cardsRun, cardFolder); }

// The starter gets the list first, so setupStartButton runs with the new files already in place.
void FVTop::setFileArray(std::vector<std::string> files) {
    partsOf(*this).starter.setFileArray(std::move(files));
    setupStartButton();
}

// Looks with find instead of partsOf, so merely asking creates nothing; a window whose parts were
// not made yet has no pending files.
bool FVTop::hasPendingFiles() const {
    const auto parts = allParts().find(this);
    return parts != allParts().end() && parts->second->starter.hasPendingFiles();
}

std::optional<std::string> FVTop::userChoice() {
    setStatusMain(QStringLiteral("Choosing source"), true);
    IngestParts& parts = partsOf(*this);
    // The window is kept between uses. If its owner has deleted it, the QPointer reads as null and
    // a new one is made.
    if (!parts.sourceWindow) parts.sourceWindow = new ImageSourceController(window());
    ImageSourceController& sources = *parts.sourceWindow;
    sources.setImgCapture(ImgCapture::defaultImgCapture());
    // Centres the dialog by subtracting its own middle from the main window's. With the main
    // window centred at (500, 400) and a dialog of 300 by 200, whose rect centre is (149, 99), it
    // moves to (351, 301).
    if (window() != nullptr) sources.move(window()->geometry().center() - sources.rect().center());
    if (UiServices::instance().runModal(sources) != 1) return std::nullopt;
    return sources.selection();
}

// The argument is ignored. Returns whether the scan found a change; without one, no control is
// touched.
bool FVTop::processDevicesAndAlert(bool) {
    IngestParts& parts = partsOf(*this);
    const CardScanner::Scan scan = parts.scanner.scan(mountedCards());
    if (!scan.changed) return false;
    // Stored before the controls are refreshed, because hasCurrentCard answers from this field.
    currentCardFolder_ = parts.scanner.cardFolder();
    if (scan.insertCardPrompt) setStatusMain(QString::fromLatin1(CardScanner::kInsertCard), false);
    if (scan.refreshStart) setupStartButton();
    setCardLine(QString::fromStdString(scan.cardLine));
    w_.buttonEject->setEnabled(scan.ejectEnabled);
    // Paints at once instead of waiting for the event loop, since an ingestion start can reach
    // this through scanCards and keep the thread busy afterwards.
    w_.status2->repaint();
    return true;
}

void FVTop::subscribeToMounts() {
    // The lambdas below keep this reference; it holds because the parts stay on the heap until the
    // window is destroyed. A second call replaces the watch, and the old watch's connection goes
    // with it.
    IngestParts& parts = partsOf(*this);
    // Idle: Start is enabled (no ingestion) and no Cards run is in progress.
    parts.watch = std::make_unique<CardMountWatch>(
        [this, &parts] { return w_.buttonStart->isEnabled() && !parts.starter.running(); });
    QObject::connect(parts.watch.get(), &CardMountWatch::mountsChanged, this, [this, &parts] {
        CardScanner::Scan scan;
        // Read at each mount, so a change of the switch counts from the next card without
        // subscribing again. An unset value means off.
        const bool autoIngest = params_->Master()->PropGetInt("AutoIngest", 0, 0) != 0;
        const bool startNow = parts.scanner.mountSeen(mountedCards(), true, autoIngest, &scan);
        if (scan.changed) {
            currentCardFolder_ = parts.scanner.cardFolder();
            if (scan.insertCardPrompt) setStatusMain(QString::fromLatin1(CardScanner::kInsertCard), false);
            if (scan.refreshStart) setupStartButton();
            setCardLine(QString::fromStdString(scan.cardLine));
            w_.buttonEject->setEnabled(scan.ejectEnabled);
        }
        // Comes last, so the ingestion starts with the current card folder and the controls
        // already updated.
        if (startNow) start();
    });
}

// When the starter reports that nothing was ejected, the card stays current and the display is
// left alone.
void FVTop::eject() {
    IngestParts& parts = partsOf(*this);
    if (!parts.starter.ejectCurrentCard()) return;
    currentCardFolder_.clear();
    setCardLine(QString::fromLatin1(CardScanner::kNoCard));
    w_.buttonEject->setEnabled(false);
}

bool FVTop::hasCurrentCard() const { return !currentCardFolder_.empty(); }

std::string FVTop::lastPrimaryFolder() { return partsOf(*this).starter.lastPrimaryFolder(); }
