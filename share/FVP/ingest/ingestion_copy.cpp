// The first copy of every image, the sidecar it gets, and the careful copy
// primitive the later steps share.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "share/FVP/ingest/card_sidecar.h"
#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_copyfile.h"
#include "share/FVP/ingest/ingestion_fsutil.h"
#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_steps.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/ingest/jpeg_verify_queue.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/xmp/sidecar.h"
#include "share/imagefile/xfile.h"
#include "share/util/readfile.h"

namespace {

// Failures of the metadata template itself, the same for every image.
bool isTemplateFailure(const char* message) {
    return strcmp(message, kTemplateNotWellFormed) == 0 || strcmp(message, "can't open metadata template") == 0 ||
           strcmp(message, kTemplateNotRegular) == 0 || strncmp(message, "error reading metadata template", 31) == 0;
}

// Failures of the develop-settings file, the same for every image too.
bool isSettingsFailure(const char* message) {
    return strcmp(message, kSettingsNotRegular) == 0 ||
           strcmp(message, "can't open Camera Raw/Develop settings file") == 0 ||
           strncmp(message, "error reading Camera Raw", 24) == 0 ||
           strncmp(message, "error reading Lightroom Develop settings file", 44) == 0;
}

// The sidecar a copy at `target` takes, named as create_sidecar names it;
// empty when the name takes none.
std::string sidecarPathOf(const std::string& target) {
    if (target.size() < 4 || target[target.size() - 4] != '.') return std::string();
    return target.substr(0, target.size() - 3) + "xmp";
}

bool endsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The source of one copy: a disk file opened read-only or a camera file.
struct CopySource {
    FileDescriptor disk;
    X_FILE camera;
    bool isCamera = false;
};

}  // namespace

void Ingestion::logUncomparableCopy(const std::string& there, const std::string& source, const std::string& copy) {
    writeLogFmt("\n\"%s\" is there already and its picture cannot be compared with \"%s\"; "
                "this image is copied to \"%s\" instead.\n",
                there.c_str(), source.c_str(), copy.c_str());
}

void Ingestion::logTakenMeanwhile(const std::string& there, const std::string& source, const std::string& copy) {
    writeLogFmt("\n\"%s\" was taken by another program meanwhile; \"%s\" is copied to \"%s\" instead.\n",
                there.c_str(), source.c_str(), copy.c_str());
}

Ingestion::FreeName Ingestion::reserveFreeName(const std::string& asMade, const char* sourcePath, std::string& path,
                                               FinalNameReservation& reservation, std::string* uncomparableAt) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = asMade;
        bool duplicate = false;
        if (!make_unique_name(path, &duplicate, sourcePath, uncomparableAt))
            return duplicate ? FreeName::Duplicate : FreeName::NoName;
        // The name stays this copy's until it stands there, whatever the
        // other slots copy meanwhile; one another slot filled since it was
        // found free is sought again.
        if (!reservation.reserve(path)) continue;
        if (!pathExists(path)) return FreeName::Reserved;
        reservation.release();
    }
    return FreeName::Contended;
}

Ingestion::LostName Ingestion::seekNameAgain(const std::string& asMade, const char* sourcePath, std::string& target,
                                             FinalNameReservation& reservation, int& lost) {
    constexpr int kMostNamesLost = 100;
    const std::string lostName = target;
    if (++lost <= kMostNamesLost) {
        std::string next;
        switch (reserveFreeName(asMade, sourcePath, next, reservation)) {
        case FreeName::Duplicate:
            target = next;
            return LostName::Duplicate;
        case FreeName::Reserved:
            logTakenMeanwhile(lostName, sourcePath, next);
            target = next;
            return LostName::Renamed;
        case FreeName::NoName:
        case FreeName::Contended:
            break;
        }
    }
    writeLogText("\nERROR: Can't make unique name. Change file name preference.\n");
    return LostName::Failed;
}

