#include "share/FVP/ingest/ingestion_convert.h"
#include "share/FVP/ingest/ingestion_convert_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "share/FVP/presets/FVParams.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_fsutil.h"
#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_steps.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/imagefile/TV_TIFF.h"
#include "share/imagefile/imagehash.h"
#include "share/FVP/ingest/rootpaths.h"
#include "share/util/childproc.h"

using conversion_names::contains;
using conversion_names::dngPathFor;
using conversion_names::fileNameOf;
using conversion_names::replaceExtension;

namespace {

constexpr const char kBadFileMessage[] = "Error while converting file: \"";
constexpr const char kUnsupportedMessage[] = "Not a supported raw file: \"";

// The file a converter message names: the text after one of the two known
// prefixes, up to the end of its line, without the closing quote.
bool namedFile(const std::string& text, std::string& name) {
    for (const char* prefix : {kBadFileMessage, kUnsupportedMessage}) {
        const size_t n = strlen(prefix);
        if (text.compare(0, n, prefix) != 0) continue;
        const size_t end = text.find_first_of("\r\n", n);
        name = text.substr(n, end == std::string::npos ? std::string::npos : end - n);
        while (!name.empty() && (name.back() == '"' || name.back() == '\r' || name.back() == '\n'))
            name.pop_back();
        return true;
    }
    return false;
}

// What a file under a DNG's name is to one raw.
enum class DngOrigin {
    NotDng,      // no regular file the image reader reads as a DNG
    ThisRaw,     // a DNG whose OriginalRawFileName names the raw
    Unnamed,     // a DNG that names no original
    OtherRaw,    // a DNG of another raw
};

// A DNG names its original by file name; a converter may keep another case
// of it or the folder it was read from, so folders (either separator) are
// dropped and case does not count.
bool namesRaw(const std::string& original, const std::string& raw) {
    return strcasecmp(fileNameOf(original).c_str(), fileNameOf(raw).c_str()) == 0;
}

DngOrigin dngOrigin(const std::string& path, const std::string& raw) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DngOrigin::NotDng;
    TV_TIFF reader;
    if (!reader.open(path.c_str(), false, false, false, true, false)) return DngOrigin::NotDng;
    const TV_IFD* first = reader.header && !reader.header->isJPEG ? reader.header->firstIFD.get() : nullptr;
    if (!first || !first->isDNG) return DngOrigin::NotDng;
    if (first->originalRawFileName.empty()) return DngOrigin::Unnamed;
    return namesRaw(first->originalRawFileName, raw) ? DngOrigin::ThisRaw : DngOrigin::OtherRaw;
}

// True when the image reader reads `path` as a TIFF whose first directory
// carries DNGVersion and, when it names the raw it was made from, names
// `raw`.
bool readsAsDngOf(const std::string& path, const std::string& raw) {
    const DngOrigin origin = dngOrigin(path, raw);
    return origin == DngOrigin::ThisRaw || origin == DngOrigin::Unnamed;
}

// The DNG an earlier run made of `raw` in `folder`: under the raw's DNG name
// or one of its numbered names (taken when another picture held the name),
// told by the raw it names.  Another raw's DNG of that stem is not it; one
// that names no raw is told by its picture once the raw is converted again
// (publishing compares the new DNG with every DNG under those names).
bool findOwnDng(const std::string& raw, const std::string& dng, std::string& found) {
    for (int counter = 0; counter < 100000; ++counter) {
        const std::string candidate = counter == 0 ? dng : numberedPath(dng, counter);
        struct stat st;
        // Numbered names are taken in order, so the first free one ends the search.
        if (lstat(candidate.c_str(), &st) != 0) return false;
        if (dngOrigin(candidate, raw) == DngOrigin::ThisRaw) {
            found = candidate;
            return true;
        }
    }
    return false;
}

