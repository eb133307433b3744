// Under clearance every image gets its running number, its new name and its
// destination folder; the folder maker and the unique-name rule live here too.
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "share/FVP/ingest/image_data_match.h"
#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_fsutil.h"
#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_shell.h"
#include "share/FVP/ingest/ingestion_steps.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/ingest/rootpaths.h"
#include "share/FVP/macro/macro.h"
#include "share/imagefile/imagehash.h"
#include "share/imagefile/xfile.h"
#include "share/util/strutil.h"

namespace {

// The values a naming format may use for one image.
struct NamingValues {
    std::string base;       // the file name without its extension
    std::string extension;  // after the last dot; empty without one
    std::string dateTime;
    char sequence[32];
};

NamingValues namingValues(const char* fileName, int64_t modTime, int sequence) {
    NamingValues values;
    values.base = fileName;
    const size_t dot = values.base.rfind('.');
    if (dot != std::string::npos) {
        values.extension = values.base.substr(dot + 1);
        values.base.resize(dot);
    }
    values.dateTime = localTimeText(modTime);
    snprintf(values.sequence, sizeof values.sequence, "%06d", sequence);
    return values;
}

// Expands one naming format under the process lock with a fresh unique id;
// false when the macro engine fails.
bool expandFormat(Ingestion& ing, const char* format, std::string& out, const NamingValues& values,
                  const char* numberRange, const char* path, const std::string& relativePath) {
    ThreadLockGuard lock;
    char unique[50];
    ing.timestamp(unique, sizeof unique);
    char* processed = nullptr;
    const bool ok = macro_process_with_data(format, &processed, values.base.c_str(), values.dateTime.c_str(),
                                            values.sequence, unique, numberRange, path,
                                            values.extension.c_str(), relativePath.c_str(), false);
    if (ok && processed) out = processed;
    free(processed);
    return ok && processed;
}

}  // namespace

void Ingestion::timestamp(char* buffer, size_t size) {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) {
        fatal("gettimeofday");
        tv.tv_sec = 0;
        tv.tv_usec = 0;
    }
    snprintf(buffer, size, "%lX%05lX", static_cast<unsigned long>(tv.tv_sec),
             static_cast<unsigned long>(tv.tv_usec));
}

bool Image::makePaths(const char** message) {
    Ingestion& ing = ingestion();
    std::string path;
    if (!makeSrcFullPath(ing.sourceRoot().c_str(), path, nullptr, nullptr, message)) return false;
    struct stat st;
    if (x_stat(path.c_str(), &st) != 0) {
        char reason[100];
        snprintf(reason, sizeof reason, "%s", strerror(errno));
        ingestionLogLine("Error accessing path %s %s", path.c_str(), reason);
        *message = "error accessing path (1)";
        return false;
    }
    size = static_cast<int64_t>(st.st_size);
    modTime = static_cast<int64_t>(st.st_mtime);
    const std::string fileName = extension.empty() ? name : name + "." + extension;
    int sequence = 0;
    if (!ing.makeImageFileName(path.c_str(), fileName.c_str(), modTime, newName, imageNumber, &sequence)) {
        *message = "can't make image file name";
        return false;
    }
    noteNameProblems();
    if (!ing.makeFolderPath(path.c_str(), fileName.c_str(), modTime, imageNumber, sequence, folder,
                            targetFolder)) {
        *message = "can't make image folder path";
        return false;
    }
    return true;
}

void Image::noteNameProblems() {
    nameProblem.clear();
    // The source name carried over with its "\" made safe: the copy's name
    // differs from the card's.
    std::string carried = name;
    std::replace(carried.begin(), carried.end(), '\\', '-');
    if (carried != name && (newName == carried || newName == fileNameSafe(name))) nameProblem = "file name holds \"\\\"";
    // The copy's name with its extension stays within the limit of a name.
    const size_t room = kEngineNameLimit - 1 - (extension.empty() ? 0 : extension.size() + 1);
    if (newName.size() > room) {
        cutUtf8(newName, room);
        nameProblem = "file name too long";
    }
}

