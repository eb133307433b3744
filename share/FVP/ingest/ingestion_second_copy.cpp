// The second copy of each first copy under the primary root (a copy, or the
// DNG the converter made of a raw), with its sidecar, its JPEG preview, its
// GPS tags and its third copy under the post-conversion root.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_convert.h"
#include "share/FVP/ingest/ingestion_convert_names.h"
#include "share/FVP/ingest/ingestion_fsutil.h"
#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_steps.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/ingest/rootpaths.h"
#include "share/imagefile/imagehash.h"

using conversion_names::contains;
using conversion_names::dngPathFor;
using conversion_names::fileNameOf;
using conversion_names::replaceExtension;

bool SecondCopies::secondCopyOf(const std::string& file, const std::string& folder, const std::string& dngFolder,
                                bool copied, const std::vector<std::string>& noDng) {
    const std::string name = fileNameOf(file);
    std::string target = folder + "/" + name;
    if (ing_.isCancelled()) return ing_.fatal("Stopped");
    // A copy that meets another picture under its name searches on from
    // the name the image's format made, where its own picture may stand.
    const std::string asMade = pathAsMade(file, folder);
    bool madeHere = false;        // this run put a copy of the image under some root
    bool changedEarlier = false;  // the copy here was tagged or merged by an earlier run
    bool convertedEarlier = false;   // the DNG here was made, and perhaps tagged, by an earlier run
    if (!copied) {
        // A raw without a DNG is counted or recorded already.
        if (contains(noDng, file)) return true;
        const auto earlier = convertedEarlier_.find(file);
        if (earlier != convertedEarlier_.end()) {
            target = earlier->second;
            convertedEarlier = true;
        } else {
            target = dngPathFor(file, folder);
            if (!publishDng(file, dngPathFor(file, dngFolder), target, dngPathFor(asMade, folder), madeHere))
                return false;
        }
    } else {
        ing_.setStatusFmt("2nd copy: %s", name.c_str());
        // Another slot may be copying the same picture to this name: the
        // test of what stands there and the copy are one step.
        FinalNameReservation claimed;
        if (!claimed.claim(target, [this] { return ing_.isCancelled(); })) return ing_.fatal("Stopped");
        Ingestion::DuplicateKey firstCopyKey;
        struct stat existing;
        const Ingestion::ImageMatch there = lstat(target.c_str(), &existing) == 0
                                                ? ing_.matchImage(file.c_str(), target, firstCopyKey, &existing)
                                                : Ingestion::ImageMatch::Different;
        if (there == Ingestion::ImageMatch::Uncomparable) {
            // The file there may be this image as an earlier run changed it,
            // or another one: neither is replaced, and this image gets a name
            // of its own, as a first copy would.
            if (!copyUnderOwnName(file, target, asMade, madeHere, {"2nd copy", true, true, false})) return false;
        } else if (there != Ingestion::ImageMatch::Different) {
            // This root holds the image already (an earlier run made it,
            // whole or interrupted, and may have tagged it since).
            ingestionLogLine("2nd copy %s\n\t\t\t\t--> %s\tAlready there.", file.c_str(), target.c_str());
            changedEarlier = there == Ingestion::ImageMatch::Changed;
        } else if (pathExists(target)) {
            // Another picture holds the name (a DNG converted from a raw of
            // the same stem, say): this one gets a numbered name of its own.
            if (!copyUnderOwnName(file, target, asMade, madeHere, {"2nd copy", false, true, false})) return false;
        } else {
            bool nameTaken = false;
            if (ing_.safe_copy_file(file.c_str(), target.c_str(), true, true, false, &nameTaken)) {
                madeHere = true;
            } else if (!nameTaken ||
                       !copyUnderOwnName(file, target, asMade, madeHere, {"2nd copy", false, true, false, true})) {
                return false;
            }
        }
        ThreadLockGuard lock;
        if (!ing_.create_sidecar(target, false, file, nullptr, nullptr, nullptr, false, "")) return false;
    }

    // A copy an earlier run changed had its preview and tags made then.  A
    // DNG an earlier run made is not tagged again; its preview is made
    // when that run was cut short before it.
    if (!changedEarlier && !previewAndTags(file, target, !convertedEarlier)) return false;
    bool postMade = false;
    std::string postAsMade = fileNameOf(asMade);
    if (!copied) postAsMade = fileNameOf(dngPathFor(asMade, folder));
    if (!do_post_backup(target, &postMade, postAsMade)) {
        if (ing_.isCancelled()) return false;
        // The second copy stands; only its third copy is missing (recorded).
        ing_.writeLogFmt("\nERROR: no post-conversion backup of \"%s\"\n", readablePath(target).c_str());
    }
    if (existingFirstCopies_.count(file) != 0) {
        // The first root held this image before the run: it counts as
        // copied when another root got it now, else as a duplicate.
        if (madeHere || postMade) {
            ++ing_.counters().copied;
        } else {
            ++ing_.counters().duplicatesSkipped;
        }
    }
    return true;
}

