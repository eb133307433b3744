// One start of an ingestion job: checks the argument vector, scans the
// source, waits its turn for clearance, names every image and makes its
// folders, copies each image once under the first root, then hands over to
// the later steps and writes its report into the job log.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "share/FVP/ingest/card_sidecar.h"
#include "share/FVP/ingest/control.h"
#include "share/FVP/ingest/ingestion_args.h"
#include "share/FVP/ingest/ingestion_image.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/imagefile/imagehash.h"
#include "share/util/StringArray.h"

class Ingest;
class JpegVerifyQueue;
struct stat;

inline constexpr size_t kIngestionErrorSize = 500;
inline constexpr size_t kCopyBufferSize = 1 << 20;
inline constexpr size_t kDuplicateKeySize = 300;

struct IngestionCounters {
    int files = 0;
    int duplicatesSkipped = 0;  // images of which every root held a copy already
    int skippedByExtension = 0;
    int skippedSpecial = 0;     // links that are not files of the source, pipes, devices
    int copied = 0;             // images this run copied to any root
    int renamed = 0;            // copies named otherwise than their format says (unusable names)
    int unreadableFolders = 0;  // source folders that could not be read
    int unreadableEntries = 0;  // source entries whose properties could not be read
    int copiedWithoutConversion = 0;
    int rawsVerified = 0;
    int rawsCorrupt = 0;
    int jpegsVerified = 0;
    int jpegsCorrupt = 0;
    int jpegsExtracted = 0;
    int gpsTagged = 0;
    int gpsOutOfInterval = 0;
    int gpsErrors = 0;
};

// Settings read from the argument vector.
struct IngestionSettings {
    std::string source;
    std::string converterPath;
    std::string firstRoot;
    std::string secondRoot;          // empty without a backup
    std::string postRoot;            // empty unless a post-conversion backup is wanted
    std::string nameFormat;
    std::string folderFormat;
    int numberRangeSource = 2;       // 1: digits of the file name, 2: running number
    int numberRangeDigits = 4;
    int partitionSize = 1000000;
    bool includeMode = false;
    std::string extensions;          // " LIST " in upper case
    std::string previewOption;
    std::string embedOption;
    std::string converterParams;
    bool verifyOnly = false;
    std::string sidecarTemplate;
    std::string developDefaults;
    std::string clientName;
    std::string projectName;
    int ingestionId = -1;
    bool hasFileArray = false;
    std::vector<std::string> fileArray;
    bool wantBackup = false;
    bool wantBackupPost = false;
    bool wantJpegVerify = false;
    bool convertDngs = false;
    bool xmpToJpeg = false;
    bool extractJpeg = false;
};

class Ingestion {
public:
    // `generation` is the slot's start the ingestion belongs to (0: any).
    explicit Ingestion(Ingest& ingest, uint64_t generation = 0);
    ~Ingestion();
    Ingestion(const Ingestion&) = delete;
    Ingestion& operator=(const Ingestion&) = delete;

    bool work(const IngestionArgs& args, const std::string& sourceRoot, std::string& primary,
              std::string& pre, std::string& post);

    // Records a failure: sets the slot's error flag and appends the message
    // (after " / " when there is one already) to the error text, which never
    // exceeds 499 characters.  Always false.
    bool fatal(const char* message);

    // Records that the file at `path` is lost to this run: one job-log line
    // names it (and `destination`, when the failure is about that), then
    // the failure is recorded; the run goes on with the other files.
    void failFile(const char* message, const std::string& path, const std::string& destination = std::string());

    void writeLogFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void writeLogText(const std::string& text);
    void setStatusFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string jobLog() const;
    bool hasJobLog() const;
    const std::string& errorText() const { return errorText_; }
    std::string newestFolder() const;
    void setNewestFolder(const std::string& folder);

    // Source scan.
    bool scanDir(const std::string& path, int level);
    bool scanFileArray();
    bool skip_extension(const char* fileName, int* counter);
    bool is_raw(const char* path) const;

