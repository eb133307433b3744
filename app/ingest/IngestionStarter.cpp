#include "app/ingest/IngestionStarter.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "app/gps/GPSInputModel.h"
#include "app/ingest/CardEjector.h"
#include "app/ingest/CardScanner.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/ingest/ingestion_args.h"
#include "share/FVP/ingest/ingestion_shell.h"
#include "share/FVP/presets/FVParams.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

namespace {

bool folderExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

constexpr const char* kUserChoice = "[user choice]";

}  // namespace

IngestionStarter::IngestionStarter(FVParams& params, CardScanner& scanner, IngestionStarterHost& host)
    : params_(params), scanner_(scanner), host_(host) {}

void IngestionStarter::setFileArray(std::vector<std::string> files) { pending_ = PendingChoice{std::move(files), {}}; }

const std::vector<std::string>& IngestionStarter::pendingFiles() const {
    static const std::vector<std::string> none;
    return pending_ ? pending_->files : none;
}

std::optional<std::string> IngestionStarter::pendingFolder() const {
    return pending_ ? pending_->folder : std::nullopt;
}

void IngestionStarter::reportError(const std::string& message) {
    if (!message.empty()) writeLog(("ERROR: " + message + "\n").c_str());
    host_.setStatusMain("Error", false);
}

bool IngestionStarter::settleBackup(bool wanted, std::string& folder, std::string& previous) {
    if (!wanted || folderExists(folder)) return true;
    std::string chosen;
    switch (host_.chooseBackup(folder, previous, chosen)) {
    case 1:
        folder = previous;
        return true;
    case 2:
        folder = chosen;
        if (!chosen.empty()) previous = chosen;
        return true;
    default:
        return false;
    }
}

