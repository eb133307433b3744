#include "share/FVP/ingest/ingestion_fsutil.h"
#include "share/FVP/ingest/ingestion_paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "share/platform/mountinfo.h"
#include "share/platform/volumes.h"
#include "share/util/strutil.h"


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

// The components of a path split at "/" and "\" (empty ones included).
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isPathSeparator(path[i])) continue;
        out.push_back(path.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

// An absolute path with "/" separators, without empty or "." components, and
// with each ".." taking away the component before it.
std::string lexicallyNormal(const std::string& path) {
    std::vector<std::string> kept;
    for (const std::string& component : pathComponents(path)) {
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::string out;
    for (const std::string& component : kept) out += "/" + component;
    return out.empty() ? "/" : out;
}

// True when `path` is `folder` or lies below it (both normal).
bool isAtOrBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The mount points of this process's mount table; false when it cannot be read.
bool readMountPoints(std::vector<std::string>& points) {
    std::ifstream in(volumeSources().mountinfo);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    for (const MountEntry& entry : parseMountInfo(text.str())) points.push_back(entry.mountPoint);
    return !points.empty();
}

}  // namespace

std::string fileNameSafe(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (isUnsafeNameChar(c)) c = '-';
    }
    return out;
}

std::string readablePath(const std::string& path) {
    if (path.size() <= kReadablePathLength) return path;
    static constexpr char kGap[] = "...";
    const size_t headLimit = kReadablePathLength * 2 / 5;
    const size_t tailLimit = kReadablePathLength - headLimit - (sizeof kGap - 1);
    // The tail begins at the first character boundary that leaves at most
    // tailLimit bytes.
    size_t tailStart = 0;
    while (tailStart < path.size() && path.size() - tailStart > tailLimit)
        tailStart += utf8CharacterLength(path, tailStart);
    return path.substr(0, utf8CutLength(path, headLimit)) + kGap + path.substr(tailStart);
}

std::string numberedPath(const std::string& path, int counter) {
    char digits[8];
    snprintf(digits, sizeof digits, "_%05d", counter);
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) return path + digits;
    return path.substr(0, dot) + digits + path.substr(dot);
}

std::string confineRelativeFolder(const std::string& folder) {
    std::string out;
    for (const std::string& component : pathComponents(folder)) {
        if (component.empty() || component == ".") continue;
        if (!out.empty()) out += '/';
        out += component == ".." ? "__" : component;
    }
    return out;
}

std::string unmountedVolumeFolder(const std::string& path) {
    if (path.compare(0, 9, "/Volumes/") == 0) {
        const std::string volume = leadingComponents(path, 2);
        return volume.empty() || pathExists(volume) ? std::string() : volume;
    }
    std::string base;
    int volumeDepth = 0;
    if (path.compare(0, 7, "/media/") == 0) {
        base = "/media";
        volumeDepth = 3;
    } else if (path.compare(0, 11, "/run/media/") == 0) {
        base = "/run/media";
        volumeDepth = 4;
    } else {
        return std::string();
    }
    const std::string normal = lexicallyNormal(path);
    std::vector<std::string> mounts;
    if (!readMountPoints(mounts)) {
        // Without a mount table, the folder of the usual layout must exist.
        const std::string volume = leadingComponents(path, volumeDepth);
        return volume.empty() || pathExists(volume) ? std::string() : volume;
    }
    for (const std::string& mountPoint : mounts) {
        const std::string point = lexicallyNormal(mountPoint);
        if (point != base && isAtOrBelow(point, base) && isAtOrBelow(normal, point)) return std::string();
    }
    const std::string volume = leadingComponents(normal, volumeDepth);
    return volume.empty() ? normal : volume;
}