// Removes the verify-only output folder however the group ends.
class ScratchFolder {
public:
    ScratchFolder(Ingestion& ingestion, std::string path) : ing_(ingestion), path_(std::move(path)) {}
    ~ScratchFolder() { remove(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    void remove() {
        if (path_.empty()) return;
        rmdir_all(ing_, path_);
        path_.clear();
    }

private:
    Ingestion& ing_;
    std::string path_;
};

}  // namespace

bool get_dir_list(const std::string& folder, std::vector<std::string>& entries, const char** message) {
    entries.clear();
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) {
        *message = "get_dir_list: can't open path";
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) break;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        entries.push_back(folder + "/" + entry->d_name);
    }
    if (errno != 0) {
        *message = "get_dir_list: readdir error";
        return false;
    }
    return true;
}

bool rmdir_all(Ingestion& ingestion, const std::string& folder) {
    // Whatever the converter left there goes, folders included.  A folder
    // that cannot be removed is named; the images, published from it
    // already, are whole, so it fails none of them.
    const int error = removeFolderTree(folder);
    if (error == 0) return true;
    ingestion.writeLogFmt("\nWARNING: can't remove the converter's working folder \"%s\" (%s)\n",
                          readablePath(folder).c_str(), strerror(error));
    return false;
}

std::vector<std::string> SecondCopies::converterArguments(const std::string& converterPath,
                                                          const std::string& outputFolder) const {
    const IngestionSettings& s = ing_.settings();
    std::vector<std::string> argv{converterPath};
    const std::string params = s.converterParams.substr(0, kConverterParamsLimit);
    int tokens = 0;
    size_t at = 0;
    while (tokens < kConverterParamTokens) {
        at = params.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        const size_t end = params.find_first_of(" \t", at);
        argv.push_back(params.substr(at, end == std::string::npos ? std::string::npos : end - at));
        ++tokens;
        if (end == std::string::npos) break;
        at = end;
    }
    if (!s.previewOption.empty()) argv.push_back(s.previewOption);
    if (!s.embedOption.empty()) argv.push_back(s.embedOption);
    argv.emplace_back("-d");
    argv.push_back(outputFolder);
    return argv;
}