int IngestionStarter::ingest(bool cards, const char* folder) {
    FVPreset* master = params_.Master();
    if (!params_.checkInconsistencies()) return -1;
    // Details of the GPS data still being written would mix with the run's
    // log; they end here, before the log the run keeps begins.
    GPXstopDetails("an ingestion started");
    logfmt_mark();
    host_.grabDataFields();
    if (!host_.backupCheckAndChange()) return -1;

    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(running_);

    // F1: the reason goes to the catalog record; F2: the file list is
    // freed; F3: the main window is idle again.
    int ingestionId = -1;
    const auto finishEarly = [&](const char* catalogResult, bool freeList) {
        if (catalogResult) DbAddIngestionResult(ingestionId, catalogResult);
        if (freeList) pending_.reset();
        host_.setupStartButton();
        return -1;
    };
    const auto enableStartAndEject = [&] {
        host_.setStartEnabled(true);
        host_.setEjectEnabled(scanner_.hasCurrentCard());
    };

    host_.setStartEnabled(false);
    host_.setEjectEnabled(false);
    writeLog(nullptr);
    writeLog("Beginning...\n\n");

    if (master->PropGetInt("WantGPS", 0, 0) != 0) {
        if (!GPXactive()) host_.showGpsWindow();
        if (master->PropGetInt("WantGPS", 0, 0) != 0 && !GPXactive()) {
            reportError("Ingestion requires GPS data.");
            return finishEarly(nullptr, false);
        }
        // The images are matched by the camera zone of the preset in force,
        // never by one an earlier preset left with the data.
        GPSInputModel(params_.File()).applyToLoadedData();
    } else {
        GPXcleanup();
        host_.refreshGpsSummary();
    }

    // A catalog that could not be opened at start-up (another program held
    // it past the wait) may be free by now: the record is what needs it.
    if (DbUnavailable(nullptr, nullptr)) host_.reopenCatalog();
    const std::string notes = host_.notes();
    ingestionId = DbInsertIngestion(host_.clientName().c_str(), host_.projectName().c_str(),
                                    host_.cardName().c_str(), 0, 0, 0, notes.c_str());
    if (ingestionId == -1) {
        reportError("");
        // The catalog has written why to the results view; the alert says
        // when the whole catalog is missing or held by another program.
        const std::string unavailable = DbUnavailableText();
        ShowAlert(unavailable.empty() ? "Can't insert ingestion record into database."
                                      : ("Can't insert ingestion record into database.\n\n" + unavailable).c_str());
        return finishEarly(nullptr, true);
    }
    const IngestionNotesScope runNotes(notes.c_str());

    // The list keeps the folder of this start: a list handed over with its
    // folder (Re-Ingest) that waits for GPS data still starts from there.
    if (pending_ && folder != nullptr && !cards) pending_->folder = folder;

    std::string source = master->PropGetStr("CardFolder", 0, kUserChoice);
    if (master->PropGetInt("AutoIngest", 0, 0) != 0 && scanner_.hasCurrentCard()) {
        source = scanner_.cardFolder();
    } else if (!pending_ && source == kUserChoice && !cards && folder == nullptr) {
        const std::optional<std::string> choice = host_.userChoice();
        if (!choice || choice->empty()) {
            reportError("No card chosen.");
            enableStartAndEject();
            return finishEarly("No card chosen", true);
        }
        source = *choice;
    }

    const bool wantBackup = master->PropGetInt("WantBackup", 0, 1) != 0;
    const bool wantBackupPost = master->PropGetInt("WantBackupPost", 0, 0) != 0;
    std::string backup = host_.backupFolder();
    std::string backupPost = host_.backupFolderPost();
    if (!settleBackup(wantBackup, backup, previousBackup_) ||
        !settleBackup(wantBackupPost, backupPost, previousBackupPost_)) {
        reportError("Ingestion stopped");
        enableStartAndEject();
        return finishEarly("Ingestion stopped", true);
    }
    if (wantBackup && !folderExists(backup)) {
        reportError("No pre-conversion backup folder");
        return finishEarly("No pre-conversion backup folder", true);
    }
    if (wantBackupPost && !folderExists(backupPost)) {
        reportError("No post-conversion backup folder");
        return finishEarly("No post-conversion backup folder", true);
    }

    const std::string primary = host_.primaryFolder();
    lastPrimaryFolder_ = primary;
    // filter_special answers in one shared buffer: each name is copied out
    // before the next is made.
    const std::string safeClient = filter_special(host_.clientName().c_str());
    const std::string safeProject = filter_special(host_.projectName().c_str());
    const auto startTime = host_.now();
    host_.setStatusMain("Copying images", true);

    std::vector<const char*> fileArray;
    if (pending_) {
        for (const std::string& file : pending_->files) fileArray.push_back(file.c_str());
        fileArray.push_back(nullptr);
    }
    const char* const* argv = nullptr;
    const int argc = params_.prepareForIngestion(
        &argv, pending_ ? fileArray.data() : nullptr, ingestionId, source.c_str(), primary.c_str(),
        backup.c_str(), backupPost.c_str(), host_.templateFolder().c_str(), host_.lightroomPresetsFolder().c_str(),
        host_.cameraRawSettingsFolder().c_str(), safeClient.c_str(), safeProject.c_str());
    if (argc <= 0 || argv == nullptr) return finishEarly("Failed to prepare for ingestion", true);

    std::vector<const char*> runArgv(argv, argv + argc);
    if (cards)
        runArgv[kArgCardFolder] = "[mounted cards]";
    else if (folder != nullptr)
        runArgv[kArgCardFolder] = folder;

    struct SourceOfRun {
        std::string& held;
        SourceOfRun(std::string& h, const char* source) : held(h) { held = source ? source : ""; }
        ~SourceOfRun() { held.clear(); }
    } sourceOfRun(runSource_, cards ? "" : runArgv[kArgCardFolder]);
    int finalStartingNumber = 0;
    const int result =
        host_.runCardStatus(runArgv.data(), argc, cards, &finalStartingNumber,
                            master->PropGetInt("BurnPrimary", 0, 0) != 0, master->PropGetInt("BurnPre", 0, 0) != 0);
    char startingNumber[32];
    std::snprintf(startingNumber, sizeof startingNumber, "%d", finalStartingNumber);

    bool soundsPlayed = false;
    if (!cards) {
        if (result == 1) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(host_.now() - startTime).count();
            host_.setStatusMain("Successful ingestion", true);
            writeLogFmt("Ingestion time: %d min. %d sec.\n", static_cast<int>(seconds / 60),
                        static_cast<int>(seconds % 60));
        } else {
            host_.setStatusMain("Error", false);
            DbAddIngestionResult(ingestionId, "Terminated with error");
            host_.playFinishedSound();
            soundsPlayed = true;
        }
    }
    if (host_.startingNumberEnabled()) {
        params_.setStartingNumber(startingNumber);
        host_.showStartingNumber(startingNumber);
    }
    if (result == 1 && !cards && master->PropGetInt("AutoEject", 0, 0) != 0) host_.ejectCurrentCard();

    pending_.reset();
    host_.setupStartButton();
    writeLog("\nFinished\n");
    host_.refreshIngestionList();
    host_.clearNotes();
    if (!cards && !soundsPlayed) host_.playFinishedSound();
    return result;
}

bool IngestionStarter::ejectCurrentCard() {
    if (!scanner_.hasCurrentCard()) return false;
    // An eject asked for during a run concerns the run's own card only.
    if (running_ && !scanner_.isOnCurrentCard(runSource_)) return false;
    if (!CardEjector::eject(scanner_.device())) return false;
    scanner_.forgetCard();
    return true;
}

int IngestionStarter::start() {
    const std::optional<std::string> folder = pendingFolder();
    return ingest(false, folder ? folder->c_str() : nullptr);
}

void IngestionStarter::showCards() {
    processingCards_ = true;
    ingest(true, nullptr);
    processingCards_ = false;
    host_.scanCards();
}

void IngestionStarter::choose() {
    pending_.reset();
    std::string source = params_.Master()->PropGetStr("CardFolder", 0, kUserChoice);
    if (source == kUserChoice) {
        const std::optional<std::string> choice = host_.userChoice();
        source = choice ? *choice : std::string();
    }
    if (!source.empty()) {
        const bool ingestNow = host_.chooser(source);
        // A list stays pending with its folder when the user only chose, or
        // when the ingestion asked for stopped before taking it.
        if (pending_) {
            pending_->folder = source;
            if (ingestNow) ingest(false, source.c_str());
        }
    }
    host_.setupStartButton();
}
