// Listing the images of a source: a card or folder tree walked depth first,
// a camera's file list, or an explicit list of files.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_fsutil.h"
#include "share/FVP/ingest/ingestion_listing.h"
#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_steps.h"
#include "share/util/ec.h"

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Shared by both filters: true when `fileName` is not an image under the
// given list (" EXT1 EXT2 ", upper case) and mode.
bool skipByExtension(const char* fileName, const std::string& list, bool includeMode, int* counter) {
    const char* dot = strrchr(fileName, '.');
    if (!dot) return includeMode;
    const char* ext = dot + 1;
    if (strcasecmp(ext, "xmp") == 0) return true;
    std::string probe = " ";
    for (const char* p = ext; *p; ++p) probe += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    probe += ' ';
    const bool listed = list.find(probe) != std::string::npos;
    const bool skipped = includeMode ? !listed : listed;
    if (skipped && counter) ++*counter;
    return skipped;
}

// True when the link at `link` leads to a regular file that lies inside the
// folder `root` (both resolved).
bool linksToFileInside(const std::string& link, const std::string& root) {
    char* resolvedLink = realpath(link.c_str(), nullptr);
    char* resolvedRoot = realpath(root.c_str(), nullptr);
    bool inside = false;
    if (resolvedLink && resolvedRoot) {
        const std::string target = resolvedLink, folder = resolvedRoot;
        struct stat st;
        inside = stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                 (folder == "/" || (target.compare(0, folder.size(), folder) == 0 && target.size() > folder.size() &&
                                    target[folder.size()] == '/'));
    }
    free(resolvedLink);
    free(resolvedRoot);
    return inside;
}

// Counts the file at `path` and adds its image.  A path too long for the
// engine costs that file alone: it is named and the scan goes on.  False,
// with `message`, on what ends the scan (a path outside the source, no
// memory).
bool addSourceFile(Ingestion& ingestion, const std::string& path, const char** message) {
    ++ingestion.counters().files;
    auto image = std::make_unique<Image>(ingestion);
    if (!image->set(ingestion.sourceRoot().c_str(), path.c_str(), message)) {
        if (strcmp(*message, kPathTooLong) != 0) return false;
        ingestion.failFile(*message, path);
        return true;
    }
    if (ingestion.images().add(std::move(image))) return true;
    *message = "out of memory";
    return false;
}

std::mutex gFilterMutex;
std::string gFilterList = "  ";
bool gFilterInclude = false;

}  // namespace

void sortListing(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = strcasecmp(a.c_str(), b.c_str());
        if (c != 0) return c < 0;
        return a < b;
    });
}

void setupExtensions(const char* list, bool include) {
    std::lock_guard lk(gFilterMutex);
    gFilterList = list ? list : "";
    gFilterInclude = include;
}

bool skip_extension(const char* fileName, int* counter) {
    std::lock_guard lk(gFilterMutex);
    return skipByExtension(fileName, gFilterList, gFilterInclude, counter);
}

bool Ingestion::skip_extension(const char* fileName, int* counter) {
    return skipByExtension(fileName, settings_.extensions, settings_.includeMode, counter);
}

bool Ingestion::is_raw(const char* path) const {
    static const char* const kRawExtensions[] = {"CR2", "CRW", "DCR", "KDC", "MOS", "MRW", "NEF",
                                                 "NRW", "ORF", "PEF", "RAF", "RAW", "SRF", "X3F",
                                                 "EEF", "TIF", "ARW", "SR2", "RW2", "IIQ"};
    const char* dot = strrchr(path, '.');
    if (!dot) return false;
    const char* ext = dot + 1;
    for (const char* raw : kRawExtensions) {
        if (strcasecmp(ext, raw) == 0) return true;
    }
    return settings_.convertDngs && strcasecmp(ext, "DNG") == 0;
}

bool Ingestion::scanDir(const std::string& path, int level) {
    // Every level a failure passes through leaves its entry on the error trace.
    const auto fail = [this](const char* message) {
        ec_push("scanDir", ec_file_name(__FILE__), __LINE__, message, errno, 0);
        return fatal(message);
    };
    std::vector<std::string> files;
    std::vector<std::string> folders;

    if (path.compare(0, 3, "ptp") == 0) {
        std::string device;
        if (settings_.source.compare(0, 8, "Device: ") == 0) {
            device = settings_.source.substr(8);
        } else if (path.compare(0, 4, "ptp/") == 0) {
            device = path.substr(4);
        }
        IngestionSteps& steps = ingestionSteps();
        if (!steps.cameraFiles) return fail("no camera access");
        if (!steps.cameraFiles(device, files)) return fail("error reading camera");
    } else {
        setStatusFmt("Reading folder %s", readablePath(path).c_str());
        std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
        if (!dir) {
            const char* message = errno == EACCES ? "Permission denied" : "error opening path";
            if (level == 0) return fail(message);
            // A folder of the card that cannot be read costs its own files
            // alone: it is named and counted, the others are copied.
            writeLogFmt("\nERROR: %s: \"%s\"\n", message, readablePath(path).c_str());
            ++counters_.unreadableFolders;
            fatal(message);
            return true;
        }
        for (;;) {
            if (isCancelled()) return fail("Stopped");
            errno = 0;
            const dirent* entry = readdir(dir.get());
            if (!entry) {
                if (errno != 0) return fail("error reading path");
                break;
            }
            const char* entryName = entry->d_name;
            // Hidden names are never images; our own temporaries are hidden too.
            if (entryName[0] == '\0' || entryName[0] == '.') continue;
            std::string entryPath = path;
            if (entryPath.empty() || !isPathSeparator(entryPath.back())) entryPath += '/';
            entryPath += entryName;
            struct stat st;
            if (lstat(entryPath.c_str(), &st) != 0) {
                // That entry alone is lost to the run, named and counted.
                writeLogFmt("\nERROR: error accessing path (2): \"%s\"\n", readablePath(entryPath).c_str());
                ++counters_.unreadableEntries;
                fatal("error accessing path (2)");
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(std::move(entryPath));
            } else if (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && linksToFileInside(entryPath, sourceRoot_))) {
                if (!skip_extension(entryName, &counters_.skippedByExtension))
                    files.push_back(std::move(entryPath));
            } else {
                // A link to a folder could lead round in a circle, one out of
                // the source to files that are not the card's, and a pipe or
                // device would block the copy: none is an image.  Each is
                // named and counted, so nothing goes missing unnoticed.
                const char* kind = S_ISLNK(st.st_mode) ? "symbolic link" : "special file";
                writeLogFmt("Skipped %s: %s\n", kind, readablePath(entryPath).c_str());
                ingestionLogLine("Skipped %s: %s", kind, entryPath.c_str());
                ++counters_.skippedSpecial;
            }
        }
        sortListing(files);
        sortListing(folders);
    }

    for (const std::string& file : files) {
        const char* message = "";
        if (!addSourceFile(*this, file, &message)) return fail(message);
    }
    for (const std::string& folder : folders) {
        if (!scanDir(folder, level + 1)) {
            ec_push("scanDir", ec_file_name(__FILE__), __LINE__, "scanDir(folder, level + 1)", 0, 0);
            return false;
        }
    }
    return true;
}

bool Ingestion::scanFileArray() {
    for (const std::string& path : settings_.fileArray) {
        const char* message = "";
        if (!addSourceFile(*this, path, &message)) return fatal(message);
    }
    return true;
}
