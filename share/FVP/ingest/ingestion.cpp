#include "share/FVP/ingest/ingestion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion_copyfile.h"
#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_steps.h"
#include "share/FVP/ingest/jpeg_verify_queue.h"
#include "share/imagefile/imagehash.h"
#include "share/util/strutil.h"

namespace {

constexpr const char kUsage[] =
    "arg count -- copycard copy card_folder backup_folder primary_folder DNG_Converter_path "
    "wantBackup nameFormat folderFormat paritionSize includeExtensions extensions preview embed "
    "verifyOnly sidecar_path wantJPEGVerify startingNumber numberRangeDigits ingestion_id "
    "clientName projectName CRDefaults numberRangeSource fileArray backup_folder_post "
    "wantBackupPost wantConvertDNGs wantXMPtoJPG extractJPG converterParams";

bool flagOn(const std::string& text) { return !text.empty() && text[0] == '1'; }

}  // namespace

Ingestion::Ingestion(Ingest& ingest, uint64_t generation) : ingest_(ingest), generation_(generation) {}

Ingestion::~Ingestion() = default;

Control& Ingestion::control() const { return ingest_.control(); }
int Ingestion::slot() const { return ingest_.slot(); }
bool Ingestion::ownsSlot() const { return generation_ == 0 || control().isCurrent(slot(), generation_); }

bool Ingestion::isCancelled() const { return control().isCancelled(slot()) || !ownsSlot(); }

bool Ingestion::fatal(const char* message) {
    if (ownsSlot()) control().setError(slot(), true);
    ++failureCount_;
    // The same failure of many images is told once with its count, so the
    // text stays short and every distinct failure keeps its place in it.
    const std::string text = message ? message : "?";
    auto seen = std::find_if(errorCounts_.begin(), errorCounts_.end(),
                             [&text](const std::pair<std::string, int>& error) { return error.first == text; });
    if (seen == errorCounts_.end()) {
        errorCounts_.emplace_back(text, 1);
    } else {
        ++seen->second;
    }
    errorText_.clear();
    for (const auto& [error, count] : errorCounts_) {
        if (errorText_.size() >= kIngestionErrorSize) break;   // cut below anyway
        if (!errorText_.empty()) errorText_ += " / ";
        errorText_ += error;
        if (count > 1) errorText_ += " (" + std::to_string(count) + " times)";
    }
    cutUtf8(errorText_, kIngestionErrorSize - 1);
    return false;
}

void Ingestion::failFile(const char* message, const std::string& path, const std::string& destination) {
    std::string line = "\nERROR: ";
    line += message && *message ? message : "?";
    line += ": \"" + readablePath(path) + "\"";
    if (!destination.empty()) line += " --> \"" + readablePath(destination) + "\"";
    line += '\n';
    writeLogText(line);
    fatal(message && *message ? message : "?");
}

void Ingestion::writeLogText(const std::string& text) {
    std::lock_guard lk(logMutex_);
    jobLog_ += text;
    hasJobLog_ = true;
}

void Ingestion::writeLogFmt(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformatCut(1000, format, ap);
    va_end(ap);
    writeLogText(text);
}

void Ingestion::setStatusFmt(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    statusText_ = vformatCut(kIngestionErrorSize, format, ap);
    va_end(ap);
    if (ownsSlot()) control().setStatus(slot(), statusText_.c_str());
}

std::string Ingestion::jobLog() const {
    std::lock_guard lk(logMutex_);
    return jobLog_;
}

bool Ingestion::hasJobLog() const {
    std::lock_guard lk(logMutex_);
    return hasJobLog_;
}

std::string Ingestion::newestFolder() const {
    std::lock_guard lk(logMutex_);
    return newestFolder_;
}

void Ingestion::setNewestFolder(const std::string& folder) {
    std::lock_guard lk(logMutex_);
    newestFolder_ = folder;
}

void Ingestion::reportMissingStep(const char* step) {
    for (const std::string& s : missingSteps_) {
        if (s == step) return;
    }
    missingSteps_.emplace_back(step);
    writeLogFmt("\nERROR: %s is not available in this build.\n", step);
    std::string message = step;
    message += " not available";
    fatal(message.c_str());
}

char* Ingestion::readBuffer() {
    if (!readBuffer_) readBuffer_.reset(new (std::nothrow) char[kCopyBufferSize]);
    return readBuffer_.get();
}

