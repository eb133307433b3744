// Small path and file-system helpers the ingestion sources share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// "/" and "\" both separate folders in the paths the engine builds.
inline bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// True when anything (file, folder, link, even a dangling one) is at `path`.
bool pathExists(const std::string& path);

// `when` (seconds since the epoch) as local "YYYYMMDD_HHMMSS"; empty when
// it has no local time.
std::string localTimeText(int64_t when);

enum class FolderChain {
    Made,      // every folder of the path exists now
    Failed,    // a folder could not be made; the reason went to the log
    Unlogged,  // a folder could not be made and no report was asked for
};

// Makes every missing folder of `path` from the top down with `makeFolder`
// (0, or -1 with errno).  Separators alone and the server part of a network
// path ("\\server") are not folders to make; an existing folder (EEXIST) is
// fine.  A removable volume that is not mounted is never made (the images
// would land on the system disk) and is always logged; a folder that cannot
// be made is logged only with `report`.
FolderChain makeFolderChain(const std::string& path, bool report,
                            const std::function<int(const std::string&)>& makeFolder,
                            const std::function<void(const std::string&)>& log);
