/*
 * Keeps the state that the slots of a batch share and lets their worker threads coordinate through
 * it. mutex_ guards most of it; foldersMutex_ guards the folder lists and the first copies.
 * prepareStart raises a slot's generation, and calls that take a generation refuse a worker whose
 * number no longer matches, which is how abandon cuts one off. Workers wait on two condition
 * variables, one for their turn at the clearance and one for the fate of a copy another slot
 * carries. Methods ending in Locked expect the caller to hold mutex_.
 */
#include "share/FVP/ingest/control.h"

#include "share/FVP/catalog/dbif.h"
#include "share/FVP/macro/macro.h"
#include "share/util/strutil.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// One counter per thread, so it needs no lock. It counts only what goes through lockMutex and
// unlockMutex; a std::lock_guard on some other mutex leaves it alone.
thread_local int tlsEngineLocksHeld = 0;

// Copies at most size - 1 bytes, never splitting a UTF-8 sequence, always
// terminated.
void copyBounded(char* out, size_t size, const std::string& text) {
    // With a size of 0, size - 1 would wrap round to a huge limit, and there is no room even for
    // the terminator.
    if (size == 0) return;
    // One byte is kept for the terminator: a buffer of 8 takes at most 7 bytes of text.
    const size_t n = utf8CutLength(text, size - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A null text counts as an empty one, so the setters that use this accept null.
std::string cutText(const char* text, size_t maxChars) {
    std::string s = text ? text : "";
    cutUtf8(s, maxChars);
    return s;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Folder paths compare "/" and "\" as equal.
bool startsWithPath(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    // Lengths must match byte for byte, only the kind of separator may differ: "/a\b/c" starts
    // with "/a/b". An empty prefix matches any text.
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a == b || (isSeparator(a) && isSeparator(b))) continue;
        return false;
    }
    return true;
}

}  // namespace

std::mutex& engineThreadLock() {
    // Built on the first call, which the language makes thread-safe, so the lock is usable however
    // early another static object asks for it.
    static std::mutex m;
    return m;
}

void lockMutex(std::mutex& m) {
    // The count goes up only once the lock is held, so a thread still waiting here does not count
    // as a holder.
    m.lock();
    ++tlsEngineLocksHeld;
}

// Must run on the thread that called lockMutex: a std::mutex belongs to the thread that locked it,
// and so does the counter lowered here.
void unlockMutex(std::mutex& m) {
    --tlsEngineLocksHeld;
    m.unlock();
}

int engineLocksHeldByThisThread() { return tlsEngineLocksHeld; }

Control::Control() {
    // The names are set here and not in reset, so a reset between batches keeps the volumes
    // already assigned.
    for (auto& v : volume_) v = "[none]";
    reset();
}

Control::~Control() {
    // The macro engine keeps the last image it read open; a finished run lets go of it.
    ThreadLockGuard lock;
    char unused[2];
    doEXIFmacro(nullptr, nullptr, unused, sizeof unused);
}

// Returns the slots to idle for a new batch. The generations are left as they are, so a number
// once given to an abandoned worker does not come round again. The volumes, the folder lists, the
// ingestion id and the two running numbers stay as well.
void Control::reset() {
    {
        std::lock_guard lk(mutex_);
        for (int i = 0; i < kControlSlots; ++i) {
            participants_[i] = false;
            clearance_[i] = ClearanceSlot{};
            status_[i] = "Ready";
            error_[i] = false;
            imageCount_[i] = 0;
            cancelled_[i] = false;
            state_[i] = CONTROL_IDLE;
        }
        newestFolder_.clear();
        // setupNumberRangeParams fills the form only while its markerLength is -1, so the form is
        // put back to its defaults here.
        rangeForm_ = NumberRangeForm{};
        clearanceHolder_ = -1;
        carried_.clear();
        for (bool& ended : carryingEnded_) ended = false;
    }
    {
        std::lock_guard lk(foldersMutex_);
        firstCopies_.clear();
    }
    // clearRanges takes mutex_ itself, so it has to come after the block above has let go of it.
    clearRanges();
}