    // Naming and folders.
    bool makeImageFileName(const char* sourcePath, const char* fileName, int64_t modTime,
                           std::string& newName, std::string& imageNumber, int* sequence);
    bool makeFolderPath(const char* sourcePath, const char* fileName, int64_t modTime,
                        const std::string& imageNumber, int sequence, const std::string& relativeFolder,
                        std::string& folder);
    // The folder at `relative` under the first root and its twins under the
    // primary and post-conversion roots, those of them that exist.
    std::vector<std::string> leftoverRangeFolders(const std::string& relative) const;
    // Makes `path` a free name: itself or the first of its numbered names
    // free (true), or finds the image at `sourcePath` under one of them
    // (false with `duplicate` set).  `uncomparableAt`, when given, receives
    // the first name passed whose picture could not be compared with that
    // of an image with a capture time (empty for none).
    bool make_unique_name(std::string& path, bool* duplicate, const char* sourcePath,
                          std::string* uncomparableAt = nullptr);
    // The duplicate key of the image being copied, made once for all the
    // names it is compared with; its status fields are read first, and its
    // Exif only when a comparison needs it.
    struct DuplicateKey {
        bool statusRead = false;
        ImageKeyStatus status;
        bool tried = false;
        bool made = false;
        char text[kDuplicateKeySize] = "";
    };
    // How the file at `existing` stands to the image at `sourcePath`.
    // `existingLink` is what lstat told of `existing` when the caller has it
    // (a link is examined through the file it names).
    enum class ImageMatch {
        Different,
        Identical,   // equal duplicate keys and bytes, or, without keys, equal sizes and bytes
        Changed,     // a copy of it that this program changed after making it: tagged
                     // or given an XMP packet, the same capture time (or neither with
                     // one; or one whose key the reader could not make, its capture
                     // time read all the same) and picture
        Uncomparable,   // not identical, and there is no telling whether it is a
                        // changed copy: the same capture time (or no key for the
                        // existing file) but a picture that cannot be compared
    };
    ImageMatch matchImage(const char* sourcePath, const std::string& existing, DuplicateKey& sourceKey,
                          const struct stat* existingLink = nullptr);
    // True when the file at `existing` is known to be the image at
    // `sourcePath` (identical, or changed by this program).
    bool isSameImage(const char* sourcePath, const std::string& existing, DuplicateKey& sourceKey,
                     const struct stat* existingLink = nullptr);
    bool mkpath(const std::string& path, bool report);
    // True when mkpath made or found a folder under `root` in this run.
    bool usedFolderUnder(const std::string& root) const;
    void timestamp(char* buffer, size_t size);

    // Copies.
    // What a search for a copy's final name found.
    enum class FreeName { Reserved, Duplicate, NoName, Contended };
    // Searches from `asMade` as make_unique_name does and reserves the name
    // found free in `reservation` (`path` then names it): a name another
    // slot reserved or filled meanwhile is sought again, up to 100 times
    // (Contended after that).  Duplicate: the source stands at `path`
    // already.  NoName: no free name is left; nothing is logged.
    FreeName reserveFreeName(const std::string& asMade, const char* sourcePath, std::string& path,
                             FinalNameReservation& reservation, std::string* uncomparableAt = nullptr);
    // Makes `path` a free final name (or finds the source there already:
    // -1 with `duplicate` set), reserves that name in the process, and
    // creates the hidden temporary the copy is written to (`temporary`, with
    // `mode`); its descriptor, or -1 with errno (0: no unique name).
    // `uncomparableAt` as make_unique_name gives it.
    int creat_unique(std::string& path, mode_t mode, bool* duplicate, const char* sourcePath,
                     std::string& temporary, FinalNameReservation& reservation,
                     std::string* uncomparableAt = nullptr);
    // What became of a copy whose final name another program took between
    // its choice and its publishing.
    enum class LostName { Renamed, Duplicate, Failed };
    // Seeks a name again for the copy of `sourcePath` that lost `target`,
    // from `asMade`, as between slots: the image found under one of those
    // names is its duplicate (`target` then names it); else `target` becomes
    // the next free name, reserved in `reservation`, and the job log says
    // so.  `lost` counts the names this copy lost; past 100 it fails, as
    // when no free name is left (the job log says so).
    LostName seekNameAgain(const std::string& asMade, const char* sourcePath, std::string& target,
                           FinalNameReservation& reservation, int& lost);
    // The job-log line of a copy of `source` that lost the free name
    // `there` to another program and goes to `copy` instead.
    void logTakenMeanwhile(const std::string& there, const std::string& source, const std::string& copy);
    // The job-log line of a copy of `source` made under the numbered name
    // `copy` because the picture at `there` cannot be compared with it.
    void logUncomparableCopy(const std::string& there, const std::string& source, const std::string& copy);
    // A second copy (no per-image values) whose first copy has no sidecar
    // (it was deleted, or the first root was filled while sidecars were off)
    // gets the sidecar made for it as its first copy would have.
    bool create_sidecar(const std::string& target, bool firstCopy, const std::string& source,
                        const char* name, const char* dateTime, const char* imageNumber,
                        bool verbose, const char* extra);
    // The sidecar of a first copy still under its temporary name, made as
    // create_sidecar makes it but written to `into` (a hidden name of the
    // copy's own, free until then) instead of beside `target`: it takes its
    // name beside the copy only once the copy stands under its final name.
    bool stage_sidecar(const std::string& target, const std::string& source, const char* name,
                       const char* dateTime, const char* imageNumber, const std::string& into);
    // With `nameTaken` given, a target that something else took meanwhile
    // (with `noOverwrite`) sets it and returns false, recording nothing.
    bool safe_copy_file(const char* source, const char* target, bool countCopy, bool noOverwrite,
                        bool allowMissing, bool* nameTaken = nullptr);
    // Records once that the metadata template cannot be used (`message`
    // says why); the run's copies go on without sidecars.  True.
    bool giveUpTemplate(const char* message);
    // Whether the latest create_sidecar or stage_sidecar wrote the sidecar
    // itself (rather than finding one there or making none): only such a
    // sidecar is the copy's own.
    bool sidecarMadeForLastCopy() const { return sidecarMadeForLastCopy_; }

