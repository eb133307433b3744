// The block shared by the card-status window and the ingestion workers of one
// run: eight slots with their state, status, error and cancel flags, the
// values that belong to the whole run, and the clearance protocol that lets
// the sources of a run make their names one at a time, oldest first image
// first.
//
// Lock order, outermost first: clearance, the thread lock, this block's
// mutex, the folder lists.  A thread never takes an earlier one while it
// holds a later one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

enum CONTROL_STATE {
    CONTROL_IDLE = 0,          // also: the worker thread could not be created
    CONTROL_NOT_TAKING_PART = 1,
    CONTROL_STARTED = 2,       // thread being created
    CONTROL_RUNNING = 3,
    CONTROL_FINISHED = 4,
};

inline constexpr int kControlSlots = 8;
inline constexpr size_t kControlStatusSize = 500;
inline constexpr size_t kControlVolumeSize = 100;
inline constexpr size_t kNewestFolderSize = 1000;

struct ClearanceSlot {
    bool served = false;       // this slot has had its turn
    bool registered = false;   // this slot has reported its first-image time
    int64_t firstImageTime = 0;
};

// One folder made from a number-range macro, with the image numbers filed in it.
struct NumberRange {
    std::string folderPath;
    int lowest = 0;
    int highest = 0;
};

// The number-range form of a run, chosen once from the digit count.
struct NumberRangeForm {
    const char* marker = "";        // what the macro yields
    const char* placeholder = "";   // written into the folder name until completion
    const char* format = "";        // one group number
    const char* pairFormat = "";    // the final "lowest-highest" name
    int markerLength = -1;          // -1 while the form is not set up
    int limit = 0;
};

// How a picture that one slot of a batch left to another ended.
enum class CarriedOutcome {
    Standing,        // it stands under every root, converted where conversion is on
    Failed,          // the slot that carried it failed for it, or no slot carried it on
    Stopped,         // the slot that carried it was stopped, or given up, before it stood there
    WaiterStopped,   // the slot that asked was stopped before the answer came
};

// The thread lock: held around every call into code with shared state
// (macro expansion, duplicate keys, sidecars, GPS, JPEG extraction and
// verification, XMP into JPEG, catalog calls).  Process-wide, because that
// state is process-wide.
std::mutex& engineThreadLock();

// Lock wrappers that count, per thread, how many engine locks are held.
// Cancellation is cooperative, so the count is only a guard for code that
// must not block while a lock is held.
void lockMutex(std::mutex& m);
void unlockMutex(std::mutex& m);
int engineLocksHeldByThisThread();

class EngineLockGuard {
public:
    explicit EngineLockGuard(std::mutex& m) : m_(m) { lockMutex(m_); }
    ~EngineLockGuard() { unlockMutex(m_); }
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;

private:
    std::mutex& m_;
};

// RAII form of Control::threadLock for workers.
class ThreadLockGuard : public EngineLockGuard {
public:
    ThreadLockGuard() : EngineLockGuard(engineThreadLock()) {}
};

class Control {
public:
    Control();
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Prepares the slot table for the next batch.  Called by the window only
    // while no worker of the run is started or running.
    void reset();
    void resetCancelled();
    void resetStates();

    void setVolume(int slot, const char* name);
    std::string getVolume(int slot) const;

    void setStatus(int slot, const char* text);
    void getStatus(int slot, char* buffer, size_t size) const;
    std::string getStatus(int slot) const;

    void setError(int slot, bool flag);
    bool getError(int slot) const;

    // Sets the cancel flag and wakes a worker waiting for clearance.
    void cancel(int slot);
    bool isCancelled(int slot) const;

    void setState(int slot, CONTROL_STATE state);
    CONTROL_STATE getState(int slot) const;
    bool areAllStatesExited() const;

    void setImageCount(int slot, int n);
    int getImageCount(int slot) const;
    // With `store`, the sum is also recorded as the image count of the run's
    // catalog ingestion record.
    int getTotalImageCount(bool store = false) const;

    // Takes (`lock` true) or releases the process-wide thread lock.  Every
    // caller passes kind 1; ThreadLockGuard is the scoped form.
    void threadLock(int kind, bool lock);

    int getAndIncrementStartingNumber();
    int getNextAutoIncr();
    // The same for a worker: only while `generation` (0: any) is still the
    // slot's and the slot is not cancelled, so a worker the window gave up on
    // never takes numbers of the next batch.  False when nothing was taken.
    bool takeStartingNumber(int slot, uint64_t generation, int* number);
    bool takeNextAutoIncr(int slot, uint64_t generation, int* number);

    // Per-run values the window sets before it starts workers and reads after.
    void setStartingNumber(int n);
    int getStartingNumber() const;
    void setIngestionId(int id);
    int getIngestionId() const;
    void setMulti(bool multi);
    bool isMulti() const;
    void setBurnFlags(bool primary, bool pre);
    bool wantBurnPrimary() const;
    bool wantBurnPre() const;