void Control::noteFirstCopy(const std::string& path) {
    std::lock_guard lk(foldersMutex_);
    firstCopies_.insert(path);
}

void Control::forgetFirstCopy(const std::string& path) {
    std::lock_guard lk(foldersMutex_);
    firstCopies_.erase(path);
}

bool Control::isFirstCopyOfBatch(const std::string& path) const {
    std::lock_guard lk(foldersMutex_);
    return firstCopies_.count(path) != 0;
}

// Both kinds of waiter look at states and cancel flags, so both are woken. The callers release
// mutex_ first; otherwise the woken threads would run straight into it.
void Control::notifyStateChange() {
    clearanceChanged_.notify_all();
    carriedChanged_.notify_all();
}

void Control::carryFirstCopy(int slot, uint64_t generation, const std::string& path) {
    if (!validSlot(slot)) return;
    std::lock_guard lk(mutex_);
    // A worker given up on claims nothing: the batch it belonged to may be
    // over, and its claim would hide that of a slot of the next one.
    if (generation != 0 && generation_[slot] != generation) return;
    // The outcome written here is a placeholder: awaitCarried does not read it until settled is
    // true. A new claim for the same path replaces the earlier one.
    carried_[path] = CarriedPicture{slot, generation, false, CarriedOutcome::Failed};
}

// Settles the open claims of one slot and generation. With claims on A and B, standing = {A} and
// others = Failed, A becomes Standing and B becomes Failed.
void Control::endCarrying(int slot, uint64_t generation, const std::unordered_set<std::string>& standing,
                          CarriedOutcome others) {
    if (!validSlot(slot)) return;
    {
        std::lock_guard lk(mutex_);
        for (auto& [path, picture] : carried_) {
            // The match is against the generation stored in the claim, not the slot's present one,
            // so a worker given up on can still settle its own claims but not those of its
            // successor. A claim settled once keeps its first outcome.
            if (picture.slot != slot || picture.generation != generation || picture.settled) continue;
            picture.settled = true;
            picture.outcome = standing.count(path) != 0 ? CarriedOutcome::Standing : others;
        }
        // A copy the slot found under the first root and carried on (one
        // another program put under the name it had chosen, say) answers a
        // slot that took it for this batch's as well.
        if (generation == 0 || generation_[slot] == generation) {
            // try_emplace leaves an existing entry alone, so neither a claim just settled nor
            // another slot's claim is overwritten.
            for (const std::string& path : standing)
                carried_.try_emplace(path, CarriedPicture{slot, generation, true, CarriedOutcome::Standing});
        }
        // Tells waiters that this slot will claim nothing more. A stale worker must not set it, or
        // they would stop waiting for the worker now running in the slot.
        if (generation == 0 || generation_[slot] == generation) carryingEnded_[slot] = true;
    }
    carriedChanged_.notify_all();
}

bool Control::mayStillClaimLocked(int slot) const {
    return participants_[slot] && (state_[slot] == CONTROL_STARTED || state_[slot] == CONTROL_RUNNING) &&
           !carryingEnded_[slot];
}