SecondCopies::RunEnd SecondCopies::exec_converter(const std::vector<std::string>& argv, std::string& text,
                                                  std::string& describe) {
    text.clear();
    describe.clear();
    struct stat st;
    if (stat(argv[0].c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(argv[0].c_str(), X_OK) != 0) {
        ing_.writeLogFmt("\nDNG Converter not found or not executable: %s\n", argv[0].c_str());
        ing_.fatal("can't execute DNG Converter");
        return RunEnd::Recorded;
    }
    fv::ChildOptions options;
    options.argv = argv;
    options.maxCapture = kConverterTextSize - 1;
    options.cancelRequested = [this] { return ing_.isCancelled(); };
    // Nothing the converter started may still write its output once that
    // output is looked at and published.
    options.endGroupAtExit = true;
    const fv::ChildResult run = fv::runChild(options);
    if (run.end == fv::ChildEnd::NotStarted) {
        ingestionLogLine("DNG Converter could not be started: %s", run.error.c_str());
        ing_.fatal("can't execute DNG Converter");
        return RunEnd::Recorded;
    }
    if (run.groupLeftRunning) {
        ing_.writeLogText("\nERROR: a process the DNG Converter started did not end; nothing it converted "
                          "is published\n");
        ing_.fatal("DNG Converter left a process running");
        return RunEnd::Recorded;
    }
    text = run.stderrText;
    if (run.succeeded()) return RunEnd::Succeeded;

    ingestionLogLine("Status from Adobe DNG Converter = %d\n", run.rawStatus);
    char line[200];
    if (run.end == fv::ChildEnd::Signalled) {
        snprintf(line, sizeof line, "Adobe DNG Converter terminated abnormally (Code %d)", run.termSignal);
        ing_.writeLogFmt("%s\n", line);
    } else {
        snprintf(line, sizeof line, "Adobe DNG Converter exited with an error (Code %d)", run.exitCode);
        ingestionLogLine("%s", line);
    }
    describe = line;
    if (run.cancelled || ing_.isCancelled()) {
        ing_.fatal("Stopped");
        return RunEnd::Recorded;
    }
    return RunEnd::Failed;
}

bool SecondCopies::exec_converter_repeat(std::vector<std::string> argv, size_t firstFile,
                                         std::vector<std::string>& corrupt, std::string& message) {
    for (;;) {
        message.clear();
        if (argv.size() <= firstFile) return true;
        if (ing_.isCancelled()) return ing_.fatal("Stopped");
        std::string text, describe;
        switch (exec_converter(argv, text, describe)) {
        case RunEnd::Succeeded:
            return true;
        case RunEnd::Recorded:
            return false;
        case RunEnd::Failed:
            break;
        }
        ing_.writeLogText(text);
        std::string named;
        if (!namedFile(text, named)) {
            ingestionLogLine("DNG Converter message indicates not restartable.");
            // A converter that ends badly without a word still fails the
            // ingestion, naming the raws it was given.
            message = !text.empty() ? text : describe + " converting \"" + argv[firstFile] + "\"";
            return false;
        }
        auto bad = std::find_if(argv.begin() + static_cast<std::ptrdiff_t>(firstFile), argv.end(),
                                [&](const std::string& file) { return samePathText(file, named); });
        if (bad == argv.end()) {
            ingestionLogLine("File name in DNG Converter message not found in argument list.");
            message = "DNG Converter reported a file it was not given: \"" + named + "\"";
            return false;
        }
        ++ing_.counters().rawsCorrupt;
        corrupt.push_back(*bad);
        argv.erase(argv.begin() + static_cast<std::ptrdiff_t>(firstFile), bad + 1);
    }
}

void SecondCopies::checkConverted(const std::vector<std::string>& raws, const std::vector<std::string>& corrupt,
                                  const std::string& outputFolder, const std::string& folder,
                                  std::vector<std::string>& missing) {
    for (const std::string& raw : raws) {
        if (contains(corrupt, raw)) continue;
        if (pathExists(dngPathFor(raw, outputFolder))) continue;
        // Named where it belongs, not in the folder the converter wrote to.
        char line[kConverterTextSize];
        snprintf(line, sizeof line, "Converted file \"%s\" does not exist, probably because of conversion error.",
                 dngPathFor(raw, folder).c_str());
        ingestionLogLine("%s", line);
        ing_.writeLogFmt("\nERROR: %s\n", line);
        ing_.fatal(line);
        missing.push_back(raw);
    }
}

bool SecondCopies::makeWorkingFolder(const std::string& folder, std::string& path) {
    if (!createTemporaryFolderIn(folder, path)) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    workingFolders_[path] = FolderIdentity{st.st_dev, st.st_ino};
    return true;
}

bool SecondCopies::workingFolderIntact(const std::string& path) const {
    const auto made = workingFolders_.find(path);
    if (made == workingFolders_.end()) return false;
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == made->second.device &&
           st.st_ino == made->second.inode;
}

bool SecondCopies::publishDng(const std::string& raw, const std::string& converted, std::string& target,
                              const std::string& searchFrom, bool& published) {
    published = false;
    // Only a file of its own in the working folder is published: a link (to
    // a file elsewhere that may change or go) or anything else is refused.
    // The folder is the one this run made, not something put in its place.
    struct stat dngStat;
    if (!workingFolderIntact(folderOfPath(converted))) {
        ing_.writeLogFmt("\nERROR: the converter's working folder \"%s\" was replaced; the DNG of \"%s\" is "
                         "not published\n",
                         readablePath(folderOfPath(converted)).c_str(), readablePath(raw).c_str());
        return ing_.fatal("Converted file is not in the working folder");
    }
    if (lstat(converted.c_str(), &dngStat) == 0 && (!S_ISREG(dngStat.st_mode) || dngStat.st_nlink != 1)) {
        const bool link = S_ISLNK(dngStat.st_mode) || (S_ISREG(dngStat.st_mode) && dngStat.st_nlink != 1);
        ing_.writeLogFmt("\nERROR: the converter left %s for \"%s\": \"%s\"; it is not published\n",
                         link ? "a link" : "no regular file", readablePath(raw).c_str(),
                         readablePath(converted).c_str());
        return ing_.fatal(link ? "Converted file is a link" : "Converted file is not a regular file");
    }
    struct stat rawStat;
    if (stat(raw.c_str(), &rawStat) != 0) return ing_.fatal("stat failed getting raw-file time");
    const struct timespec times[2] = {rawStat.st_mtim, rawStat.st_mtim};
    if (utimensat(AT_FDCWD, converted.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return ing_.fatal("utime failed setting DNG time");
    // The size check of a conversion: the converter ended well and left a
    // file with content.
    if (lstat(converted.c_str(), &dngStat) != 0 || dngStat.st_size <= 0) {
        ing_.writeLogFmt("\nERROR: the DNG of \"%s\" is empty\n", raw.c_str());
        return ing_.fatal("Converted file is empty");
    }
    // A converter that ended well is still judged by what it left: only a
    // file the image reader reads as a DNG of this raw takes the DNG's name.
    if (!readsAsDngOf(converted, raw)) {
        ing_.writeLogFmt("\nERROR: the converter's file for \"%s\" is not a DNG of it\n", readablePath(raw).c_str());
        return ing_.fatal("Converted file is not a DNG");
    }
    // Another picture under the DNG's name (a DNG from the card, say) stays
    // and this one takes a numbered name, as any clash does.
    std::string own = target;
    FinalNameReservation reservation;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) {
            bool duplicate = false;
            own = searchFrom;
            if (!ing_.make_unique_name(own, &duplicate, converted.c_str())) {
                if (!duplicate) return ing_.fatal("File create error");
                // Another run or slot converted this raw: its DNG stands
                // and is counted there.
                ingestionLogLine("Converted file \"%s\" is there already.", own.c_str());
                target = own;
                return true;
            }
        }
        if (!reservation.reserve(own)) continue;
        const PublishResult moved = publishNoReplace(converted, own);
        if (moved == PublishResult::Exists) {
            // Another program took the name since it was found free: what
            // it put there may be this very DNG (it converted the same
            // card), which is compared before another name is sought.
            Ingestion::DuplicateKey convertedKey;
            if (ing_.isSameImage(converted.c_str(), own, convertedKey)) {
                ingestionLogLine("Converted file \"%s\" is there already.", own.c_str());
                target = own;
                return true;
            }
        }
        if (moved == PublishResult::Done) {
            published = true;
            if (own != target)
                ing_.writeLogFmt("\n\"%s\" holds another picture; the DNG of \"%s\" is named \"%s\".\n",
                                 target.c_str(), raw.c_str(), own.c_str());
            target = own;
            return true;
        }
        if (moved == PublishResult::Failed) {
            ing_.writeLogFmt("\nERROR: can't move \"%s\" to \"%s\" (%s)\n", converted.c_str(), own.c_str(),
                             strerror(errno));
            return ing_.fatal("can't move converted file into place");
        }
    }
    ing_.writeLogFmt("\nAttempt to overwrite file %s\n", target.c_str());
    return ing_.fatal("will not overwrite file");
}

bool SecondCopies::convert_or_copy_folder(const std::string& converterPath, const std::vector<std::string>& files,
                                          const std::string& folder, std::string& message) {
    const IngestionSettings& s = ing_.settings();
    // A folder that cannot be made (a path too long under this root) costs
    // its own files: each is named, the other folders go on.
    const auto loseGroup = [this, &files] {
        for (const std::string& file : files)
            ing_.writeLogFmt("\nERROR: no second copy of \"%s\"\n", readablePath(file).c_str());
        return !ing_.isCancelled();
    };
    if (!ing_.mkpath(folder, true)) return loseGroup();
    ing_.control().saveFolders(nullptr, folder.c_str(), folder.size(), true);

    std::string output = folder;
    std::vector<std::string> corrupt;
    std::vector<std::string> noDng;   // corrupt, refused, missing or there already
    // The DNGs are written into a hidden temporary folder and each is moved
    // into place once the converter is done with it.
    std::unique_ptr<ScratchFolder> conversionFolder;
    // Raws of one stem would share the converter's output name: the later
    // ones are converted in rounds of their own, each into its own folder.
    std::vector<std::unique_ptr<ScratchFolder>> roundFolders;
    std::map<std::string, std::string> roundOutputOf;   // raw, the folder its DNG is in
    if (!converterPath.empty()) {
        std::unique_ptr<ScratchFolder> scratch;
        if (s.verifyOnly) {
            output = folder + "/.Temp" + std::to_string(ing_.ingest().threadNo());
            if (!ing_.mkpath(output, true)) return loseGroup();
            scratch = std::make_unique<ScratchFolder>(ing_, output);
        } else {
            if (!makeWorkingFolder(folder, output)) {
                ing_.writeLogFmt("\nError code = %d; path = \"%s\"\n", errno, readablePath(folder).c_str());
                ing_.fatal("can't create folder");
                return loseGroup();
            }
            conversionFolder = std::make_unique<ScratchFolder>(ing_, output);
        }
        std::vector<std::string> head = converterArguments(converterPath, output);
        std::vector<std::string> passed;
        std::vector<std::string> batch;
        const auto runBatch = [&] {
            std::vector<std::string> argv = head;
            argv.insert(argv.end(), batch.begin(), batch.end());
            batch.clear();
            return exec_converter_repeat(std::move(argv), head.size(), corrupt, message);
        };
        std::vector<std::string> dngs;
        std::vector<std::string> later;
        for (const std::string& file : files) {
            if (!ing_.is_raw(file.c_str())) continue;
            // The converter writes over a DNG of the same name, whether an
            // older one in the folder or that of a raw with the same stem.
            const std::string dng = dngPathFor(file, folder);
            std::string ownDng;
            const std::string dngAsMade = dngPathFor(pathAsMade(file, folder), folder);
            if (existingFirstCopies_.count(file) != 0 &&
                (findOwnDng(file, dng, ownDng) || (dngAsMade != dng && findOwnDng(file, dngAsMade, ownDng)))) {
                // The raw was under the first root already and its own DNG
                // is here: an earlier run converted it.  A DNG of another
                // raw of that stem is no conversion of this one.  That DNG
                // still goes on to the roots that lack it.
                ingestionLogLine("Converted file \"%s\" is there already.", ownDng.c_str());
                convertedEarlier_[file] = ownDng;
                continue;
            }
            if (contains(dngs, dng)) {
                later.push_back(file);
                continue;
            }
            dngs.push_back(dng);
            batch.push_back(file);
            passed.push_back(file);
            if (batch.size() == static_cast<size_t>(kConverterBatchSize) && !runBatch()) return false;
        }
        if (!batch.empty() && !runBatch()) return false;
        std::vector<std::string> missing;
        checkConverted(passed, corrupt, output, folder, missing);
        while (!later.empty()) {
            std::vector<std::string> round, rest, roundDngs;
            for (const std::string& file : later) {
                const std::string dng = dngPathFor(file, folder);
                if (contains(roundDngs, dng)) {
                    rest.push_back(file);
                } else {
                    roundDngs.push_back(dng);
                    round.push_back(file);
                }
            }
            // The verify-only folder is read before each round writes it again.
            std::string roundOutput = output;
            if (!s.verifyOnly) {
                if (!makeWorkingFolder(folder, roundOutput)) {
                    ing_.writeLogFmt("\nError code = %d; path = \"%s\"\n", errno, readablePath(folder).c_str());
                    ing_.fatal("can't create folder");
                    noDng.insert(noDng.end(), later.begin(), later.end());
                    break;
                }
                roundFolders.push_back(std::make_unique<ScratchFolder>(ing_, roundOutput));
            }
            head = converterArguments(converterPath, roundOutput);
            for (const std::string& file : round) {
                batch.push_back(file);
                passed.push_back(file);
                if (!s.verifyOnly) roundOutputOf[file] = roundOutput;
                if (batch.size() == static_cast<size_t>(kConverterBatchSize) && !runBatch()) return false;
            }
            if (!batch.empty() && !runBatch()) return false;
            checkConverted(round, corrupt, roundOutput, folder, missing);
            later = std::move(rest);
        }
        if (scratch) {
            scratch->remove();
            output = folder;
        }
        ing_.counters().rawsVerified += static_cast<int>(passed.size() - corrupt.size() - missing.size());
        noDng.insert(noDng.end(), corrupt.begin(), corrupt.end());
        noDng.insert(noDng.end(), missing.begin(), missing.end());
    }

    const bool copyRaws = converterPath.empty() || s.verifyOnly;
    for (const std::string& file : files) {
        const bool copied = copyRaws || !ing_.is_raw(file.c_str());
        const auto round = roundOutputOf.find(file);
        const int failuresBefore = ing_.failureCount();
        if (secondCopyOf(file, folder, round == roundOutputOf.end() ? output : round->second, copied, noDng)) {
            // Whole under every root only with nothing failed on the way; a
            // raw of this run's first copies in noDng has no DNG.
            if (ing_.failureCount() == failuresBefore && !contains(noDng, file)) ing_.noteStandsUnderEveryRoot(file);
            continue;
        }
        if (ing_.isCancelled()) return false;
        // Recorded already; this file alone misses its later copies.
        ing_.writeLogFmt("\nERROR: no second copy of \"%s\"\n", readablePath(file).c_str());
    }
    return true;
}

bool SecondCopies::copy_to_primary(std::string& message) {
    message.clear();
    const IngestionSettings& s = ing_.settings();
    std::string converter;
    if (!s.converterPath.empty() && s.converterPath != "none") converter = dngConverterExecutable(s.converterPath);
    ing_.counters().rawsVerified = 0;

    if (converter.empty()) {
        ing_.writeLogText("Skipping Adobe DNG Converter\n");
        ing_.setStatusFmt("Copying images to primary folder(s)");
    } else if (s.verifyOnly) {
        ing_.writeLogText("Running Adobe DNG Converter for verification only\n");
        ing_.setStatusFmt("Running Adobe DNG Converter for verification only");
    } else {
        ing_.writeLogText("Running Adobe DNG Converter\n");
        ing_.setStatusFmt("Running Adobe DNG Converter");
    }
    ing_.writeLogText("\n");

    // Grouped by folder; within a folder in byte order, so the converter
    // sees each folder's raws in one run of batches.
    std::vector<std::pair<std::string, std::string>> targets;   // folder, path
    ImageArray& images = ing_.images();
    for (int i = 0; i < images.count(); ++i) {
        const std::string& path = images.at(i).targetPath;
        if (path.empty()) continue;
        if (images.at(i).firstCopyExisted) existingFirstCopies_.insert(path);
        namesAsMade_[path] = images.at(i).nameAsMade();
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return ing_.fatal("copy_to_primary - can't locate last slash");
        targets.emplace_back(path.substr(0, slash), path);
    }
    std::sort(targets.begin(), targets.end());

    std::string newest;
    for (size_t start = 0; start < targets.size();) {
        const std::string& firstFolder = targets[start].first;
        std::vector<std::string> group;
        size_t end = start;
        for (; end < targets.size() && targets[end].first == firstFolder; ++end) group.push_back(targets[end].second);
        std::string relative;
        if (!relativeToRoot(firstFolder, s.firstRoot, relative)) {
            ing_.writeLogFmt("\nERROR: %s is not in the backup folder.\n", firstFolder.c_str());
            return ing_.fatal("copy_to_primary: can't make primary folder path");
        }
        const std::string secondFolder = joinUnderRoot(s.secondRoot, relative);
        if (!convert_or_copy_folder(converter, group, secondFolder, message)) return false;
        if (pathExists(secondFolder)) newest = secondFolder;
        start = end;
    }
    ing_.setNewestFolder(newest);
    return true;
}

bool copyToPrimaryStep(Ingestion& ingestion, std::string& message) {
    try {
        SecondCopies step(ingestion);
        return step.copy_to_primary(message);
    } catch (const std::bad_alloc&) {
        message.clear();
        return ingestion.fatal("out of memory");
    }
}

namespace conversion_names {

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool replaceExtension(const std::string& path, const char* extension, std::string& out) {
    const size_t nameStart = path.size() - fileNameOf(path).size();
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart || path.size() - dot - 1 < 3) return false;
    out = path.substr(0, dot) + extension;
    return true;
}

std::string dngPathFor(const std::string& raw, const std::string& outputFolder) {
    std::string name = fileNameOf(raw);
    std::string dng;
    if (!replaceExtension(name, ".dng", dng)) dng = name + ".dng";
    return outputFolder + "/" + dng;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace conversion_names
