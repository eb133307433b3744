// Pictures two cards of one batch share.  With a backup, the slot that finds
// a picture's first copy already made by another slot of the batch leaves
// the picture to that slot, which carries it on to the other roots.  The
// picture is still this card's: the slot that skipped it succeeds only when
// the carrying slot got it under every root, and reports that slot's failure
// or stop for it otherwise.
#include <algorithm>
#include <string>

#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_paths.h"

namespace {

constexpr char kCarrierFailed[] =
    "not under every root; another card of this batch copied it first and failed for it";
constexpr char kCarrierStopped[] = "Stopped before it stood under every root; another card of this batch copied it first";
// The same picture twice on one card, under one name: the first file's copy
// carries the second.
constexpr char kOwnCopyFailed[] = "not under every root; the copy of the same picture made first from this card failed";
constexpr char kOwnCopyStopped[] =
    "Stopped before it stood under every root; the same picture was copied first from this card";

}  // namespace

void Ingestion::leaveToCarryingSlot(const std::string& sourcePath, const std::string& firstCopy) {
    leftToOthers_.push_back(LeftPicture{sourcePath, firstCopy});
}

void Ingestion::noteStandsUnderEveryRoot(const std::string& firstCopy) { standsUnderEveryRoot_.insert(firstCopy); }

void Ingestion::endCarrying() {
    if (carryingEnded_) return;
    carryingEnded_ = true;
    control().endCarrying(slot(), generation_, standsUnderEveryRoot_,
                          isCancelled() ? CarriedOutcome::Stopped : CarriedOutcome::Failed);
}

bool Ingestion::awaitPicturesLeftToOthers() {
    if (leftToOthers_.empty()) return true;
    setStatusFmt("Waiting for the other cards of the batch");
    bool whole = true;
    bool stopped = false;
    for (const LeftPicture& left : leftToOthers_) {
        int carrier = -1;
        const CarriedOutcome outcome = control().awaitCarried(slot(), generation_, left.firstCopy, &carrier);
        const bool ownCopy = carrier == slot();
        switch (outcome) {
        case CarriedOutcome::Standing:
            // Every root holds it: a duplicate, as if this slot had found
            // every copy there itself.
            ++counters_.duplicatesSkipped;
            continue;
        case CarriedOutcome::Failed:
            failFile(ownCopy ? kOwnCopyFailed : kCarrierFailed, left.sourcePath, left.firstCopy);
            break;
        case CarriedOutcome::Stopped:
        case CarriedOutcome::WaiterStopped:
            writeLogText(std::string("\nERROR: ") + (ownCopy ? kOwnCopyStopped : kCarrierStopped) + ": \"" +
                         readablePath(left.sourcePath) + "\" --> \"" + readablePath(left.firstCopy) + "\"\n");
            stopped = true;
            break;
        }
        whole = false;
    }
    // A stop is recorded once, however many pictures it cost.
    const bool stopRecorded = std::any_of(errorCounts_.begin(), errorCounts_.end(),
                                          [](const std::pair<std::string, int>& e) { return e.first == "Stopped"; });
    if (stopped && !stopRecorded) fatal("Stopped");
    return whole;
}