    // Participants of clearance.  The window flags every slot of a start
    // before it creates any worker; starting a slot clears its clearance
    // record so a slot started again takes part afresh.
    void setParticipant(int slot, bool participant);
    bool isParticipant(int slot) const;
    // Flags the slot as a participant, clears its clearance record and sets
    // it to started.  False when the slot is already started or running.
    bool prepareStart(int slot);
    // The worker of a started slot could not be created: the slot goes back
    // to idle and stops taking part, so no other worker waits for it.
    void startFailed(int slot);
    // Gives up on a worker that did not end in time after a cancel: the slot
    // is finished with an error and the worker is left to end on its own.
    void abandon(int slot, const char* status);

    // Each start of a slot (and each abandon) opens a new generation.  A
    // worker remembers the generation it started in; once that is no longer
    // the slot's, the worker counts as cancelled and its reports no longer
    // reach the slot, so a worker left behind never disturbs a later run.
    uint64_t generation(int slot) const;
    bool isCurrent(int slot, uint64_t generation) const;
    // setState for a worker: only while its generation is the slot's.
    void setStateIfCurrent(int slot, uint64_t generation, CONTROL_STATE state);

    // One clearance attempt for `slot` whose first image has the given
    // modification time.  Waits up to `maxWait` for the state of the run to
    // change; true when the slot holds clearance (release it with
    // clearanceUnlock).  A cancel of the slot ends the wait at once.
    // With a nonzero `generation`, a worker of an older generation is never
    // granted clearance.
    bool waitForClearanceAndLock(int slot, int64_t firstImageTime,
                                 std::chrono::milliseconds maxWait = std::chrono::milliseconds(250),
                                 uint64_t generation = 0);
    void clearanceUnlock(int slot);
    int clearanceHolder() const;

    // Makes one folder with mode 0777 when it does not exist yet; 0 or -1
    // with errno.  Serialised so two workers never race for one folder.
    int mkdir_1arg(const char* path);

    // Number-range form of the run (4, 5 or 6 digits; any other count gives 4).
    void setupNumberRangeParams(int digits);
    NumberRangeForm getNumberRangeParams() const;

    // Number-range registry.
    bool hasRange(const std::string& folderPath) const;
    void addToRange(const std::string& folderPath, const char* numberText);
    // addToRange for a worker, under the same condition as takeStartingNumber.
    // `groupFolder` is the folder the image's group names by its own number;
    // `folderPath` becomes the folder of that group for the rest of the batch.
    bool addToRangeFor(int slot, uint64_t generation, const std::string& folderPath, const std::string& groupFolder,
                       const char* numberText);
    // The folder the group that names `groupFolder` was given in this batch;
    // empty while it has none.
    std::string rangeFolderOfGroup(const std::string& groupFolder) const;
    void clearRanges();
    std::vector<NumberRange> ranges() const;   // newest first
    int rangeLowest() const;
    int rangeHighest() const;

    // Folder lists of the run.  Without `oldPath` the first `length`
    // characters of `newPath` are filed once; with it, every entry beginning
    // with `oldPath` gets that beginning replaced by `newPath`.
    void saveFolders(const char* oldPath, const char* newPath, size_t length, bool primary);
    std::vector<std::string> primaryFolders() const;
    std::vector<std::string> preFolders() const;

    // First copies the workers of this batch published, so a slot that meets
    // one knows another slot of the batch copied that picture.
    void noteFirstCopy(const std::string& path);
    // A noted name another program took before the copy stood there.
    void forgetFirstCopy(const std::string& path);
    bool isFirstCopyOfBatch(const std::string& path) const;

    // Pictures one slot of a batch leaves to another.  A slot that made a
    // first copy carries the picture on to the other roots for every slot
    // that finds that copy and skips the picture: it claims the copy once it
    // stands, and when its run ends it settles every claim, those in
    // `standing` as standing everywhere, the rest as `others` (Failed or
    // Stopped).  A slot settles its own claims before it waits on those of
    // others, so two slots that carry each other's pictures never wait on
    // each other.
    void carryFirstCopy(int slot, uint64_t generation, const std::string& path);
    void endCarrying(int slot, uint64_t generation, const std::unordered_set<std::string>& standing,
                     CarriedOutcome others);
    // How the picture whose first copy is `path` ended, for `slot`, which
    // skipped it.  Waits while the slot that carries it (or, before a claim,
    // any slot of the batch that may still claim it) runs, rechecking at
    // least every 0.25 s.  A carrying slot given up on, or started again,
    // counts as stopped.  A settled answer comes even to a cancelled slot;
    // otherwise a cancel of `slot` (or its generation passing) ends the wait.
    // `carrier`, when given, receives the slot that claimed it (-1: none).
    CarriedOutcome awaitCarried(int slot, uint64_t generation, const std::string& path, int* carrier = nullptr);

    void setNewestFolder(const std::string& folder);
    std::string newestFolder() const;

    // ---- Completion pass, on the main thread once every worker of the run
    // has finished (control_ranges.cpp) ----

