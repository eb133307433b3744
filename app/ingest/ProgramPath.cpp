/*
 * Looks for an executable by testing each PATH folder in order with stat and access.
 */
#include "app/ingest/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace fv {

std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The "<=" keeps an empty last entry: for "/bin:" start reaches 5, the size, and the empty
    // folder is searched as ".".
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        // Folders can pass the X_OK test too, so only regular files count.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace fv
