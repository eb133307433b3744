#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_fsutil.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>


namespace {

bool isUnsafeNameChar(char c) {
    return c == '%' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '\\';
}

// The first `components` components of an absolute path, or empty when it
// has fewer (the last one must be followed by more path or be the end).
std::string leadingComponents(const std::string& path, int components) {
    size_t at = 0;
    for (int i = 0; i < components; ++i) {
        at = path.find('/', at + 1);
        if (at == std::string::npos) return i == components - 1 ? path : std::string();
    }
    return path.substr(0, at);
}

}  // namespace

std::string fileNameSafe(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (isUnsafeNameChar(c)) c = '-';
    }
    return out;
}

std::string confineRelativeFolder(const std::string& folder) {
    std::string out;
    size_t end = folder.size();
    while (end > 0 && isPathSeparator(folder[end - 1])) --end;
    if (end == 0) return out;
    size_t start = 0;
    for (;;) {
        size_t stop = start;
        while (stop < end && !isPathSeparator(folder[stop])) ++stop;
        std::string component = folder.substr(start, stop - start);
        if (component.empty() || component == ".") component.assign(1, '_');
        else if (component == "..") component.assign(2, '_');
        if (!out.empty()) out += '/';
        out += component;
        if (stop >= end) break;
        start = stop + 1;
    }
    return out;
}

std::string unmountedVolumeFolder(const std::string& path) {
    std::string volume;
    if (path.compare(0, 9, "/Volumes/") == 0) volume = leadingComponents(path, 2);
    else if (path.compare(0, 7, "/media/") == 0) volume = leadingComponents(path, 3);
    else if (path.compare(0, 11, "/run/media/") == 0) volume = leadingComponents(path, 4);
    if (volume.empty() || pathExists(volume)) return std::string();
    return volume;
}