bool Ingestion::makeImageFileName(const char* sourcePath, const char* fileName, int64_t modTime,
                                  std::string& newName, std::string& imageNumber, int* sequence) {
    int number = 0;
    if (!control().takeStartingNumber(slot(), generation_, &number)) return false;
    if (sequence) *sequence = number;
    const NamingValues values = namingValues(fileName, modTime, number);

    if (settings_.numberRangeSource == 1) {
        imageNumber = values.base.size() >= 8 ? values.base.substr(4, 4) : std::string();
    } else {
        imageNumber = std::string(values.sequence).substr(0, 7);
    }

    const NumberRangeForm form = control().getNumberRangeParams();
    std::string expanded;
    const bool ok = expandFormat(*this, settings_.nameFormat.c_str(), expanded, values, form.marker, sourcePath,
                                 std::string());
    if (ok && !expanded.empty()) {
        newName = fileNameSafe(expanded);
    } else {
        // A "\" would make a folder of part of the name wherever "\" still
        // separates folders.
        newName = values.base;
        std::replace(newName.begin(), newName.end(), '\\', '-');
    }
    // A name of "." or ".." would address a folder, not a file.
    if (newName == ".") newName = "_";
    if (newName == "..") newName = "__";
    return true;
}

bool Ingestion::makeFolderPath(const char* sourcePath, const char* fileName, int64_t modTime,
                               const std::string& imageNumber, int sequence,
                               const std::string& relativeFolder, std::string& folderOut) {
    std::string text = settings_.firstRoot;
    if (text.empty() || !isPathSeparator(text.back())) text += '/';
    const size_t prefixLength = text.size();

    const char* format = settings_.folderFormat.c_str();
    while (*format && (isspace(static_cast<unsigned char>(*format)) || *format == '\\' ||
                       *format == '/' || *format == ':'))
        ++format;

    const NamingValues values = namingValues(fileName, modTime, sequence);
    const NumberRangeForm form = control().getNumberRangeParams();
    std::string expanded;
    const bool ok = expandFormat(*this, format, expanded, values, form.marker, sourcePath, relativeFolder);
    if (!ok) {
        folderOut.assign(1, '.');
        return true;
    }
    while (!expanded.empty() && isspace(static_cast<unsigned char>(expanded.back()))) expanded.pop_back();
    // Macro values (Exif text, catalog cells, quick fields) must never lead
    // the folder out of its root.
    std::string relative = expanded == "." ? std::string() : confineRelativeFolder(expanded);

    if (form.markerLength > 0) {
        const size_t at = relative.find(form.marker);
        if (at != std::string::npos) {
            const size_t length = static_cast<size_t>(form.markerLength);
            relative.replace(at, length, form.placeholder);
            const size_t after = at + length;
            if (after < relative.size() && !isPathSeparator(relative[after])) {
                writeLogText("\nERROR: Text appears after {@numberrange} macro.\n");
                return false;
            }
            const std::string rest = relative.substr(after);
            std::string rangeFolder = text + relative.substr(0, after);
            int group;
            {
                ThreadLockGuard lock;
                if (!control().takeNextAutoIncr(slot(), generation_, &group)) return false;
                group = (group - 1) / settings_.partitionSize;
            }
            // The second half of the placeholder, after its "-", holds the group.
            const size_t groupAt = rangeFolder.size() - length / 2;
            const auto nameGroup = [&](int number) {
                char groupText[16];
                snprintf(groupText, sizeof groupText, form.format, number);
                rangeFolder.replace(groupAt, std::string::npos, groupText);
            };
            if (group < form.limit) nameGroup(group);
            // The images of a group share the folder its first image was
            // given: the group's own folder or, when that is taken, the next
            // free one.  A folder so never holds two groups, and never more
            // images than the partition size.
            const std::string groupFolder = rangeFolder;
            const std::string given = control().rangeFolderOfGroup(groupFolder);
            if (!given.empty()) rangeFolder = given;
            for (; given.empty() && group < form.limit; ++group) {
                nameGroup(group);
                // A folder of this batch belongs to another group; one under
                // any root that the batch did not make was left by an earlier
                // run that never renamed it (stopped, killed, or a failed
                // rename).
                if (control().hasRange(rangeFolder)) continue;
                const std::vector<std::string> leftovers = leftoverRangeFolders(rangeFolder.substr(prefixLength));
                if (leftovers.empty()) break;
                for (const std::string& leftover : leftovers) {
                    if (!leftoverRangeFolders_.insert(leftover).second) continue;
                    writeLogFmt("\nA number-range folder left by an earlier run keeps its placeholder name: "
                                "\"%s\"\n",
                                readablePath(leftover).c_str());
                    ingestionLogLine("Number-range folder left by an earlier run: %s", leftover.c_str());
                }
            }
            if (!control().addToRangeFor(slot(), generation_, rangeFolder, groupFolder, imageNumber.c_str()))
                return false;
            relative = rangeFolder.substr(prefixLength) + rest;
        }
    }
    folderOut = relative.empty() ? "." : relative;
    return true;
}