bool Ingestion::readArguments(const IngestionArgs& args) {
    const std::vector<std::string>& a = args.text;
    IngestionSettings& s = settings_;
    s.ingestionId = atoi(a[kArgIngestionId].c_str());
    s.source = a[kArgCardFolder];
    s.converterPath = a[kArgConverterPath];
    s.wantBackup = flagOn(a[kArgWantBackup]);
    s.wantBackupPost = flagOn(a[kArgWantBackupPost]);
    // The roots are known before any of them is checked, so a run that
    // fails on one still hands the completion pass all of them.
    if (s.wantBackup) {
        s.firstRoot = a[kArgBackupFolder];
        s.secondRoot = a[kArgPrimaryFolder];
    } else {
        s.firstRoot = a[kArgPrimaryFolder];
        s.secondRoot.clear();
        s.converterPath.clear();
    }
    if (s.wantBackupPost) {
        s.postRoot = a[kArgBackupFolderPost];
    } else {
        s.postRoot.clear();
    }
    if (s.wantBackup && s.firstRoot == s.secondRoot) {
        writeLogText("\nERROR: Backup and primary folders must be different.\n");
        return fatal("Backup and primary folders must be different");
    }
    if (!mkpath(s.firstRoot, true)) return false;
    if (s.wantBackupPost) {
        const std::string& other = s.wantBackup ? s.secondRoot : s.firstRoot;
        if (s.postRoot == other) {
            writeLogText("\nERROR: Backup and primary folders must be different.\n");
            return fatal("Backup and primary folders must be different");
        }
        if (!mkpath(s.postRoot, true)) return false;
    }
    s.nameFormat = a[kArgNameFormat];
    s.folderFormat = a[kArgFolderFormat];
    s.partitionSize = atoi(a[kArgPartitionSize].c_str());
    if (s.partitionSize <= 0) s.partitionSize = 1000000;
    s.includeMode = flagOn(a[kArgIncludeExtensions]);
    s.extensions = " " + a[kArgExtensions] + " ";
    s.previewOption = a[kArgPreview];
    s.embedOption = a[kArgEmbed];
    s.verifyOnly = a[kArgVerifyOnly] == "verifyOnly";
    s.sidecarTemplate = a[kArgSidecarTemplate];
    s.wantJpegVerify = flagOn(a[kArgWantJpegVerify]);
    s.convertDngs = flagOn(a[kArgConvertDngs]);
    s.xmpToJpeg = flagOn(a[kArgXmpToJpeg]);
    s.extractJpeg = flagOn(a[kArgExtractJpeg]);
    s.converterParams = a[kArgConverterParams];
    s.numberRangeDigits = atoi(a[kArgNumberRangeDigits].c_str());
    s.clientName = a[kArgClientName];
    s.projectName = a[kArgProjectName];
    s.developDefaults = a[kArgDevelopDefaults];
    s.numberRangeSource = flagOn(a[kArgNumberRangeSource]) ? 1 : 2;
    if (s.numberRangeSource == 1) s.numberRangeDigits = 4;
    s.hasFileArray = args.hasFileArray;
    s.fileArray = args.fileArray;
    control().setupNumberRangeParams(s.numberRangeDigits);
    return true;
}

bool Ingestion::waitForClearance() {
    const int64_t firstTime = images_.getTime(sourceRoot_.c_str());
    for (;;) {
        if (control().waitForClearanceAndLock(slot(), firstTime, std::chrono::milliseconds(250), generation_))
            return true;
        if (isCancelled()) return fatal("Stopped");
    }
}

bool Ingestion::nameAllImages() {
    // Clearance is released whatever happens, so the other sources get their turn.
    struct ClearanceRelease {
        Control& control;
        int slot;
        ~ClearanceRelease() { control.clearanceUnlock(slot); }
    } release{control(), slot()};
    for (int i = 0; i < images_.count(); ++i) {
        // A Stop, or a window that gave up on this worker, ends the naming
        // at once: the numbers and ranges belong to the next batch then.
        if (isCancelled()) return fatal("Stopped");
        Image& image = images_.at(i);
        const char* message = "";
        if (!image.makePaths(&message)) {
            if (isCancelled()) return fatal("Stopped");
            // One image that cannot be named costs that image alone.
            image.failed = true;
            failFile(message, image.fullSourcePath(sourceRoot_.c_str()), image.failedDestination);
            continue;
        }
        if (!image.nameProblem.empty()) {
            // Copied under a name the destination takes; named and counted,
            // and the run does not count as a clean one.
            const std::string copyName = image.extension.empty() ? image.newName : image.newName + "." + image.extension;
            writeLogFmt("\nERROR: %s, copied as \"%s\": \"%s\"\n", image.nameProblem.c_str(), copyName.c_str(),
                        readablePath(image.sourcePath).c_str());
            ++counters_.renamed;
            fatal(image.nameProblem.c_str());
        }
    }
    return true;
}