    // Hands a complete JPEG copy to the background decoders; false when the
    // run was stopped while the decoders were behind.
    bool queueJpegVerification(int imageIndex, const std::string& path);
    // Waits for the decodes and writes their findings into the counters and
    // the job log, in copy order; false when the run was stopped meanwhile.
    bool collectJpegVerification();

    // Tags the copies registered so far and writes the GPS section of the
    // job log; false only when tagging failed.
    bool doGPXTagging();
    // Tags the copies registered so far (the caller holds the thread lock),
    // adding to the GPS counters; each image counted as an error is kept,
    // named, for the GPS section.  False as GPXtagImageFiles.
    bool tagRegisteredCopies();
    // Records why a tagging pass ended early: "Stopped" when the user
    // stopped the run, else "Error performing GPS tagging".  Always false.
    bool failGpsTagging();

    // Files every first-copy folder in the primary list and keeps the
    // greatest as the newest folder (runs without a backup).
    void find_newest_folder();

    // Pictures shared with the other slots of the batch (with a backup; see
    // Control::carryFirstCopy).  A picture whose first copy another slot of
    // the batch made is left to that slot, and this run succeeds only once
    // it stands under every root.
    void leaveToCarryingSlot(const std::string& sourcePath, const std::string& firstCopy);
    // The second copies tell that the first copy `firstCopy` stands under
    // every root now (converted where conversion is on) with nothing failed
    // on the way.
    void noteStandsUnderEveryRoot(const std::string& firstCopy);
    // How many failures the run has recorded so far.
    int failureCount() const { return failureCount_; }

    // Records, once per step, that a step this ingestion needs is not
    // installed; the ingestion then fails instead of skipping the work.
    void reportMissingStep(const char* step);

    bool isCancelled() const;
    // False once the slot has moved on (a new start, or the window gave up).
    bool ownsSlot() const;
    Control& control() const;
    int slot() const;
    Ingest& ingest() const { return ingest_; }
    const IngestionSettings& settings() const { return settings_; }
    const std::string& sourceRoot() const { return sourceRoot_; }
    IngestionCounters& counters() { return counters_; }
    const IngestionCounters& counters() const { return counters_; }
    ImageArray& images() { return images_; }
    StringArray& gpsFiles() { return gpsFiles_; }
    char* readBuffer();

private:
    bool readArguments(const IngestionArgs& args);
    // create_sidecar and stage_sidecar: the sidecar goes to `into`, or
    // beside `target` when it is empty.
    bool makeSidecar(const std::string& target, bool firstCopy, const std::string& source, const char* name,
                     const char* dateTime, const char* imageNumber, bool verbose, const std::string& into);
    // The image whose first copy is `firstCopy`; null when none is.
    const Image* imageWithFirstCopy(const std::string& firstCopy);
    bool waitForClearance();
    bool nameAllImages();
    bool copyAllImages();
    bool finishWithoutBackup();
    bool finishWithBackup();
    // Settles, once, every picture this run carries for the other slots.
    void endCarrying();
    // Waits for the pictures left to other slots and records, each named,
    // those that do not stand under every root; false when any does not.
    bool awaitPicturesLeftToOthers();
    void writeReport();

    Ingest& ingest_;
    uint64_t generation_;
    IngestionSettings settings_;
    std::string sourceRoot_;
    IngestionCounters counters_;
    ImageArray images_;
    StringArray gpsFiles_;   // copies registered for GPS tagging
    std::string gpsErrorLines_;   // a line naming each image GPS tagging counted as an error
    std::unique_ptr<ImageHash> imageHash_;   // one key maker for the whole job
    std::unique_ptr<char[]> readBuffer_;
    std::unique_ptr<JpegVerifyQueue> jpegVerify_;   // made by the first JPEG to verify

    mutable std::mutex logMutex_;   // the window may read the log of an abandoned worker
    std::string jobLog_;
    bool hasJobLog_ = false;
    std::string newestFolder_;

    std::vector<std::string> missingSteps_;
    // Folders made or found by mkpath in this run; most images go to a
    // folder an earlier one already needed.
    std::unordered_set<std::string> foldersMade_;
    // Number-range folders an earlier run left under their placeholder
    // names, named once each in the job log.
    std::unordered_set<std::string> leftoverRangeFolders_;
    CardSidecarFinder cardSidecars_;
    bool templateUnusable_ = false;
    bool sidecarMadeForLastCopy_ = false;
    // Images by their first copy's path, made when a second copy first needs
    // one.
    std::unordered_map<std::string, int> imagesByFirstCopy_;
    // Pictures left to the slot that made their first copy.
    struct LeftPicture {
        std::string sourcePath;
        std::string firstCopy;
    };
    std::vector<LeftPicture> leftToOthers_;
    // This run's first copies that stand under every root.
    std::unordered_set<std::string> standsUnderEveryRoot_;
    bool carryingEnded_ = false;
    int failureCount_ = 0;
    std::string errorText_;
    // Each distinct failure of the run once, with how often it happened.
    std::vector<std::pair<std::string, int>> errorCounts_;
    std::string statusText_;
};