int Ingestion::creat_unique(std::string& path, mode_t mode, bool* duplicate, const char* sourcePath,
                            std::string& temporary, FinalNameReservation& reservation,
                            std::string* uncomparableAt) {
    // The duplicate test takes the thread lock only while it makes keys.  The
    // name found free is reserved in this process until the copy takes it,
    // and the copy is written under a temporary name meanwhile: nothing ever
    // stands under the final name before it is complete.  A name lost to
    // another copy is sought again from the name as made, so the search
    // meets that copy (this very picture, perhaps) and never numbers a
    // numbered name again.
    const std::string asMade = path;
    *duplicate = false;
    switch (reserveFreeName(asMade, sourcePath, path, reservation, uncomparableAt)) {
    case FreeName::Reserved:
        break;
    case FreeName::Duplicate:
        *duplicate = true;
        return -1;
    case FreeName::NoName:
        writeLogText("\nERROR: Can't make unique name. Change file name preference.\n");
        errno = 0;
        return -1;
    case FreeName::Contended:
        errno = EEXIST;
        return -1;
    }
    const int fd = createTemporaryIn(folderOfPath(path), temporary, mode);
    if (fd < 0) reservation.release();
    return fd;
}

bool Image::doFirstCopy(const char** message) {
    Ingestion& ing = ingestion();
    const IngestionSettings& settings = ing.settings();
    if (ing.isCancelled()) {
        *message = "Stopped";
        return false;
    }
    ing.setStatusFmt("1st copy: %s.%s (image %d)", name.c_str(), extension.c_str(), index + 1);

    std::string target;
    if (!makeTargetPath(settings.firstRoot.c_str(), target, message)) return false;
    if (target.size() > 4 && endsWithNoCase(target, ".xmp")) return true;

    // The source is opened before anything is created, so a source that
    // cannot be read never leaves an empty file behind.
    CopySource source;
    if (x_isCameraPath(sourcePath.c_str())) {
        source.isCamera = true;
        if (!ptp_open(sourcePath.c_str(), &source.camera)) {
            ingestionLogLine("Starting ingestion from PTP; can't open\"%s\"", sourcePath.c_str());
            *message = "can't open PTP image";
            return false;
        }
        // The copy takes every byte once, front to back, and must take the
        // whole file: the read budget bounds walks over a structure, not this.
        x_liftBudget(&source.camera);
    } else {
        // Non-blocking, so a pipe that took the file's place since the scan
        // is refused instead of waited on.
        std::string refused;
        source.disk = FileDescriptor(openRegularFile(sourcePath, refused));
        if (source.disk.get() < 0) {
            *message = "can't open";
            return false;
        }
    }

    bool duplicate = false;
    std::string temporary;
    FinalNameReservation reservation;
    std::string uncomparableAt;
    FileDescriptor out(
        ing.creat_unique(target, 0666, &duplicate, sourcePath.c_str(), temporary, reservation, &uncomparableAt));
    ingestionLogLine("Copy %s\n\t\t\t\t--> %s", sourcePath.c_str(), target.c_str());
    if (out.get() < 0) {
        if (duplicate) return keepDuplicateAt(target, message);
        if (errno != 0) {
            const char* reason = strerror(errno);
            ing.writeLogFmt("\nerror creating file: %s [%s]", reason && *reason ? reason : "[Unknown error]",
                            readablePath(target).c_str());
        }
        // Named with the file: where no free name was found (a numbered
        // name too long, or every number taken) or the file was refused.
        failedDestination = target;
        *message = "File create error";
        return false;
    }
    TemporaryGuard partial(temporary);
    if (!storeUpdatedTargetPath(target, message)) return false;

    // The sidecar is made for this copy, from the card or the template,
    // under a hidden name of the copy's own (its temporary's), and takes its
    // name beside the copy only once the copy stands under its final name:
    // a sidecar never stands beside a picture before it, nor beside another
    // program's picture of the name, and one found beside the copy is never
    // taken for this copy's.  A copy that keeps its sidecar beside it leaves
    // one that stands there (a raw's of the same name) as it is; one whose
    // packet goes into it always makes its own.  The caller holds the thread
    // lock.
    IngestionSteps& steps = ingestionSteps();
    const bool mergesPacket = settings.xmpToJpeg && strcasecmp(extension.c_str(), "JPG") == 0;
    const std::string staging = temporary + ".xmp";
    TemporaryGuard stagedSidecar;
    const auto makeSidecar = [&] {
        if (!mergesPacket) {
            const std::string beside = sidecarPathOf(target);
            if (!beside.empty() && pathExists(beside)) {
                ingestionLogLine("\tDestination sidecar already exists.");
                return true;
            }
        }
        if (!ing.stage_sidecar(target, sourcePath, name.c_str(), localTimeText(modTime).c_str(),
                               imageNumber.c_str(), staging))
            return false;
        if (ing.sidecarMadeForLastCopy()) stagedSidecar.reset(staging);
        return true;
    };
    {
        ThreadLockGuard lock;
        if (!makeSidecar()) return false;
    }
    const size_t folderEnd = target.find_last_of('/');
    if (settings.wantBackup) ing.control().saveFolders(nullptr, target.c_str(), folderEnd, false);

    const CopyResult copied =
        copyFileData(source.disk.get(), source.isCamera ? &source.camera : nullptr, out.get(),
                     ing.readBuffer(), kCopyBufferSize, [&ing] { return ing.isCancelled(); });
    switch (copied) {
    case CopyResult::Done:
        break;
    case CopyResult::Cancelled:
        *message = "Stopped";
        return false;
    case CopyResult::ReadError:
        *message = "read error";
        return false;
    case CopyResult::WriteError:
        *message = "write error -- check drives for sufficient space";
        return false;
    }

    const struct timespec times[2] = {{static_cast<time_t>(modTime), 0}, {static_cast<time_t>(modTime), 0}};
    if (futimens(out.get(), times) != 0)
        ing.writeLogFmt("\nWARNING: Failed to set modification time for %s\n", target.c_str());
    struct stat st;
    const bool statOk = fstat(out.get(), &st) == 0;
    const bool closedSource = source.isCamera ? x_fclose(&source.camera) == 0 : source.disk.close() == 0;
    if (out.close() != 0 || !closedSource) {
        *message = "close";
        return false;
    }
    if (!statOk) {
        *message = "stat";
        return false;
    }
    if (static_cast<int64_t>(st.st_size) != size) {
        *message = "initial copy size error";
        return false;
    }
    // A JPEG copy takes the packet made for it while it is still under its
    // temporary name, so its final name never holds another version of it.
    bool packetMerged = false;
    const auto mergePacket = [&] {
        ing.setStatusFmt("Writing XMP to JPEG: %s.%s (image %d)", name.c_str(), extension.c_str(), index + 1);
        bool merged;
        {
            ThreadLockGuard lock;
            if (!steps.xmpIntoJpeg) ing.reportMissingStep("XMP into JPEG");
            // Only the sidecar staged for this copy is read: with none made
            // for it, there is nothing to merge.
            merged = steps.xmpIntoJpeg &&
                     steps.xmpIntoJpeg(ing, temporary, staging, sidecarPathOf(target), packetMerged);
        }
        if (!merged) {
            // The copy is whole and its sidecar beside it keeps the
            // metadata; the file is named and the run goes on.
            const std::string failure = "can't write XMP to JPEG: \"" + target + "\"";
            ing.writeLogFmt("\nERROR: %s\n", failure.c_str());
            ing.fatal(failure.c_str());
        }
    };
    if (mergesPacket) mergePacket();
    // The sidecar takes its name beside the copy at `at`, which stands
    // there now; one that stands there already stays, and this one goes.
    const auto publishSidecarBeside = [&](const std::string& at) {
        if (stagedSidecar.path().empty() || packetMerged) return;
        const std::string beside = sidecarPathOf(at);
        if (beside.empty()) return;
        switch (publishNoReplace(stagedSidecar.path(), beside)) {
        case PublishResult::Done:
            stagedSidecar.published();
            break;
        case PublishResult::Exists:
            ingestionLogLine("\tDestination sidecar already exists.");
            break;
        case PublishResult::Failed:
            ing.writeLogFmt("\nerror naming file: %s [%s]", strerror(errno), beside.c_str());
            ing.fatal("can't open sidecar for writing");
            break;
        }
    };
    // Complete and checked: the copy takes its name, never replacing a file
    // that appeared there meanwhile.  It is counted as this batch's while its
    // name is still reserved: a slot that finds it the moment it stands there
    // must already know another slot of the batch made it.
    const std::string asMade = folderOfPath(target) + "/" + nameAsMade();
    int namesLost = 0;
    for (;;) {
        ing.control().noteFirstCopy(target);
        const PublishResult published = publishNoReplace(temporary, target);
        if (published == PublishResult::Done) break;
        if (published == PublishResult::Failed) {
            ing.writeLogFmt("\nerror naming file: %s [%s]", strerror(errno), target.c_str());
            *message = "File create error";
            return false;
        }
        // Another program (on another machine, say) took the name since it
        // was chosen: the copy is named again, as between slots.  What
        // stands there is no copy of this batch's.
        const std::string lostName = target;
        ing.control().forgetFirstCopy(lostName);
        const Ingestion::LostName next = ing.seekNameAgain(asMade, sourcePath.c_str(), target, reservation, namesLost);
        if (next == Ingestion::LostName::Failed) {
            failedDestination = lostName;
            *message = "File create error";
            return false;
        }
        if (next == Ingestion::LostName::Duplicate) {
            ingestionLogLine("Copy %s\n\t\t\t\t--> %s", sourcePath.c_str(), target.c_str());
            // The picture stands there already: the sidecar made for it goes
            // beside it unless one stands there, or its packet went into the
            // copy that is not kept.
            publishSidecarBeside(target);
            return keepDuplicateAt(target, message);
        }
        if (!storeUpdatedTargetPath(target, message)) return false;
        // The sidecar made for this copy goes with it to the new name; one
        // not made because a sidecar stood beside the lost name is made now.
        if (stagedSidecar.path().empty() && !mergesPacket) {
            ThreadLockGuard lock;
            if (!makeSidecar()) return false;
        }
    }
    partial.published();
    reservation.release();
    publishSidecarBeside(target);
    if (!uncomparableAt.empty()) ing.logUncomparableCopy(uncomparableAt, sourcePath, target);
    ++ing.counters().copied;
    if (!settings.wantBackup) {
        // Only a complete copy is offered for tagging.
        ThreadLockGuard lock;
        GPXregisterImageFile(target.c_str(), &ing.gpsFiles());
    }

    if (!settings.wantBackup && settings.extractJpeg) {
        if (steps.extractJpeg) {
            steps.extractJpeg(ing, target, std::string());
        } else {
            ing.reportMissingStep("JPEG extraction");
        }
    }
    if (strcasecmp(extension.c_str(), "JPG") == 0) {
        // Decoded beside the copies that follow; the findings are told once
        // the copies are done.
        if (settings.wantJpegVerify && !ing.queueJpegVerification(index, target)) {
            *message = "Stopped";
            return false;
        }
    }
    return true;
}