bool Ingestion::copyAllImages() {
    for (int i = 0; i < images_.count(); ++i) {
        Image& image = images_.at(i);
        if (image.failed) continue;
        const char* message = "";
        if (image.doFirstCopy(&message)) {
            // A copy made now is this slot's to carry on to the other roots,
            // for any slot of the batch that finds it there.
            if (settings_.wantBackup && !image.targetPath.empty() && !image.firstCopyExisted)
                control().carryFirstCopy(slot(), generation_, image.targetPath);
            continue;
        }
        // No later step looks for a copy that is not there.
        image.targetPath.clear();
        if (strcmp(message, "Stopped") == 0 || isCancelled()) return fatal("Stopped");
        // One image that cannot be copied costs that image alone: it is
        // named, the run goes on with the others and ends as failed.
        if (*message) {
            failFile(message, image.sourcePath, image.failedDestination);
        } else {
            writeLogFmt("\nERROR: the copy of \"%s\" failed\n", readablePath(image.sourcePath).c_str());
            if (errorText_.empty()) fatal("?");
        }
    }
    // A card tells no two names apart by case: of sidecars that differ only
    // so, each image took one, and one that none took is named.
    for (const CardSidecarFinder::LeftBehind& left : cardSidecars_.leftBehind()) {
        writeLogText("\nERROR: sidecar not copied, its name differs only in case from the one taken for \"" +
                     readablePath(left.image) + "\": \"" + readablePath(left.sidecar) + "\"\n");
        fatal(("sidecar not copied: " + left.sidecar).c_str());
    }
    return true;
}

bool Ingestion::finishWithoutBackup() {
    if (!collectJpegVerification()) return false;
    if (!doGPXTagging()) return false;
    find_newest_folder();
    counters_.copiedWithoutConversion = counters_.copied;
    return true;
}

bool Ingestion::finishWithBackup() {
    IngestionSteps& steps = ingestionSteps();
    if (!steps.copyToPrimary) {
        reportMissingStep("Second copies");
        return false;
    }
    // The JPEG decodes go on beside the second copies, which only read the
    // first copies; tagging may rewrite them, so it waits for the findings.
    std::string message;
    const bool copied = steps.copyToPrimary(*this, message);
    const bool verified = collectJpegVerification();
    if (!copied) {
        if (message.empty()) return false;
        cutUtf8(message, 1999);
        writeLogFmt("\nERROR: %s\n", message.c_str());
        if (steps.catalogResult) {
            ThreadLockGuard lock;
            steps.catalogResult(settings_.ingestionId, message);
        }
        return fatal("DNG Converter error");
    }
    return verified && doGPXTagging();
}

void Ingestion::writeReport() {
    const IngestionCounters& c = counters_;
    writeLogText("\nCopying:\n");
    writeLogFmt("    Files skipped because of extension: %d\n", c.skippedByExtension);
    writeLogFmt("    Files skipped because of duplication: %d\n", c.duplicatesSkipped);
    if (c.skippedSpecial > 0) writeLogFmt("    Files skipped: %d (links, pipes or devices)\n", c.skippedSpecial);
    if (c.renamed > 0) writeLogFmt("    Files copied under a changed name: %d\n", c.renamed);
    if (c.unreadableFolders > 0) writeLogFmt("    Folders that could not be read: %d\n", c.unreadableFolders);
    if (c.unreadableEntries > 0) writeLogFmt("    Entries that could not be read: %d\n", c.unreadableEntries);
    writeLogFmt("    Raws converted to DNGs: %d\n", settings_.verifyOnly ? 0 : c.rawsVerified);
    writeLogFmt("    Files copied without conversion: %d\n", c.copiedWithoutConversion);
    writeLogFmt("    JPEGs extracted: %d\n", c.jpegsExtracted);
    writeLogText("\nVerification:\n");
    writeLogFmt("    Raws verified: %d\n", c.rawsVerified);
    if (c.rawsCorrupt > 0) writeLogFmt("    Raws corrupt: %d\n", c.rawsCorrupt);
    writeLogFmt("    JPEGs verified: %d\n", c.jpegsVerified);
    if (c.jpegsCorrupt > 0) writeLogFmt("    JPEGs corrupt: %d\n", c.jpegsCorrupt);
    // What this run copied, not what it found: after failures the two differ.
    const int unverified = c.copied - c.rawsVerified - c.rawsCorrupt - c.jpegsVerified - c.jpegsCorrupt;
    writeLogFmt("    Files copied without error but unverified: %d\n", unverified > 0 ? unverified : 0);
}

