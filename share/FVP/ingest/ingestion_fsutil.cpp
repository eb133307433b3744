/*
 * Checks whether a path is occupied, turns epoch seconds into local text, and walks a folder path
 * from its top, handing one prefix after another to the caller's folder maker until one fails.
 */
#include "share/FVP/ingest/ingestion_fsutil.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "share/FVP/ingest/ingestion_paths.h"

bool pathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string localTimeText(int64_t when) {
    const time_t t = static_cast<time_t>(when);
    struct tm tmv;
    char buffer[32];
    if (!localtime_r(&t, &tmv) || strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &tmv) == 0)
        return std::string();
    return buffer;
}

FolderChain makeFolderChain(const std::string& path, bool report,
                            const std::function<int(const std::string&)>& makeFolder,
                            const std::function<void(const std::string&)>& log) {
    const std::string unmounted = unmountedVolumeFolder(path);
    if (!unmounted.empty()) {
        log("\nERROR: " + unmounted + " is unmounted\n");
        return FolderChain::Failed;
    }
    const bool network = path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
    // A prefix that stops before a separator or at the end of the path is one folder: "/a/b" gives
    // "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 keeps the prefix from being empty, which
    // folder.back() relies on.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !isPathSeparator(path[i])) continue;
        const std::string folder = path.substr(0, i);
        // The server part of a network path is not a folder to make.
        if (network && folder.find('\\', 2) == std::string::npos) continue;
        if (isPathSeparator(folder.back())) continue;
        if (makeFolder(folder) != 0 && errno != EEXIST) {
            // Saved before the log text is built, since those calls may change errno.
            const int error = errno;
            if (!report) return FolderChain::Unlogged;
            log("\nError code = " + std::to_string(error) + "; path = \"" + readablePath(folder) + "\"\n");
            return FolderChain::Failed;
        }
    }
    return FolderChain::Made;
}