bool Image::keepDuplicateAt(const std::string& target, const char** message) {
    Ingestion& ing = ingestion();
    ingestionLogLine("\tDuplicate skipped.");
    if (!ing.settings().wantBackup) {
        ++ing.counters().duplicatesSkipped;
        return true;
    }
    if (ing.control().isFirstCopyOfBatch(target)) {
        ing.leaveToCarryingSlot(sourcePath, target);
        return true;
    }
    firstCopyExisted = true;
    return storeUpdatedTargetPath(target, message);
}

bool Ingestion::queueJpegVerification(int imageIndex, const std::string& path) {
    if (!jpegVerify_) {
        // The decoder keeps all its state per call and bounds the memory of
        // decodes at once itself, so no engine lock is held while it runs.
        JpegVerifyQueue::Verify verify = ingestionSteps().verifyJpeg;
        if (!verify) {
            reportMissingStep("JPEG verification");
            verify = [](const std::string&, std::string&) { return false; };
        }
        jpegVerify_ = std::make_unique<JpegVerifyQueue>(std::move(verify), [this] { return isCancelled(); });
    }
    return jpegVerify_->submit(imageIndex, path);
}

bool Ingestion::collectJpegVerification() {
    if (!jpegVerify_) return true;
    const auto waiting = [this](int imageIndex) {
        const Image& image = images_.at(imageIndex);
        setStatusFmt("Verifying JPEG: %s.%s (image %d)", image.name.c_str(), image.extension.c_str(),
                     imageIndex + 1);
    };
    const auto found = [this](const JpegVerifyQueue::Finding& finding) {
        if (finding.good) {
            ++counters_.jpegsVerified;
        } else {
            ++counters_.jpegsCorrupt;
            writeLogFmt("Corrupt JPEG: \"%s\"\n", finding.path.c_str());
        }
        // The decoder's words, each with the file they are about.
        const std::string& words = finding.decoderMessages;
        for (size_t at = 0; at < words.size();) {
            size_t end = words.find('\n', at);
            if (end == std::string::npos) end = words.size();
            writeLogFmt("\tJPEG decoder: %s (%s)\n", words.substr(at, end - at).c_str(), finding.path.c_str());
            at = end + 1;
        }
    };
    const bool all = jpegVerify_->collect(waiting, found);
    jpegVerify_.reset();
    return all || fatal("Stopped");
}