std::vector<std::string> Ingestion::leftoverRangeFolders(const std::string& relative) const {
    std::vector<std::string> found;
    for (const std::string* root : {&settings_.firstRoot, &settings_.secondRoot, &settings_.postRoot}) {
        if (root->empty()) continue;
        std::string folder = joinUnderRoot(*root, relative);
        if (pathExists(folder)) found.push_back(std::move(folder));
    }
    return found;
}

bool Image::makeTargetPath(const char* root, std::string& out, const char** message) {
    if (root == nullptr || targetFolder.empty() || newName.empty()) {
        *message = "unable to form full path";
        return false;
    }
    std::string folderPath = root;
    if (folderPath.empty() || !isPathSeparator(folderPath.back())) folderPath += '/';
    if (targetFolder != ".") folderPath += targetFolder;
    std::string target = folderPath;
    if (!isPathSeparator(target.back())) target += '/';
    target += newName;
    if (!extension.empty()) {
        target += '.';
        target += extension;
    }
    if (strlen(root) + targetFolder.size() + newName.size() + extension.size() + 3 >= kEnginePathSize) {
        // A long folder or name from the formats under a deep root: the
        // job log names where the copy would have gone.
        failedDestination = target;
        *message = kPathTooLong;
        return false;
    }
    if (!ingestion().mkpath(folderPath, true)) {
        failedDestination = target;
        *message = "can't create target path";
        return false;
    }
    out = std::move(target);
    return true;
}

namespace {

// The capture-time part of a duplicate key ("/size/modification time/Exif
// time"): what a copy keeps when this program adds metadata to it.
const char* captureTimeOfKey(const char* key) {
    const char* at = key;
    for (int field = 0; field < 3; ++field) {
        at = strchr(at, '/');
        if (!at) return "";
        ++at;
    }
    return at;
}

// How two files of one name compare when either has no duplicate key (the
// reader could not open it) and their bytes differ.
Ingestion::ImageMatch unkeyedMatch(const char* sourcePath, const std::string& existing, bool sourceKeyMade,
                                   bool existingKeyMade) {
    // An image with a capture time may have been changed past what the
    // reader makes of it.
    if (sourceKeyMade) return Ingestion::ImageMatch::Uncomparable;
    // Neither has one (a scan, an export, a JPEG without Exif): a copy this
    // program merged a packet into is still that image, known by its
    // picture.  Any other file of that name, or one whose picture cannot be
    // found (a movie, a sound), is another, as before.
    if (existingKeyMade) return Ingestion::ImageMatch::Different;
    return compareImageData(sourcePath, existing.c_str()) == ImageDataMatch::Same ? Ingestion::ImageMatch::Changed
                                                                                 : Ingestion::ImageMatch::Different;
}

}  // namespace