std::string SecondCopies::pathAsMade(const std::string& file, const std::string& folder) const {
    const auto made = namesAsMade_.find(file);
    return folder + "/" + (made != namesAsMade_.end() && !made->second.empty() ? made->second : fileNameOf(file));
}

bool SecondCopies::copyUnderOwnName(const std::string& file, std::string& target, const std::string& searchFrom,
                                    bool& copiedNow, const OwnNameCopy& how) {
    constexpr int kMostNamesLost = 100;
    copiedNow = false;
    std::string there = target;   // the name this copy did not take
    bool takenMeanwhile = how.takenMeanwhile;
    if (takenMeanwhile) {
        // What the other program put under the name may be this very
        // picture (it copies the same card): compared before another name
        // is sought, as the first copy compares it.  The names searched
        // below are compared as they are passed; this one may not be among
        // them.
        Ingestion::DuplicateKey key;
        if (ing_.isSameImage(file.c_str(), there, key)) {
            ingestionLogLine("%s %s\n\t\t\t\t--> %s\tAlready there.", how.step, file.c_str(), there.c_str());
            return true;
        }
    }
    for (int lost = 0;;) {
        std::string own;
        std::string uncomparableAt;
        FinalNameReservation reservation;
        switch (ing_.reserveFreeName(searchFrom, file.c_str(), own, reservation, &uncomparableAt)) {
        case Ingestion::FreeName::Reserved:
            break;
        case Ingestion::FreeName::Duplicate:
            ingestionLogLine("%s %s\n\t\t\t\t--> %s\tAlready there.", how.step, file.c_str(), own.c_str());
            target = own;
            return true;
        case Ingestion::FreeName::NoName:
            ing_.writeLogText("\nERROR: Can't make unique name. Change file name preference.\n");
            return ing_.fatal("File create error");
        case Ingestion::FreeName::Contended:
            return ing_.fatal("File create error");
        }
        if (takenMeanwhile) {
            ing_.logTakenMeanwhile(there, file, own);
        } else if (how.uncomparable) {
            ing_.logUncomparableCopy(there, file, own);
        } else if (!uncomparableAt.empty()) {
            ing_.logUncomparableCopy(uncomparableAt, file, own);
        } else {
            ing_.writeLogFmt("\n\"%s\" holds another picture; \"%s\" is copied to \"%s\" instead.\n",
                             there.c_str(), file.c_str(), own.c_str());
        }
        bool nameTaken = false;
        if (ing_.safe_copy_file(file.c_str(), own.c_str(), how.countCopy, true, how.allowMissing, &nameTaken)) {
            target = own;
            copiedNow = pathExists(own);
            return true;
        }
        if (!nameTaken) return false;
        // Another program took the free name before the copy stood there.
        if (++lost >= kMostNamesLost) {
            ing_.writeLogText("\nERROR: Can't make unique name. Change file name preference.\n");
            return ing_.fatal("File create error");
        }
        there = own;
        takenMeanwhile = true;
    }
}