bool Ingestion::work(const IngestionArgs& args, const std::string& sourceRoot, std::string& primary,
                     std::string& pre, std::string& post) {
    // However the run ends, the slots waiting on pictures it carries hear how they ended.
    struct CarryingEnd {
        Ingestion& ingestion;
        ~CarryingEnd() { ingestion.endCarrying(); }
    } carryingEnd{*this};
    sourceRoot_ = sourceRoot;
    writeLogFmt("\n------ %s ------\n", ingest_.name().c_str());
    if (args.text.size() != kIngestionArgCount) {
        writeLogText(kUsage);
        return fatal("arg count");
    }
    const bool argumentsRead = readArguments(args);
    pre = settings_.firstRoot;
    primary = settings_.secondRoot;
    post = settings_.postRoot;
    if (!argumentsRead) return false;

    writeLogText("\n");
    if (!readBuffer()) return fatal("can't alloc read buffer");
    const auto start = std::chrono::steady_clock::now();

    if (settings_.hasFileArray ? !scanFileArray() : !scanDir(sourceRoot_, 0)) return false;
    if (!waitForClearance()) return false;
    if (!nameAllImages()) return false;
    if (!copyAllImages()) return false;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();

    IngestionSteps& steps = ingestionSteps();
    if (!control().isMulti() && steps.ejectCard) {
        // When the card leaves the reader now, its copies must be on disk
        // first. Without an eject the flush before the report covers them,
        // and a flush here would only stall the run.
        const bool ejecting = !steps.ejectWanted || steps.ejectWanted();
        if (ejecting && !syncFileSystemOf(settings_.firstRoot)) {
            writeLogFmt("\nERROR: Can't flush %s to its disk.\n", settings_.firstRoot.c_str());
            return fatal("can't sync destination");
        }
        steps.ejectCard();
    }

    const bool finished = settings_.wantBackup ? finishWithBackup() : finishWithoutBackup();
    // This run's own pictures are settled before it waits on those it left
    // to others, so slots that carry each other's pictures never wait on
    // each other.  A failure of those is recorded and fails the run below.
    endCarrying();
    awaitPicturesLeftToOthers();
    // Counted once every root has had its copies: an image copied to any
    // root counts as copied, one that every root held already as a
    // duplicate.  With a backup the second copies alone know which.
    counters_.files -= counters_.duplicatesSkipped;
    writeLogFmt("%d files copied from card took %d min. %d sec.\n", counters_.copied,
                static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    if (!finished) return false;

    writeReport();
    if (counters_.jpegsCorrupt > 0 || counters_.rawsCorrupt > 0)
        return fatal("One or more image files were corrupt.");

    // Nothing counts as ingested until it is on the destination's device.
    for (const std::string* root : {&settings_.firstRoot, &settings_.secondRoot, &settings_.postRoot}) {
        if (root->empty()) continue;
        // A root that is not there yet holds nothing of this run when the
        // run never needed a folder under it: another slot of the batch
        // copied every picture and makes the root itself.
        struct stat rootStat;
        if (lstat(root->c_str(), &rootStat) != 0 && errno == ENOENT && !usedFolderUnder(*root)) continue;
        if (!syncFileSystemOf(*root)) {
            writeLogFmt("\nERROR: Can't flush %s to its disk.\n", root->c_str());
            return fatal("can't sync destination");
        }
    }
    // A step that recorded a failure and let the run go on (a preview that
    // could not be written, a missing step) still makes the run unsuccessful.
    if (!errorText_.empty()) return false;
    // Files GPS tagging failed on leave the run successful (the copies are
    // all there), but the last line must not deny the errors listed above it.
    if (counters_.gpsErrors > 0)
        writeLogFmt("\nSUCCESSFUL INGESTION - %d GPS tagging error(s) (see GPS Tagging above)\n",
                    counters_.gpsErrors);
    else
        writeLogText("\nSUCCESSFUL INGESTION - no errors detected\n");
    if (counters_.skippedSpecial > 0) {
        setStatusFmt("Successful ingestion (%d images, %d files skipped)", counters_.files, counters_.skippedSpecial);
    } else {
        setStatusFmt("Successful ingestion (%d images)", counters_.files);
    }
    if (ownsSlot()) control().setImageCount(slot(), counters_.files);
    return true;
}