Ingestion::ImageMatch Ingestion::matchImage(const char* sourcePath, const std::string& existing,
                                            DuplicateKey& sourceKey, const struct stat* existingLink) {
    if (!sourceKey.statusRead) {
        sourceKey.status = imageKeyStatus(sourcePath);
        sourceKey.statusRead = true;
    }
    const ImageKeyStatus existingStatus = existingLink != nullptr && !S_ISLNK(existingLink->st_mode)
                                              ? imageKeyStatus(*existingLink)
                                              : imageKeyStatus(existing.c_str());
    // The same bytes are the same image whatever the file times say (a copy
    // made by a tool that did not keep them), so files of one size are
    // compared byte for byte first: before their keys, which hold the time,
    // can tell them apart, and before a picture that cannot be compared sends
    // the image to a numbered name; a copy found whole costs no Exif reading.
    // Equal keys alone never prove a duplicate (a burst shares size and
    // second).  Whole files are read outside the thread lock, so the other
    // slots go on meanwhile.
    bool bytesDiffer = false;
    const bool sameSize = sourceKey.status.read && existingStatus.read && sourceKey.status.size > 0 &&
                          sourceKey.status.size == existingStatus.size;
    if (sourceKey.status.sameAs(existingStatus) || sameSize) {
        if (sameFileContent(sourcePath, existing.c_str())) return ImageMatch::Identical;
        bytesDiffer = true;
    }
    char existingKey[kDuplicateKeySize];
    bool existingKeyMade;
    {
        // The key maker and the image reader behind it keep shared state.
        ThreadLockGuard lock;
        if (!imageHash_) imageHash_ = std::make_unique<ImageHash>();
        if (!sourceKey.tried) {
            sourceKey.made = imageHash_->GetKeyAndHash(sourcePath, sourceKey.status, sourceKey.text,
                                                       sizeof sourceKey.text, false);
            sourceKey.tried = true;
        }
        existingKeyMade =
            imageHash_->GetKeyAndHash(existing.c_str(), existingStatus, existingKey, sizeof existingKey, false);
    }
    // Files without a key are told apart by size and bytes.
    const bool keysMade = sourceKey.made && existingKeyMade;
    if (!keysMade || strcmp(sourceKey.text, existingKey) == 0) {
        if (!bytesDiffer && sameFileContent(sourcePath, existing.c_str())) return ImageMatch::Identical;
        if (sourceKey.made != existingKeyMade) {
            // One of the two has a key: the reader could not walk the other
            // to its end (a structure a camera or another program left that
            // the reader refuses). When its capture time was read all the
            // same, and is that of the other, their pictures decide.
            std::string readSoFar;
            {
                ThreadLockGuard lock;
                readSoFar = imageHash_->captureTimeReadSoFar(sourceKey.made ? existing.c_str() : sourcePath);
            }
            const char* keyedTime = captureTimeOfKey(sourceKey.made ? sourceKey.text : existingKey);
            if (!readSoFar.empty() && readSoFar == keyedTime) {
                switch (compareImageData(sourcePath, existing.c_str())) {
                case ImageDataMatch::Same:
                    return ImageMatch::Changed;
                case ImageDataMatch::Different:
                    return ImageMatch::Different;
                case ImageDataMatch::Uncomparable:
                    break;
                }
            }
        }
        if (!keysMade) return unkeyedMatch(sourcePath, existing, sourceKey.made, existingKeyMade);
    }
    // A copy this program tagged or merged a packet into after making it
    // differs in size (and after tagging in time), but keeps the capture
    // time and the picture itself.  Other images of that name seldom share
    // the capture time, so their files are not read again.
    if (strcmp(captureTimeOfKey(sourceKey.text), captureTimeOfKey(existingKey)) != 0) return ImageMatch::Different;
    switch (compareImageData(sourcePath, existing.c_str())) {
    case ImageDataMatch::Same:
        return ImageMatch::Changed;
    case ImageDataMatch::Uncomparable:
        return ImageMatch::Uncomparable;
    case ImageDataMatch::Different:
        break;
    }
    return ImageMatch::Different;
}