// Looks the path up again on each round. A settled claim gives its outcome; an open one is waited
// for while its carrier is current and running; with no claim, the wait lasts only while another
// slot may still make one.
CarriedOutcome Control::awaitCarried(int slot, uint64_t generation, const std::string& path, int* carrier) {
    if (carrier) *carrier = -1;
    if (!validSlot(slot)) return CarriedOutcome::Failed;
    std::unique_lock lk(mutex_);
    for (;;) {
        const auto found = carried_.find(path);
        if (found != carried_.end()) {
            const CarriedPicture& picture = found->second;
            // Set again on each round, since the claim may have been replaced by another slot's
            // during the wait.
            if (carrier) *carrier = picture.slot;
            if (picture.settled) return picture.outcome;
            // A carrier given up on, or started again, never settles this claim.
            if (picture.generation != 0 && generation_[picture.slot] != picture.generation)
                return CarriedOutcome::Stopped;
            // The carrier ended without settling the claim, so nothing would ever answer it.
            if (state_[picture.slot] != CONTROL_STARTED && state_[picture.slot] != CONTROL_RUNNING)
                return CarriedOutcome::Failed;
        } else {
            // The slot that made the copy claims it the moment its copy
            // returns; once no other slot of the batch may still claim
            // anything, none carries it on.
            bool claimable = false;
            // The waiting slot is left out: it is usually running itself and would otherwise keep
            // its own wait alive.
            for (int other = 0; other < kControlSlots && !claimable; ++other)
                claimable = other != slot && mayStillClaimLocked(other);
            if (!claimable) return CarriedOutcome::Failed;
        }
        // Tested after the claim, so an answer that is already there is returned even to a slot
        // that has been cancelled.
        if (!workerMayActLocked(slot, generation)) return CarriedOutcome::WaiterStopped;
        // The wait is timed because carryFirstCopy and prepareStart change what is tested here
        // without notifying; such a change is noticed within about 250 ms.
        carriedChanged_.wait_for(lk, std::chrono::milliseconds(250));
    }
}

void Control::resetCancelled() {
    std::lock_guard lk(mutex_);
    for (bool& c : cancelled_) c = false;
}

void Control::resetStates() {
    std::lock_guard lk(mutex_);
    for (auto& s : state_) s = CONTROL_IDLE;
}

void Control::setVolume(int slot, const char* name) {
    if (!validSlot(slot)) return;
    std::lock_guard lk(mutex_);
    volume_[slot] = cutText(name, kControlVolumeSize - 1);
}

std::string Control::getVolume(int slot) const {
    if (!validSlot(slot)) return "[volume unknown]";
    std::lock_guard lk(mutex_);
    return volume_[slot];
}

void Control::setStatus(int slot, const char* text) {
    if (!validSlot(slot)) return;
    std::lock_guard lk(mutex_);
    status_[slot] = cutText(text, kControlStatusSize - 1);
}

void Control::getStatus(int slot, char* buffer, size_t size) const {
    if (!buffer || size == 0) return;
    // The string overload takes mutex_ and returns a copy, so the cutting happens outside the
    // lock. An invalid slot gives an empty string.
    copyBounded(buffer, size, getStatus(slot));
}

std::string Control::getStatus(int slot) const {
    if (!validSlot(slot)) return "";
    std::lock_guard lk(mutex_);
    return status_[slot];
}

void Control::setError(int slot, bool flag) {
    if (!validSlot(slot)) return;
    std::lock_guard lk(mutex_);
    error_[slot] = flag;
}

bool Control::getError(int slot) const {
    if (!validSlot(slot)) return false;
    std::lock_guard lk(mutex_);
    return error_[slot];
}

// Only raises the flag; the state stays as it is until the worker reacts. The wake-up lets waiters
// see the flag at once instead of at their next timeout.
void Control::cancel(int slot) {
    if (!validSlot(slot)) return;
    {
        std::lock_guard lk(mutex_);
        cancelled_[slot] = true;
    }
    notifyStateChange();
}

bool Control::isCancelled(int slot) const {
    if (!validSlot(slot)) return false;
    std::lock_guard lk(mutex_);
    return cancelled_[slot];
}

void Control::setState(int slot, CONTROL_STATE state) {
    if (!validSlot(slot)) return;
    {
        std::lock_guard lk(mutex_);
        state_[slot] = state;
    }
    // A participant that finishes may be the one the others wait for.
    notifyStateChange();
}

CONTROL_STATE Control::getState(int slot) const {
    if (!validSlot(slot)) return CONTROL_IDLE;
    std::lock_guard lk(mutex_);
    return state_[slot];
}

bool Control::areAllStatesExited() const {
    std::lock_guard lk(mutex_);
    return std::all_of(std::begin(state_), std::end(state_), [](CONTROL_STATE s) {
        // An idle slot does not count as exited, so slots that are not used have to be marked
        // CONTROL_NOT_TAKING_PART before this can be true.
        return s == CONTROL_NOT_TAKING_PART || s == CONTROL_FINISHED;
    });
}