    // One number-range registry operation: 'T' tells whether `path` has an
    // entry; 'A' files the image number `numberText` under `path`; 'B'
    // forgets every entry; 'R' is the renaming pass with the run's roots,
    // once per completion pass of a run that was not stopped: each folder is
    // renamed from its placeholder to the range of numbers it received, its
    // twins under the other roots follow, "Number range: L through H" is
    // shown and the range recorded in the catalog. `error` (cleared first) is
    // set when that record fails. `reserved` is only cleared. For 'R', false
    // when any rename or the record failed; every failure has been shown.
    bool store_range(const char* path, char op, const char* numberText, bool* error, void** reserved,
                     const char* firstRoot, const char* primaryRoot, const char* postRoot);

    // `path` moved from under `fromRoot` to under `toRoot`.  False when a
    // root is missing or `path` does not lie under `fromRoot`.
    static bool makePath(const std::string& path, const std::string& fromRoot, const std::string& toRoot,
                         std::string& out);
    // Renames the twin of `oldPath` under `toRoot` to the twin of `newPath`.
    // True when the rename succeeded or there is no twin to rename (no
    // `toRoot`, or a path outside `fromRoot`).  With `updatePrimary` the
    // primary folder list and the newest folder follow the rename.  On
    // failure `problem` says what could not be renamed.
    bool renameOne(const std::string& oldPath, const std::string& newPath, const std::string& fromRoot,
                   const std::string& toRoot, bool updatePrimary, std::string& problem);
    // The twins under the primary and the post-conversion roots.
    bool renameOthers(const std::string& oldPath, const std::string& newPath, const std::string& firstRoot,
                      const std::string& primaryRoot, const std::string& postRoot, std::string& problem);
    // True when the last renaming pass left a range folder (or a twin of
    // one) under its placeholder name.
    bool rangeRenameFailed() const;
    // For a stopped run, which is not renamed: names every range folder that
    // keeps its placeholder name under any root, in the results view.
    void reportPlaceholderFolders(const std::string& firstRoot, const std::string& primaryRoot,
                                  const std::string& postRoot) const;
    // Hands the run's folder lists to the disc burner when the user asked
    // for it; called by every completion pass, stopped runs included.
    void burn(const std::string& primaryRoot, const std::string& firstRoot);
    // Burns one folder list under `label`; a failure is logged and shown.
    bool burnOne(const char* label, const std::string& root, std::vector<std::string> folders);

private:
    bool renameRangeFolders(const std::string& firstRoot, const std::string& primaryRoot,
                            const std::string& postRoot, bool* catalogFailed);
    static bool validSlot(int slot) { return slot >= 0 && slot < kControlSlots; }
    bool workerMayActLocked(int slot, uint64_t generation) const;
    bool mayStillClaimLocked(int slot) const;
    // Wakes every wait on the slots' states: clearance and carried pictures.
    void notifyStateChange();
    void addToRangeLocked(const std::string& folderPath, int number);
    int chooseClearanceLocked() const;
    static void changeFolder(std::vector<std::string>& list, const std::string& oldPath,
                             const std::string& newPath);

    mutable std::mutex mutex_;
    std::condition_variable clearanceChanged_;
    std::condition_variable carriedChanged_;
    int clearanceHolder_ = -1;

    ClearanceSlot clearance_[kControlSlots];
    std::string status_[kControlSlots];
    bool cancelled_[kControlSlots] = {};
    CONTROL_STATE state_[kControlSlots] = {};
    bool error_[kControlSlots] = {};
    std::string volume_[kControlSlots];
    int imageCount_[kControlSlots] = {};
    bool participants_[kControlSlots] = {};
    uint64_t generation_[kControlSlots] = {};

    // The first copies of the batch that a slot carries on (under mutex_).
    struct CarriedPicture {
        int slot = -1;
        uint64_t generation = 0;
        bool settled = false;
        CarriedOutcome outcome = CarriedOutcome::Failed;
    };
    std::unordered_map<std::string, CarriedPicture> carried_;
    bool carryingEnded_[kControlSlots] = {};   // the slot's claims of this start are settled

    std::vector<NumberRange> ranges_;   // newest last
    // Each group's folder by the folder its own number names: they differ
    // once a group steps past a folder left by an earlier run.
    std::unordered_map<std::string, std::string> rangeGroups_;
    bool rangeRenameFailed_ = false;
    int rangeLowest_ = -1;
    int rangeHighest_ = -1;
    NumberRangeForm rangeForm_;

    int startingNumber_ = 1;
    int ingestionId_ = -1;
    std::string newestFolder_;
    int autoIncrement_ = 0;
    bool multi_ = false;
    bool wantBurnPrimary_ = false;
    bool wantBurnPre_ = false;

    mutable std::mutex foldersMutex_;
    std::vector<std::string> primaryFolders_;
    std::vector<std::string> preFolders_;
    std::unordered_set<std::string> firstCopies_;
};
