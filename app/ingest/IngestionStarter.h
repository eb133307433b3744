// Starting an ingestion from the main window: checks the presets, records the
// ingestion in the catalog, settles the source and the backup folders (asking
// the user where needed), has the parameters turned into the argument
// vector, runs the card-status window and reports the outcome, stores the
// next starting number, ejects the card and plays the finishing sounds.
//
// The main window's own parts (its fields, buttons, the destination editor,
// the dialogs of other windows) are reached through IngestionStarterHost, so
// this class holds the order of the steps and their early exits without
// knowing any widget.  Main thread only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class CardScanner;
class FVParams;

class IngestionStarterHost {
public:
    virtual ~IngestionStarterHost() = default;

    // Stores the main window's fields into the presets.
    virtual void grabDataFields() {}
    // The destination editor's check that a post-conversion backup has a
    // pre-conversion backup; false after its own alert.
    virtual bool backupCheckAndChange() { return true; }
    virtual void setStartEnabled(bool) {}
    virtual void setEjectEnabled(bool) {}
    virtual void setStatusMain(const std::string& text, bool ok) = 0;
    // The GPS window with its close button titled "Continue".
    virtual void showGpsWindow() {}
    virtual void refreshGpsSummary() {}

    // Opens the catalog again after it could not be opened at start-up, and
    // fills the main window's catalog popups from it as start-up does.
    virtual void reopenCatalog() {}
    // The current catalog names and notes of the main window.
    virtual std::string clientName() { return {}; }
    virtual std::string projectName() { return {}; }
    virtual std::string cardName() { return {}; }
    virtual std::string notes() { return {}; }

    // The source window: a card's DCIM folder, "Device: " and a camera name,
    // or a folder; none when the user cancelled.
    virtual std::optional<std::string> userChoice() = 0;
    // The backup-folder dialog for an unreachable folder: 0 stop, 1 use the
    // previous folder, 2 use `chosen` (empty when the user picked nothing).
    virtual int chooseBackup(const std::string& unreachable, const std::string& previous, std::string& chosen) = 0;

    // The destination editor's roots.
    virtual std::string primaryFolder() = 0;
    virtual std::string backupFolder() { return {}; }
    virtual std::string backupFolderPost() { return {}; }
    // Folders found at start-up.
    virtual std::string templateFolder() { return {}; }
    virtual std::string lightroomPresetsFolder() { return {}; }
    virtual std::string cameraRawSettingsFolder() { return {}; }

    // Runs the card-status window (CardStatusController::run).
    virtual int runCardStatus(const char* const* argv, int argc, bool multi, int* finalStartingNumber,
                              bool wantBurnPrimary, bool wantBurnPre) = 0;

    virtual bool startingNumberEnabled() { return true; }
    virtual void showStartingNumber(const std::string&) {}
    virtual void ejectCurrentCard() {}
    // Refreshes the Start button and the status line (start prompt).
    virtual void setupStartButton() {}
    virtual void refreshIngestionList() {}
    virtual void clearNotes() {}
    virtual void playFinishedSound() {}
    // Scans the mounted cards again (after a Cards run).
    virtual void scanCards() {}
    // The clock the ingestion time is measured with.
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
    // The thumbnail chooser on a source; true when the user asked to ingest
    // the checked images now.
    virtual bool chooser(const std::string&) { return false; }
};

class IngestionStarter {
public:
    IngestionStarter(FVParams& params, CardScanner& scanner, IngestionStarterHost& host);

    // The whole start of one ingestion.  `cards`: a Cards run of every
    // mounted card; `folder` (may be null): the explicit source.  Returns the
    // card-status window's result, or -1 when it never ran.
    int ingest(bool cards, const char* folder);

    // The Start button (also auto-ingest): the folder the pending list was
    // chosen in, if any, is the source.
    int start();
    // The Cards button.
    void showCards();
    // Choosing images in the thumbnail chooser before an ingestion.
    void choose();

    // A file list for the next ingestion (replaces a pending one and the
    // folder it was chosen in).  The starter is the list's one owner: the
    // main window's prompt asks it.
    void setFileArray(std::vector<std::string> files);
    bool hasPendingFiles() const { return pending_.has_value(); }
    const std::vector<std::string>& pendingFiles() const;
    // The folder the pending list was chosen in; none without a list.
    std::optional<std::string> pendingFolder() const;

    // Ejects the current card (the Eject button, the engine's request after
    // the first copies, auto-eject after a run).  While an ingestion runs,
    // only a card that holds the run's source is ejected.  True when the card
    // was unmounted; it is then forgotten.
    bool ejectCurrentCard();
    // The source of the run in progress (empty in a Cards run or when idle).
    const std::string& runSource() const { return runSource_; }

    // Set while an ingestion or a Cards run is in progress.
    bool running() const { return running_; }
    bool processingCards() const { return processingCards_; }
    const std::string& lastPrimaryFolder() const { return lastPrimaryFolder_; }
    const std::string& previousBackupFolder() const { return previousBackup_; }

private:
    void reportError(const std::string& message);
    bool settleBackup(bool wanted, std::string& folder, std::string& previous);

    FVParams& params_;
    CardScanner& scanner_;
    IngestionStarterHost& host_;
    // A chosen list and the folder it was chosen in go together: dropping
    // the list drops the folder, so a later Start never takes a whole
    // earlier folder for a choice.
    struct PendingChoice {
        std::vector<std::string> files;
        std::optional<std::string> folder;
    };
    std::optional<PendingChoice> pending_;
    std::string previousBackup_;
    std::string previousBackupPost_;
    std::string lastPrimaryFolder_;
    std::string runSource_;
    bool running_ = false;
    bool processingCards_ = false;
};