void Control::setImageCount(int slot, int n) {
    if (!validSlot(slot)) return;
    std::lock_guard lk(mutex_);
    imageCount_[slot] = n;
}

int Control::getImageCount(int slot) const {
    if (!validSlot(slot)) return 0;
    std::lock_guard lk(mutex_);
    return imageCount_[slot];
}

int Control::getTotalImageCount(bool store) const {
    int sum = 0;
    int id;
    {
        std::lock_guard lk(mutex_);
        for (int n : imageCount_) sum += n;
        // The id is read under the same lock as the counts, and the database is called after it is
        // released, so a slow write does not hold up the workers.
        id = ingestionId_;
    }
    if (store) DbAddIngestionData(id, -1, -1, sum);
    return sum;
}

// Whatever the kind, the same engine mutex is used, so callers with different kinds still exclude
// each other.
void Control::threadLock(int kind, bool lock) {
    (void)kind;
    if (lock) {
        lockMutex(engineThreadLock());
    } else {
        unlockMutex(engineThreadLock());
    }
}

int Control::getAndIncrementStartingNumber() {
    std::lock_guard lk(mutex_);
    // Hands out the stored value and then raises it: a start of 100 gives 100, then 101.
    return startingNumber_++;
}

int Control::getNextAutoIncr() {
    std::lock_guard lk(mutex_);
    // Raises first, so the stored value is the last one handed out: from 7 the next is 8.
    return ++autoIncrement_;
}

bool Control::workerMayActLocked(int slot, uint64_t generation) const {
    if (!validSlot(slot)) return false;
    // Generation 0 stands for a caller not tied to a particular start and skips that test; the
    // cancel flag counts for it too.
    return (generation == 0 || generation_[slot] == generation) && !cancelled_[slot];
}

// The permission test and the increment share one lock, so a worker cancelled or abandoned in
// between cannot use up a number. On false, *number is not written.
bool Control::takeStartingNumber(int slot, uint64_t generation, int* number) {
    std::lock_guard lk(mutex_);
    if (!workerMayActLocked(slot, generation)) return false;
    *number = startingNumber_++;
    return true;
}

bool Control::takeNextAutoIncr(int slot, uint64_t generation, int* number) {
    std::lock_guard lk(mutex_);
    if (!workerMayActLocked(slot, generation)) return false;
    *number = ++autoIncrement_;
    return true;
}

void Control::setStartingNumber(int n) {
    std::lock_guard lk(mutex_);
    startingNumber_ = n;
}

int Control::getStartingNumber() const {
    std::lock_guard lk(mutex_);
    return startingNumber_;
}

void Control::setIngestionId(int id) {
    std::lock_guard lk(mutex_);
    ingestionId_ = id;
}

int Control::getIngestionId() const {
    std::lock_guard lk(mutex_);
    return ingestionId_;
}

void Control::setMulti(bool multi) {
    std::lock_guard lk(mutex_);
    multi_ = multi;
}

bool Control::isMulti() const {
    std::lock_guard lk(mutex_);
    return multi_;
}

void Control::setBurnFlags(bool primary, bool pre) {
    std::lock_guard lk(mutex_);
    wantBurnPrimary_ = primary;
    wantBurnPre_ = pre;
}

bool Control::wantBurnPrimary() const {
    std::lock_guard lk(mutex_);
    return wantBurnPrimary_;
}

bool Control::wantBurnPre() const {
    std::lock_guard lk(mutex_);
    return wantBurnPre_;
}

void Control::setParticipant(int slot, bool participant) {
    if (!validSlot(slot)) return;
    {
        std::lock_guard lk(mutex_);
        participants_[slot] = participant;
    }
    // A slot that leaves may have been the one whose missing registration held back the clearance
    // for the others.
    notifyStateChange();
}

bool Control::isParticipant(int slot) const {
    if (!validSlot(slot)) return false;
    std::lock_guard lk(mutex_);
    return participants_[slot];
}

