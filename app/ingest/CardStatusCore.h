// What the card-status window knows and decides, without widgets: its eight
// slots (a listed card or the single source, ticked or not, the slot's job),
// the batches of starts with their participants, Stop, and the completion
// pass that reports a batch once every slot of it has finished.
//
// A batch begins with Start all, or with a slot's own Start while no batch is
// open; a slot started while a batch is open joins it.  The batch closes
// with its completion pass, which reports only the slots that took part.
//
// Stop is cooperative: it sets the cancel flags and the window waits; a slot
// still started or running after the wait is abandoned (finished with an
// error), so the pass and Close go on.  The control block is shared with the
// workers, so a worker left behind never touches freed memory.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ingest/MountedCards.h"
#include "share/FVP/ingest/control.h"
#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion_args.h"

class CardStatusCore {
public:
    // Creates the worker of a prepared slot: 0, or the error number when no
    // thread could be made.
    using Launcher = std::function<int(const std::shared_ptr<Ingest>&)>;

    struct Slot {
        bool listed = false;        // shows a card (Cards run) or the single source
        bool ticked = false;
        std::string name;           // the name field's text
        std::string sourcePath;     // where the job scans
        std::string device;         // the card's device, for Eject
        std::shared_ptr<Ingest> ingest;
        bool inBatch = false;       // started in the open batch
        // Started since the last Refresh or Start all, ticked or not: its
        // own Start makes an unticked card take part, so it shows its
        // status, not "Skipped".
        bool tookPart = false;
        bool startFailed = false;   // its worker could not be created
    };

    enum class Tint { Green, Black, Red, Orange, Gray };
    struct SlotView {
        std::string status;
        Tint tint = Tint::Black;
    };

    // What the completion pass needs from the window.
    struct PassHooks {
        std::function<void(const std::string&)> results;          // the results view
        std::function<void()> renameFailed;                       // "Error occurred renaming ..."
        std::function<void()> batchFailed;                        // "Ingestion Error!"
        std::function<void(const std::string& folder)> launchViewer;
    };
    struct PassOutcome {
        int result = 0;             // 1: success
        bool failed = false;
        bool stopped = false;
        std::string status;         // for the window's status line; empty: keep it
    };

    struct StartFailure {
        int slot;
        int error;
    };

    CardStatusCore(const IngestionArgs& args, bool multi, Launcher launcher = {});

    const std::shared_ptr<Control>& control() const { return control_; }
    bool multi() const { return multi_; }
    const Slot& slot(int i) const { return slots_[static_cast<size_t>(i)]; }
    int listedCount() const;

    // The run's values, before any slot starts.
    void setRunValues(int startingNumber, int ingestionId, bool wantBurnPrimary, bool wantBurnPre);

    // Refresh: a new listing (reset of the slots, cancel flags and batch).
    void listCards(const std::vector<MountedCard>& cards);
    void listSingleSource(const std::string& source);
    void setTicked(int slot, bool ticked);

    // Start all: every listed and ticked slot, in a new batch.
    std::vector<StartFailure> startAll();
    // A slot's own Start: joins the open batch, or begins a new one of its
    // own.  0, or the error number of a worker that could not be created;
    // nothing happens to a slot already started or running.
    int startOne(int slot);

    // Some slot is started or running.
    bool busy() const;
    bool batchOpen() const { return batchOpen_; }
    // Every slot of the open batch has ended: time for the completion pass.
    bool batchDone() const { return batchOpen_ && !busy(); }
    int batchSeconds() const;

    // Stop: cancel every slot.  abandonUnfinished gives up on the slots
    // still started or running after the wait; returns how many.
    void requestStop();
    bool stopped() const { return wasCancelled_; }
    int abandonUnfinished();

    SlotView view(int slot) const;

    PassOutcome completionPass(const PassHooks& hooks);

    static constexpr const char* kNoCardsPrompt = "Mount up to 8 cards and then press Refresh.";
    static constexpr const char* kIdle = "No ingestions running";
    static constexpr const char* kAbandoned = "ERROR: Stopped (did not end in time)";

private:
    void resetControls();
    int launch(int slot);
    std::string newestOfBatch() const;

    std::shared_ptr<Control> control_;
    IngestionArgs args_;
    bool multi_;
    Launcher launcher_;
    std::vector<Slot> slots_;
    bool wasCancelled_ = false;
    bool batchOpen_ = false;
    std::chrono::steady_clock::time_point batchStart_ = std::chrono::steady_clock::now();
};