bool Ingestion::create_sidecar(const std::string& target, bool firstCopy, const std::string& source,
                               const char* name, const char* dateTime, const char* imageNumber,
                               bool verbose, const char* extra) {
    (void)extra;
    return makeSidecar(target, firstCopy, source, name, dateTime, imageNumber, verbose, std::string());
}

bool Ingestion::stage_sidecar(const std::string& target, const std::string& source, const char* name,
                              const char* dateTime, const char* imageNumber, const std::string& into) {
    return makeSidecar(target, true, source, name, dateTime, imageNumber, true, into);
}

const Image* Ingestion::imageWithFirstCopy(const std::string& firstCopy) {
    if (imagesByFirstCopy_.empty()) {
        for (int i = 0; i < images_.count(); ++i) {
            const std::string& path = images_.at(i).targetPath;
            if (!path.empty()) imagesByFirstCopy_.emplace(path, i);
        }
    }
    const auto found = imagesByFirstCopy_.find(firstCopy);
    return found == imagesByFirstCopy_.end() ? nullptr : &images_.at(found->second);
}

bool Ingestion::makeSidecar(const std::string& target, bool firstCopy, const std::string& source, const char* name,
                            const char* dateTime, const char* imageNumber, bool verbose, const std::string& into) {
    sidecarMadeForLastCopy_ = false;
    std::string sourceSidecar;
    // A camera file's neighbours live on the camera, never in the working
    // folder.  A card's sidecar is found as the card finds names, whatever
    // their case; the first root holds the ones this program named.
    if (source.size() > 4 && !x_isCameraPath(source.c_str())) {
        if (firstCopy) {
            sourceSidecar = cardSidecars_.find(source);
        } else {
            sourceSidecar = source.substr(0, source.size() - 4) + ".xmp";
            if (!pathExists(sourceSidecar)) sourceSidecar.clear();
        }
    }
    // A first copy reads the card; a later copy reads the first root.
    const std::string& sourceTree = firstCopy ? sourceRoot_ : settings_.firstRoot;
    if (!sourceSidecar.empty() && endsWithNoCase(target, "xmp")) return true;
    if (target.size() < 4 || target[target.size() - 4] != '.') return true;
    const std::string sidecar = into.empty() ? sidecarPathOf(target) : into;
    // A staged sidecar's name is this copy's own: what stands beside the
    // copy is looked at when the sidecar takes its name there.
    if (into.empty() && pathExists(sidecar)) {
        if (verbose) ingestionLogLine("\tDestination sidecar already exists.");
        return true;
    }
    if (!firstCopy && sourceSidecar.empty() && !(settings_.xmpToJpeg && endsWithNoCase(target, ".jpg"))) {
        // The first copy has no sidecar to take (the user deleted it, or the
        // first root was filled while sidecars were off): this copy gets the
        // one its first copy would have had, from the card's sidecar, the
        // template and the develop settings.  A JPEG with XMP into JPEG
        // carries its packet in itself.
        if (const Image* image = imageWithFirstCopy(source)) {
            return makeSidecar(target, true, image->sourcePath, image->name.c_str(),
                               localTimeText(image->modTime).c_str(), image->imageNumber.c_str(), verbose, into);
        }
    }
    if (!sourceSidecar.empty()) {
        switch (copyCardSidecar(*this, sourceSidecar, source, sourceTree, sidecar)) {
        case CardSidecarCopy::Copied:
            if (verbose) ingestionLogLine("\tCopied existing sidecar from source.");
            sidecarMadeForLastCopy_ = true;
            return true;
        case CardSidecarCopy::Stopped:
            // The first copies record a Stop once for the run.
            return firstCopy ? false : fatal("Stopped");
        case CardSidecarCopy::Absent:
        case CardSidecarCopy::Refused:
            break;  // named already; the copy gets what it would without one
        }
    }
    if (!settings_.sidecarTemplate.empty() && !name) {
        if (settings_.xmpToJpeg) return true;
        // A template found unusable gave the first copy no sidecar either;
        // it is named once already.
        if (templateUnusable_) return true;
        return fatal("sidecar_copy has no access to per-image metadata");
    }
    // Without a template or develop settings there is nothing to build; a
    // template found unusable earlier in the run builds nothing either.
    if (settings_.sidecarTemplate.empty() && settings_.developDefaults.empty()) return true;
    if (templateUnusable_) return true;
    IngestionSteps& steps = ingestionSteps();
    if (!steps.sidecarFromTemplate) {
        reportMissingStep("Sidecars from a metadata template");
        return fatal("can't create sidecar");
    }
    IngestionSteps::SidecarRequest request{settings_.sidecarTemplate, sidecar, settings_.developDefaults,
                                           name ? name : "", dateTime ? dateTime : "",
                                           imageNumber ? imageNumber : "", source};
    bool made = false;
    const char* message = "";
    if (!steps.sidecarFromTemplate(*this, request, made, &message)) {
        if (message && (isTemplateFailure(message) || isSettingsFailure(message))) return giveUpTemplate(message);
        if (message && strcmp(message, kSidecarNotWellFormed) == 0) {
            // This image's values spoil the document: the image is copied
            // without a sidecar, named, and the run ends failed.
            writeLogFmt("\nERROR: %s, no sidecar was made: \"%s\"\n", message, sidecar.c_str());
            fatal((std::string(message) + ": " + sidecar).c_str());
            return true;
        }
        return fatal(message && *message ? message : "can't create sidecar");
    }
    sidecarMadeForLastCopy_ = made;
    if (made && verbose) ingestionLogLine("\tCreated sidecar from template.");
    return true;
}