// Claims the slot for a new worker, or returns false while one is started or running. The cancel
// flag is not cleared here; reset and resetCancelled do that.
bool Control::prepareStart(int slot) {
    if (!validSlot(slot)) return false;
    std::lock_guard lk(mutex_);
    if (state_[slot] == CONTROL_STARTED || state_[slot] == CONTROL_RUNNING) return false;
    participants_[slot] = true;
    // The slot counts as unregistered again, so no other slot gets the clearance until this one
    // has named its first image time or dropped out.
    clearance_[slot] = ClearanceSlot{};
    state_[slot] = CONTROL_STARTED;
    // From here on, a worker left over from an earlier start fails the generation tests.
    ++generation_[slot];
    carryingEnded_[slot] = false;
    return true;
}

uint64_t Control::generation(int slot) const {
    if (!validSlot(slot)) return 0;
    std::lock_guard lk(mutex_);
    return generation_[slot];
}

bool Control::isCurrent(int slot, uint64_t generation) const {
    if (!validSlot(slot)) return false;
    std::lock_guard lk(mutex_);
    // Compares exactly; 0 is no wildcard here, unlike in workerMayActLocked.
    return generation_[slot] == generation;
}

void Control::setStateIfCurrent(int slot, uint64_t generation, CONTROL_STATE state) {
    if (!validSlot(slot)) return;
    {
        std::lock_guard lk(mutex_);
        // Test and write happen under one lock. Calling isCurrent and then setState would let
        // abandon slip in between, and a stale worker could overwrite the state of the next one.
        if (generation_[slot] != generation) return;
        state_[slot] = state;
    }
    notifyStateChange();
}

// Takes back the participation and state set by prepareStart, so the others do not wait for a
// worker that never ran. The generation stays raised.
void Control::startFailed(int slot) {
    if (!validSlot(slot)) return;
    {
        std::lock_guard lk(mutex_);
        participants_[slot] = false;
        state_[slot] = CONTROL_IDLE;
    }
    notifyStateChange();
}

void Control::abandon(int slot, const char* status) {
    if (!validSlot(slot)) return;
    {
        std::lock_guard lk(mutex_);
        // A slot that has already finished keeps its own status and error flag.
        if (state_[slot] != CONTROL_STARTED && state_[slot] != CONTROL_RUNNING) return;
        error_[slot] = true;
        status_[slot] = cutText(status, kControlStatusSize - 1);
        state_[slot] = CONTROL_FINISHED;
        participants_[slot] = false;
        // Disowns the worker without stopping its thread: its later calls that carry the old
        // generation are refused.
        ++generation_[slot];
        // A worker that hangs while holding the clearance would otherwise block every other slot.
        if (clearanceHolder_ == slot) clearanceHolder_ = -1;
    }
    notifyStateChange();
}

// Picks the slot to be served next, or -1. Nobody is chosen until all unfinished participants have
// registered, since the missing one might have the earliest image.
int Control::chooseClearanceLocked() const {
    for (int i = 0; i < kControlSlots; ++i) {
        if (participants_[i] && state_[i] != CONTROL_FINISHED && !clearance_[i].registered) return -1;
    }
    int chosen = -1;
    for (int i = 0; i < kControlSlots; ++i) {
        const ClearanceSlot& c = clearance_[i];
        if (!participants_[i] || state_[i] == CONTROL_FINISHED || !c.registered || c.served) continue;
        // The strict comparison gives a tie to the lower slot. First image times of 300, 100 and
        // 100 in slots 0, 1 and 2 are served in the order 1, 2, 0.
        if (chosen < 0 || c.firstImageTime < clearance_[chosen].firstImageTime) chosen = i;
    }
    return chosen;
}

