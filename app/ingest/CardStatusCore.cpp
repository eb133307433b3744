/*
 * Keeps a fixed row of slots, each pairing a source with a copy job, and turns starts, stops and
 * finished jobs into one reported batch. Listing fills the slots, starting hands each job to the
 * launcher, and the completion pass collects the logs and errors and decides the result. The slots
 * and the workers' jobs share one control block, which holds states, errors, cancel flags and
 * status texts; the slots keep only what was listed, ticked and started. The pass is due once a
 * batch is open and no slot is started or running. Listing or Start all clears the marks of the
 * previous batch.
 */
#include "app/ingest/CardStatusCore.h"

#include <strings.h>

#include <cstdio>

#include "share/FVP/catalog/dbif.h"

namespace {

// The job keeps at most this much of the slot's name.
std::string jobName(const std::string& name) { return name.size() > 199 ? name.substr(0, 199) : name; }

bool validSlot(int slot) { return slot >= 0 && slot < kControlSlots; }

}  // namespace

// An empty launcher falls back to Ingest::startDetached, so a caller can supply its own way of
// starting workers. The slot vector gets its full size here and is never resized, so slot numbers
// index both it and the control block.
CardStatusCore::CardStatusCore(const IngestionArgs& args, bool multi, Launcher launcher)
    : control_(std::make_shared<Control>()),
      args_(args),
      multi_(multi),
      launcher_(launcher ? std::move(launcher) : Launcher(&Ingest::startDetached)),
      slots_(kControlSlots) {
    control_->setMulti(multi);
    if (multi_) {
        // Each card of a Cards run is scanned in full: a chosen file list
        // belongs to one source only.
        args_.hasFileArray = false;
        args_.fileArray.clear();
    }
}

int CardStatusCore::listedCount() const {
    int n = 0;
    for (const Slot& s : slots_) n += s.listed ? 1 : 0;
    return n;
}

void CardStatusCore::setRunValues(int startingNumber, int ingestionId, bool wantBurnPrimary, bool wantBurnPre) {
    control_->setStartingNumber(startingNumber);
    control_->setIngestionId(ingestionId);
    control_->setMulti(multi_);
    control_->setBurnFlags(wantBurnPrimary, wantBurnPre);
}

// Clears the cancel flag, the control block and the batch marks, but keeps each slot's listing,
// tick and job, so a new batch can start from the same list. startFailed also stays; that does no
// harm, because the pass reads it only for slots with inBatch set, and launch clears it when
// setting that mark.
void CardStatusCore::resetControls() {
    wasCancelled_ = false;
    control_->reset();
    for (Slot& s : slots_) {
        s.inBatch = false;
        s.tookPart = false;
    }
}

void CardStatusCore::listCards(const std::vector<MountedCard>& cards) {
    resetControls();
    batchOpen_ = false;
    size_t next = 0;
    // Walks all slots rather than all cards, so leftovers of a longer earlier listing are blanked.
    // With three cards, slots 0 to 2 are filled and the rest show "[none]"; cards beyond the last
    // slot are not listed. The old job object stays in its slot until launch compares names.
    for (int i = 0; i < kControlSlots; ++i) {
        Slot& s = slots_[static_cast<size_t>(i)];
        s.startFailed = false;
        if (next < cards.size()) {
            const MountedCard& card = cards[next++];
            control_->setVolume(i, card.name.c_str());
            s.listed = true;
            s.ticked = true;
            s.name = card.name + " (" + card.description + ")";
            s.sourcePath = card.dcimFolder();
            s.device = card.device;
        } else {
            control_->setVolume(i, "[none]");
            s.listed = false;
            s.ticked = false;
            s.name.clear();
            s.sourcePath.clear();
            s.device.clear();
        }
    }
}

void CardStatusCore::listSingleSource(const std::string& source) {
    resetControls();
    for (int i = 0; i < kControlSlots; ++i) {
        Slot& s = slots_[static_cast<size_t>(i)];
        // Assigning a fresh Slot also releases the slot's hold on its old job, unlike listCards,
        // so the next start builds a new one.
        s = Slot{};
        control_->setVolume(i, "[none]");
    }
    Slot& first = slots_[0];
    first.listed = true;
    first.ticked = true;
    first.name = args_.hasFileArray ? "List rooted at " + source : source;
    // rfind with position 0 is a prefix test: "Device: Camera" becomes "ptp", while a folder path
    // is scanned as it stands.
    first.sourcePath = source.rfind("Device: ", 0) == 0 ? "ptp" : source;
}