bool Ingestion::isSameImage(const char* sourcePath, const std::string& existing, DuplicateKey& sourceKey,
                            const struct stat* existingLink) {
    const ImageMatch match = matchImage(sourcePath, existing, sourceKey, existingLink);
    return match == ImageMatch::Identical || match == ImageMatch::Changed;
}

bool Ingestion::make_unique_name(std::string& path, bool* duplicate, const char* sourcePath,
                                 std::string* uncomparableAt) {
    *duplicate = false;
    if (uncomparableAt) uncomparableAt->clear();
    DuplicateKey sourceKey;
    const std::string unnumbered = path;
    for (int counter = 1;; ++counter) {
        struct stat existing;
        bool taken = lstat(path.c_str(), &existing) == 0;
        // A copy still being written under this name may be this very
        // picture from another slot: it is waited for and compared once it
        // stands there, so two slots never both keep one picture.
        const auto stop = [this] { return isCancelled(); };
        while (!taken && FinalNameReservation::waitWhileHeldByOther(path, stop))
            taken = lstat(path.c_str(), &existing) == 0;
        // A name free now may be reserved by another copy before this one
        // reserves it: the caller's reservation then fails and the name is
        // looked at again, waiting for that copy.
        if (!taken) break;
        // Every name taken so far is compared, the suffixed ones too, so a
        // card copied again finds the copies an earlier run numbered.
        const ImageMatch match = matchImage(sourcePath, path, sourceKey, &existing);
        if (match == ImageMatch::Identical || match == ImageMatch::Changed) {
            *duplicate = true;
            return false;
        }
        // The job log says why an image with a capture time goes on to a
        // numbered name past a picture that cannot be compared with it.
        if (match == ImageMatch::Uncomparable && uncomparableAt && uncomparableAt->empty() &&
            *captureTimeOfKey(sourceKey.text) != '\0')
            *uncomparableAt = path;
        if (counter >= 100000) return false;
        path = numberedPath(unnumbered, counter);
        if (path.size() >= kEnginePathSize) return false;
    }
    return true;
}

bool Ingestion::usedFolderUnder(const std::string& root) const {
    const std::string prefix = root.empty() || root.back() == '/' ? root : root + '/';
    for (const std::string& folder : foldersMade_) {
        if (folder == root || folder.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

bool Ingestion::mkpath(const std::string& path, bool report) {
    // A folder this run made or found is not examined again.
    if (foldersMade_.count(path) != 0) return true;
    const auto makeFolder = [this](const std::string& folder) {
        if (foldersMade_.count(folder) != 0) return 0;
        const int made = control().mkdir_1arg(folder.c_str());
        if (made == 0) foldersMade_.insert(folder);
        return made;
    };
    const auto log = [this](const std::string& line) { writeLogText(line); };
    const FolderChain made = makeFolderChain(path, report, makeFolder, log);
    if (made == FolderChain::Unlogged) return false;
    if (made != FolderChain::Made) return fatal("can't create folder");
    foldersMade_.insert(path);
    // The first time this run writes to a folder, whatever copies a killed
    // or crashed run left half-written there go, and so do the previews it
    // left half-written in the folder's "JPEG" folder: a run that finds all
    // its images there already extracts nothing to clear them.
    int removed = removeStaleTemporaries(path);
    if (settings_.extractJpeg) removed += removeStaleTemporaries(path + "/JPEG");
    if (removed > 0) ingestionLogLine("Removed %d unfinished file(s) of an earlier run in %s", removed, path.c_str());
    return true;
}