bool SecondCopies::previewAndTags(const std::string& file, const std::string& target, bool tag) {
    bool gpsLoaded;
    {
        ThreadLockGuard lock;
        gpsLoaded = GPXactive();
    }
    IngestionSteps& steps = ingestionSteps();
    if (ing_.settings().extractJpeg) {
        if (steps.extractJpeg) {
            steps.extractJpeg(ing_, file, target);
        } else {
            ing_.reportMissingStep("JPEG extraction");
        }
    }
    if (!gpsLoaded || !tag) return true;
    ing_.setStatusFmt("GPS tagging: %s", fileNameOf(target).c_str());
    // Tagged before its third copy is made, so the post-conversion backup
    // carries the position too.
    ThreadLockGuard lock;
    GPXregisterImageFile(target.c_str(), &ing_.gpsFiles());
    if (!ing_.tagRegisteredCopies()) return ing_.failGpsTagging();
    return true;
}

bool SecondCopies::do_post_backup(const std::string& path, bool* made, const std::string& nameAsMade) {
    if (made) *made = false;
    const IngestionSettings& s = ing_.settings();
    if (s.postRoot.empty()) return true;
    std::string relative;
    if (!relativeToRoot(path, s.secondRoot, relative)) {
        ing_.writeLogFmt("\nERROR: %s is not in the primary folder.\n", path.c_str());
        return ing_.fatal("can't make post-conversion backup path");
    }
    std::string target = joinUnderRoot(s.postRoot, relative);
    const size_t slash = target.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !ing_.mkpath(target.substr(0, slash), true)) return false;
    ing_.setStatusFmt("3rd copy: %s", fileNameOf(target).c_str());
    // Another slot may be making this very third copy (of a picture both
    // cards hold): the test of what stands there and the copy are one step.
    FinalNameReservation claimed;
    if (!claimed.claim(target, [this] { return ing_.isCancelled(); })) return ing_.fatal("Stopped");
    struct stat existing;
    const bool taken = lstat(target.c_str(), &existing) == 0;
    if (taken && sameFileContent(path.c_str(), target.c_str())) {
        // An earlier run made this third copy.
        ingestionLogLine("3rd copy %s\n\t\t\t\t--> %s\tAlready there.", path.c_str(), target.c_str());
    } else if (taken) {
        // Another file holds the name: the copy of this picture an earlier
        // run changed, or another picture, which stays; this one then finds
        // its copy, or a free name, from the name the format made.
        Ingestion::DuplicateKey secondCopyKey;
        const Ingestion::ImageMatch there = ing_.matchImage(path.c_str(), target, secondCopyKey, &existing);
        if (there == Ingestion::ImageMatch::Identical || there == Ingestion::ImageMatch::Changed) {
            ingestionLogLine("3rd copy %s\n\t\t\t\t--> %s\tAlready there.", path.c_str(), target.c_str());
        } else {
            const std::string searchFrom =
                folderOfPath(target) + "/" + (nameAsMade.empty() ? fileNameOf(target) : nameAsMade);
            bool copiedNow = false;
            const OwnNameCopy how{"3rd copy", there == Ingestion::ImageMatch::Uncomparable, false, true};
            if (!copyUnderOwnName(path, target, searchFrom, copiedNow, how)) return false;
            if (made) *made = copiedNow;
        }
    } else {
        bool nameTaken = false;
        if (ing_.safe_copy_file(path.c_str(), target.c_str(), false, true, true, &nameTaken)) {
            if (made) *made = pathExists(target);
        } else {
            if (!nameTaken) return false;
            const std::string searchFrom =
                folderOfPath(target) + "/" + (nameAsMade.empty() ? fileNameOf(target) : nameAsMade);
            bool copiedNow = false;
            if (!copyUnderOwnName(path, target, searchFrom, copiedNow, {"3rd copy", false, false, true, true}))
                return false;
            if (made) *made = copiedNow;
        }
    }

    std::string sidecar, targetSidecar;
    if (replaceExtension(path, ".xmp", sidecar) && replaceExtension(target, ".xmp", targetSidecar) &&
        pathExists(sidecar)) {
        if (!ing_.safe_copy_file(sidecar.c_str(), targetSidecar.c_str(), false, false, true)) return false;
    }
    return true;
}