void CardStatusCore::setTicked(int slot, bool ticked) {
    if (validSlot(slot)) slots_[static_cast<size_t>(slot)].ticked = ticked;
}

// Reuses the slot's job if its name still matches. The comparison uses the shortened name, since a
// 250-character name would never equal the 199 characters the job keeps and would force a new job
// at every start. Arguments and source are set before the launcher runs, so the worker finds them
// in place.
int CardStatusCore::launch(int i) {
    Slot& s = slots_[static_cast<size_t>(i)];
    // A slot that lists another card than at its last start gets a job of
    // that card's name.
    if (!s.ingest || s.ingest->name() != jobName(s.name)) s.ingest = std::make_shared<Ingest>(control_, i, s.name.c_str());
    s.ingest->setArguments(args_);
    s.ingest->setSourceRoot(s.sourcePath.c_str());
    // A refused start returns 0, the same as success, and leaves the slot out of the batch.
    if (!control_->prepareStart(i)) return 0;
    s.inBatch = true;
    s.tookPart = true;
    s.startFailed = false;
    // The slot is marked as in the batch before this call and stays so on failure. That lets the
    // completion pass count a worker that was never created as an error of the batch.
    const int error = launcher_(s.ingest);
    if (error != 0) {
        control_->startFailed(i);
        control_->setError(i, true);
        control_->setStatus(i, "Unable to create thread.");
        s.startFailed = true;
    }
    return error;
}

std::vector<CardStatusCore::StartFailure> CardStatusCore::startAll() {
    resetControls();
    batchOpen_ = true;
    batchStart_ = std::chrono::steady_clock::now();
    // Every participant is flagged before the first worker exists, so no
    // worker takes clearance before the others have registered.
    for (int i = 0; i < kControlSlots; ++i) {
        const Slot& s = slots_[static_cast<size_t>(i)];
        if (s.listed && s.ticked)
            control_->setParticipant(i, true);
        else
            control_->setState(i, CONTROL_NOT_TAKING_PART);
    }
    std::vector<StartFailure> failures;
    for (int i = 0; i < kControlSlots; ++i) {
        const Slot& s = slots_[static_cast<size_t>(i)];
        if (!s.listed || !s.ticked) continue;
        // One failed start does not stop the loop: if slot 2 fails with error 35, {2, 35} is noted
        // and slot 3 is still tried.
        if (const int error = launch(i)) failures.push_back({i, error});
    }
    return failures;
}

int CardStatusCore::startOne(int slot) {
    if (!validSlot(slot) || !slots_[static_cast<size_t>(slot)].listed) return 0;
    const CONTROL_STATE state = control_->getState(slot);
    if (state == CONTROL_STARTED || state == CONTROL_RUNNING) return 0;
    if (!batchOpen_) {
        // A batch of its own, so that its completion pass can run.
        resetControls();
        batchOpen_ = true;
        batchStart_ = std::chrono::steady_clock::now();
        for (int i = 0; i < kControlSlots; ++i)
            if (i != slot) control_->setState(i, CONTROL_NOT_TAKING_PART);
    }
    return launch(slot);
}

bool CardStatusCore::busy() const {
    for (int i = 0; i < kControlSlots; ++i) {
        const CONTROL_STATE state = control_->getState(i);
        if (state == CONTROL_STARTED || state == CONTROL_RUNNING) return true;
    }
    return false;
}

int CardStatusCore::batchSeconds() const {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - batchStart_).count());
}

// Only raises the flags; busy() stays true until the workers end or abandonUnfinished gives up on
// them.
void CardStatusCore::requestStop() {
    wasCancelled_ = true;
    for (int i = 0; i < kControlSlots; ++i) control_->cancel(i);
}

int CardStatusCore::abandonUnfinished() {
    int n = 0;
    for (int i = 0; i < kControlSlots; ++i) {
        const CONTROL_STATE state = control_->getState(i);
        if (state == CONTROL_STARTED || state == CONTROL_RUNNING) {
            control_->abandon(i, kAbandoned);
            ++n;
        }
    }
    return n;
}

CardStatusCore::SlotView CardStatusCore::view(int slot) const {
    SlotView v;
    if (!validSlot(slot)) return v;
    const Slot& s = slots_[static_cast<size_t>(slot)];
    // A slot without a card has neither mark, so it shows "Skipped" as well. Below, the error is
    // tested before the state, so a slot that finished with an error is never green; if it was
    // also cancelled it turns orange instead of red.
    if (!s.ticked && !s.tookPart) {
        v.status = "Skipped";
        v.tint = Tint::Gray;
        return v;
    }
    v.status = control_->getStatus(slot);
    const CONTROL_STATE state = control_->getState(slot);
    if (control_->getError(slot))
        v.tint = control_->isCancelled(slot) ? Tint::Orange : Tint::Red;
    else if (state == CONTROL_IDLE || state == CONTROL_FINISHED)
        v.tint = Tint::Green;
    else
        v.tint = Tint::Black;
    return v;
}