// Waits for the slot's turn in order of first image time. True means the slot holds the clearance
// and must give it back with clearanceUnlock; mutex_ itself is released on return. False means an
// invalid slot, a stale generation, a cancel or a timeout.
bool Control::waitForClearanceAndLock(int slot, int64_t firstImageTime,
                                      std::chrono::milliseconds maxWait, uint64_t generation) {
    if (!validSlot(slot)) return false;
    std::unique_lock lk(mutex_);
    if (generation != 0 && generation_[slot] != generation) return false;
    ClearanceSlot& mine = clearance_[slot];
    // The time is recorded once per start. A slot that takes no part is not registered and cannot
    // be chosen.
    if (participants_[slot] && !mine.registered) {
        mine.served = false;
        mine.registered = true;
        mine.firstImageTime = firstImageTime;
        // This registration may be the last one the others were waiting for.
        clearanceChanged_.notify_all();
    }
    // Fixed before the loop, so repeated wake-ups do not stretch the wait beyond maxWait.
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    for (;;) {
        if (generation != 0 && generation_[slot] != generation) return false;
        if (clearanceHolder_ < 0 && chooseClearanceLocked() == slot) {
            // Marks the turn as used, so the next choice falls on another slot.
            mine.served = true;
            clearanceHolder_ = slot;
            return true;
        }
        if (cancelled_[slot]) return false;
        if (clearanceChanged_.wait_until(lk, deadline) == std::cv_status::timeout) {
            if (generation != 0 && generation_[slot] != generation) return false;
            // One last look after the timeout: the turn may have come just as the deadline passed.
            if (clearanceHolder_ < 0 && chooseClearanceLocked() == slot) {
                mine.served = true;
                clearanceHolder_ = slot;
                return true;
            }
            return false;
        }
    }
}

void Control::clearanceUnlock(int slot) {
    {
        std::lock_guard lk(mutex_);
        // A second call, or one after abandon has freed the clearance, must not take it away from
        // a slot that holds it by then.
        if (clearanceHolder_ != slot) return;
        clearanceHolder_ = -1;
    }
    clearanceChanged_.notify_all();
}

int Control::clearanceHolder() const {
    std::lock_guard lk(mutex_);
    return clearanceHolder_;
}

int Control::mkdir_1arg(const char* path) {
    // Looking and creating are one step under the lock, so two workers that need the same folder
    // do not both try to make it and have the second fail. Parent folders are not created.
    std::lock_guard lk(mutex_);
    struct stat st;
    if (lstat(path, &st) == 0) return 0;
    return mkdir(path, 0777);
}

void Control::setupNumberRangeParams(int digits) {
    std::lock_guard lk(mutex_);
    // The first call decides the width; later ones change nothing until reset.
    if (rangeForm_.markerLength != -1) return;
    switch (digits) {
    case 5:
        // The marker is as long as the range text: "#NNNN-RRRR#" and two five-digit numbers with a
        // hyphen both take 11 characters. 100000 is the first number that needs a sixth digit.
        rangeForm_ = {"#NNNN-RRRR#", "00000-00000", "%05d", "%05d-%05d", 11, 100000};
        break;
    case 6:
        rangeForm_ = {"#NNNNN-RRRRR#", "000000-000000", "%06d", "%06d-%06d", 13, 1000000};
        break;
    default:
        // Any width other than 5 or 6 falls back to four digits.
        rangeForm_ = {"#NNN-RRR#", "0000-0000", "%04d", "%04d-%04d", 9, 10000};
        break;
    }
}

NumberRangeForm Control::getNumberRangeParams() const {
    std::lock_guard lk(mutex_);
    return rangeForm_;
}

bool Control::hasRange(const std::string& folderPath) const {
    std::lock_guard lk(mutex_);
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [&](const NumberRange& r) { return r.folderPath == folderPath; });
}

void Control::addToRange(const std::string& folderPath, const char* numberText) {
    // Leading zeros do not matter, "0042" gives 42; a null or a text without digits gives 0.
    const int number = numberText ? atoi(numberText) : 0;
    std::lock_guard lk(mutex_);
    addToRangeLocked(folderPath, number);
}

bool Control::addToRangeFor(int slot, uint64_t generation, const std::string& folderPath,
                            const std::string& groupFolder, const char* numberText) {
    const int number = numberText ? atoi(numberText) : 0;
    std::lock_guard lk(mutex_);
    if (!workerMayActLocked(slot, generation)) return false;
    addToRangeLocked(folderPath, number);
    // emplace keeps the first entry, so a group stays tied to the range folder it was first seen
    // with.
    rangeGroups_.emplace(groupFolder, folderPath);
    return true;
}