bool Ingestion::giveUpTemplate(const char* message) {
    // The template fails alike for every image: it is named once, the copies
    // go on without sidecars, and the run ends failed.
    templateUnusable_ = true;
    const std::string& path = isSettingsFailure(message) ? settings_.developDefaults : settings_.sidecarTemplate;
    writeLogFmt("\nERROR: %s, no sidecar was made: \"%s\"\n", message, path.c_str());
    const std::string failure = std::string(message) + ": " + path;
    fatal(failure.c_str());
    return true;
}

bool Ingestion::safe_copy_file(const char* source, const char* target, bool countCopy, bool noOverwrite,
                               bool allowMissing, bool* nameTaken) {
    if (nameTaken) *nameTaken = false;
    struct stat sourceStat;
    if (x_stat(source, &sourceStat) != 0) {
        if (allowMissing) {
            ingestionLogLine("Can't get stat info for path: \"%s\" (probably an unreadable file)", source);
            return true;
        }
        writeLogFmt("Can't get stat info for path: \"%s\" (probably an unreadable file)", source);
        return fatal("error accessing path (see message above)");
    }
    char* buffer = readBuffer();
    if (!buffer) return fatal("can't alloc read buffer");
    const CarefulCopyOutcome outcome = carefulCopyFile(source, sourceStat, target, noOverwrite, false, buffer,
                                                       kCopyBufferSize, [this] { return isCancelled(); });
    // A copy whose times could not be set is still a good copy.
    if (!outcome.timesSet) writeLogFmt("Not setting access and modification times for:\n%s\n", target);
    if (nameTaken && outcome.stop == CarefulCopyStop::WouldOverwrite) {
        *nameTaken = true;
        return false;
    }
    switch (outcome.stop) {
    case CarefulCopyStop::Done:
        break;
    case CarefulCopyStop::SourceUnreadable:
        writeLogFmt("From path: %s; errno = %d", source, outcome.error);
        return fatal("can't open file for reading");
    case CarefulCopyStop::TargetUncreatable:
    case CarefulCopyStop::RenameFailed:
        writeLogText(target);
        return fatal("can't open file for writing");
    case CarefulCopyStop::WriteError:
        return fatal("write error -- check drives for sufficient space");
    default: {
        const CarefulCopyReport report = commonCarefulCopyReport(outcome.stop, target);
        if (!report.logLine.empty()) writeLogFmt("%s", report.logLine.c_str());
        return fatal(report.message);
    }
    }
    if (countCopy) ++counters_.copiedWithoutConversion;
    return true;
}

void Ingestion::find_newest_folder() {
    std::string newest;
    for (int i = 0; i < images_.count(); ++i) {
        const std::string& target = images_.at(i).targetPath;
        if (target.empty()) continue;
        const size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
        control().saveFolders(nullptr, folder.c_str(), folder.size(), true);
        if (newest.empty() || strcasecmp(folder.c_str(), newest.c_str()) > 0) newest = folder;
    }
    setNewestFolder(newest);
}