// The folder recorded in the control block wins; only when that is empty are the jobs of the batch
// compared. The comparison is by name and ignores case, so "B_02" beats "a_09", and on a tie the
// lower slot's folder is kept.
std::string CardStatusCore::newestOfBatch() const {
    std::string newest = control_->newestFolder();
    if (!newest.empty()) return newest;
    for (const Slot& s : slots_) {
        if (!s.inBatch || !s.ingest) continue;
        const std::string folder = s.ingest->getNewestFolder();
        if (!folder.empty() && (newest.empty() || strcasecmp(folder.c_str(), newest.c_str()) > 0)) newest = folder;
    }
    return newest;
}

// The order matters: slot errors are gathered first, then range folders are settled, and only then
// are status and result chosen, because a failed rename still turns the batch into a failure. A
// batch that was stopped without errors keeps result 0 and, if anything is listed, an empty
// status.
CardStatusCore::PassOutcome CardStatusCore::completionPass(const PassHooks& hooks) {
    PassOutcome out;
    out.stopped = wasCancelled_;
    std::string primary, pre, post;
    bool haveRoots = false;
    for (int i = 0; i < kControlSlots; ++i) {
        const Slot& s = slots_[static_cast<size_t>(i)];
        if (!s.listed || !s.inBatch) continue;
        if (control_->getError(i) || s.startFailed) out.failed = true;
        if (!s.ingest || s.startFailed) continue;   // never had a job in this batch
        // The roots are taken from the first job found; launch gave every job the same arguments.
        if (!haveRoots) {
            s.ingest->getRoots(primary, pre, post);
            haveRoots = true;
        }
        // Every slot of the batch took part: a card started by its own Start
        // reports its job log even with its box unticked.
        if (hooks.results) hooks.results(s.ingest->getWriteLog());
    }
    const bool anyListed = listedCount() > 0;
    if (!out.stopped && anyListed) {
        bool catalogFailed = false;
        control_->store_range(nullptr, 'R', nullptr, &catalogFailed, nullptr, pre.c_str(),
                              primary.empty() ? nullptr : primary.c_str(), post.empty() ? nullptr : post.c_str());
        // A range folder that kept its placeholder name holds images the
        // user will not find under their numbers: the batch failed.
        if (control_->rangeRenameFailed()) {
            out.failed = true;
            DbAddIngestionResult(control_->getIngestionId(), "Error occurred renaming number-range folder");
        }
        if ((catalogFailed || control_->rangeRenameFailed()) && hooks.renameFailed) hooks.renameFailed();
    } else if (out.stopped && anyListed) {
        control_->reportPlaceholderFolders(pre, primary, post);
    }
    // The catalog keeps the number of images copied, whatever the end.
    const int images = anyListed ? control_->getTotalImageCount(true) : 0;
    if (!anyListed) {
        out.status = kNoCardsPrompt;
    } else if (!out.stopped && !out.failed) {
        // Whole minutes, then seconds padded to two digits: 125 seconds print as 2:05.
        const int seconds = batchSeconds();
        char text[120];
        std::snprintf(text, sizeof text, "Ingestions completed (%d images in %d:%02d)", images, seconds / 60,
                      seconds % 60);
        out.status = text;
    }
    if (out.failed) {
        out.status = "Error(s) occurred";
        // After a Stop the failure is still shown in the status, but the alert hook is not called.
        if (!out.stopped && hooks.batchFailed) hooks.batchFailed();
        out.result = 0;
    } else if (!out.stopped) {
        DbAddIngestionResult(control_->getIngestionId(), "SUCCESS");
        if (hooks.launchViewer) hooks.launchViewer(newestOfBatch());
        out.result = 1;
    }
    control_->burn(primary, pre);
    // A Cards run returns its slots to a startable state for another batch. tookPart is left set,
    // so view() goes on showing the status of a slot that ran unticked.
    if (multi_) {
        control_->resetStates();
        for (Slot& s : slots_) s.inBatch = false;
    }
    // Closing the batch makes batchDone() false, so the pass is not due again until another start
    // opens a new one.
    batchOpen_ = false;
    return out;
}