std::string Control::rangeFolderOfGroup(const std::string& groupFolder) const {
    std::lock_guard lk(mutex_);
    const auto it = rangeGroups_.find(groupFolder);
    return it == rangeGroups_.end() ? std::string() : it->second;
}

void Control::addToRangeLocked(const std::string& folderPath, int number) {
    auto it = std::find_if(ranges_.begin(), ranges_.end(),
                           [&](const NumberRange& r) { return r.folderPath == folderPath; });
    if (it == ranges_.end()) {
        // The first number is both ends of the range. Numbers 12, 7 and 15 for one folder go from
        // 12-12 to 7-12 to 7-15.
        ranges_.push_back(NumberRange{folderPath, number, number});
    } else {
        it->lowest = std::min(it->lowest, number);
        it->highest = std::max(it->highest, number);
    }
    // These two span all folders; -1 means that no number has been added yet.
    if (rangeLowest_ == -1 || number < rangeLowest_) rangeLowest_ = number;
    if (rangeHighest_ == -1 || number > rangeHighest_) rangeHighest_ = number;
}

void Control::clearRanges() {
    std::lock_guard lk(mutex_);
    ranges_.clear();
    rangeGroups_.clear();
    rangeLowest_ = -1;
    rangeHighest_ = -1;
    rangeRenameFailed_ = false;
}

bool Control::rangeRenameFailed() const {
    std::lock_guard lk(mutex_);
    return rangeRenameFailed_;
}

std::vector<NumberRange> Control::ranges() const {
    std::lock_guard lk(mutex_);
    // Newest first: folders added as A, B, C come back as C, B, A.
    return std::vector<NumberRange>(ranges_.rbegin(), ranges_.rend());
}

int Control::rangeLowest() const {
    std::lock_guard lk(mutex_);
    return rangeLowest_;
}

int Control::rangeHighest() const {
    std::lock_guard lk(mutex_);
    return rangeHighest_;
}

void Control::changeFolder(std::vector<std::string>& list, const std::string& oldPath,
                           const std::string& newPath) {
    for (std::string& entry : list) {
        // The rest is cut off by length, which works because matching paths differ at most in the
        // kind of separator. Renaming "/a/old" to "/a/new" turns "/a/old/x" into "/a/new/x".
        if (startsWithPath(entry, oldPath)) entry = newPath + entry.substr(oldPath.size());
    }
}

// Works in two ways: with an oldPath it renames that folder within the entries already listed and
// ignores length; without one it adds newPath to the list.
void Control::saveFolders(const char* oldPath, const char* newPath, size_t length, bool primary) {
    if (!newPath) return;
    std::lock_guard lk(foldersMutex_);
    std::vector<std::string>& list = primary ? primaryFolders_ : preFolders_;
    if (oldPath) {
        changeFolder(list, oldPath, newPath);
        return;
    }
    // length lets a caller pass a longer path and keep only its front: "/a/b/c.jpg" with 4 gives
    // "/a/b". The strlen bound stops a larger length from reading past the end.
    std::string folder(newPath, std::min({length, strlen(newPath), kNewestFolderSize}));
    // Separators are made alike before the search, so one folder written both ways is listed once.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (std::find(list.begin(), list.end(), folder) == list.end()) list.push_back(folder);
}

std::vector<std::string> Control::primaryFolders() const {
    std::lock_guard lk(foldersMutex_);
    return primaryFolders_;
}

std::vector<std::string> Control::preFolders() const {
    std::lock_guard lk(foldersMutex_);
    return preFolders_;
}

// Guarded by mutex_, not by the foldersMutex_ of the two lists.
void Control::setNewestFolder(const std::string& folder) {
    std::lock_guard lk(mutex_);
    newestFolder_ = folder.substr(0, kNewestFolderSize - 1);
}

std::string Control::newestFolder() const {
    std::lock_guard lk(mutex_);
    return newestFolder_;
}
