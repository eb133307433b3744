/*
 * Splits a source path into folder, base name and extension, and joins these parts again below a
 * root whenever the full path is needed. Image::set has to succeed first, because the path
 * builders work from the parts it stored. Once a copy gets its final path, the new name follows
 * that path while the name first made is kept beside it. ImageArray owns the images and numbers
 * them in the order they are added.
 */
#include "share/FVP/ingest/ingestion_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_fsutil.h"
#include "share/imagefile/xfile.h"

namespace {

// A camera ingestion's root is "ptp", however the caller spelled it.
std::string effectiveRoot(const char* root) {
    // Splitting and joining both go through this, so the prefix cut off a path is the one put
    // back.
    if (strncmp(root, "ptp/", 4) == 0) return "ptp";
    return root;
}

}  // namespace

bool Image::set(const char* rootText, const char* path, const char** message) {
    const std::string root = effectiveRoot(rootText);
    const size_t rootLength = root.size();
    // The path belongs to the root only at a component boundary: "/a/b" does
    // not own "/a/bc/x.jpg".
    if (strncmp(path, root.c_str(), rootLength) != 0) {
        *message = "path outside root";
        return false;
    }
    const char* rest = path + rootLength;
    const bool rootEndsWithSeparator = rootLength > 0 && isPathSeparator(root.back());
    // With root "/a/b" and path "/a/b/x.jpg", rest is "/x.jpg" and its separator is stepped over;
    // a root of "/a/b/" has consumed it already. A path equal to the root stops at the terminating
    // zero and is refused.
    if (!rootEndsWithSeparator) {
        if (!isPathSeparator(*rest)) {
            *message = "path outside root";
            return false;
        }
        ++rest;
    }
    // Source paths come from this system's listings, where "/" alone
    // separates folders: a "\\" is part of a name.
    const char* fileName = rest;
    for (const char* p = rest; *p; ++p) {
        if (*p == '/') fileName = p + 1;
    }
    if (fileName > rest) {
        // The separator before the file name is left out: "D/E/x.jpg" gives a length of 3 and the
        // folder "D/E".
        const size_t folderLength = static_cast<size_t>(fileName - 1 - rest);
        if (folderLength > 999) {
            *message = kPathTooLong;
            return false;
        }
        folder.assign(rest, folderLength);
    } else {
        folder.clear();
    }
    // A name too long for the destination is shortened when its copy is
    // named, so it costs that name, never the run.
    name = fileName;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        extension.clear();
    } else {
        extension = name.substr(dot + 1);
        name.resize(dot);
    }
    return true;
}

std::string Image::fullSourcePath(const char* rootText) const {
    std::string out = effectiveRoot(rootText);
    if (out.empty() || !isPathSeparator(out.back())) out += '/';
    out += folder;
    // With an empty folder, out still ends in the root's separator, so no second one is added.
    if (!isPathSeparator(out.back())) out += '/';
    out += name;
    if (!extension.empty()) {
        out += '.';
        out += extension;
    }
    return out;
}

bool Image::makeSrcFullPath(const char* rootText, std::string& out, size_t* nameStart,
                            size_t* extensionStart, const char** message) {
    const std::string root = effectiveRoot(rootText);
    // The 3 covers two separators and the dot, so an accepted path has at most 999 characters.
    if (root.size() + folder.size() + name.size() + extension.size() + 3 >= kEnginePathSize) {
        *message = kPathTooLong;
        return false;
    }
    out = fullSourcePath(rootText);
    // Counted back from the end: in "/c/D/x.jpg", 10 - 1 - 4 puts the name at 5, and the extension
    // starts at 7. Without an extension both offsets are the same.
    const size_t nameAt = out.size() - name.size() - (extension.empty() ? 0 : extension.size() + 1);
    if (nameStart) *nameStart = nameAt;
    if (extensionStart) *extensionStart = extension.empty() ? nameAt : out.size() - extension.size();
    sourcePath = out;
    return true;
}

bool Image::storeUpdatedTargetPath(const std::string& path, const char** message) {
    (void)message;
    // Must run before newName is overwritten; a later call finds madeName_ filled and leaves the
    // first name in place.
    if (madeName_.empty()) madeName_ = newName;
    targetPath = path;
    const char* base = path.c_str();
    for (const char* p = base; *p; ++p) {
        if (*p == '/') base = p + 1;
    }
    newName = base;
    const size_t dot = newName.rfind('.');
    if (dot != std::string::npos) newName.resize(dot);
    return true;
}

std::string Image::nameAsMade() const {
    const std::string& made = madeName_.empty() ? newName : madeName_;
    return extension.empty() ? made : made + "." + extension;
}

bool ImageArray::add(std::unique_ptr<Image> image, Image** stored) {
    try {
        // Taken before the push, so index equals the image's position, from 0.
        image->index = count();
        items_.push_back(std::move(image));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The pointer stays valid as the vector grows, since only the owning pointers move.
    if (stored) *stored = items_.back().get();
    return true;
}

int64_t ImageArray::getTime(const char* root) const {
    if (items_.empty()) return 0;
    Image& first = *items_.front();
    std::string path;
    const char* message = "";
    // Also refreshes the first image's sourcePath, although this method is const.
    if (!first.makeSrcFullPath(root, path, nullptr, nullptr, &message)) return 0;
    struct stat st;
    if (x_stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtime);
}
