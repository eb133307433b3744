/*
 * Walks a folder tree depth first and collects the image files and subfolder rows, and offers
 * small path helpers that split names and match paths to rows. Each level is read completely,
 * sorted, and only then added to the result, so the order doesn't depend on the file system.
 */
#include "app/sources/ChooserListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "share/FVP/ingest/ingestion_listing.h"
#include "share/FVP/ingest/ingestion_temporary.h"

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

// Appends one level to out and calls itself for each subfolder. A folder that can't be opened adds
// nothing and raises no error. The directory handle stays open until the call returns, so one
// handle is in use per level of depth.
void listLevel(const std::string &root, const std::string &relative, ChooserListing &out) {
    // The root folder "/" comes in as "".
    const std::string folder = relative.empty() ? (root.empty() ? std::string("/") : root) : root + "/" + relative;
    // For the root "/" the prefix stays empty, so a file is listed as "/a.jpg" and not "//a.jpg".
    const std::string prefix = relative.empty() ? root : folder;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    while (const dirent *entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // A copy still being written (or left by a crash) is never an image,
        // nor is what a temporary folder holds.
        if (isTemporaryName(name.c_str())) continue;
        const std::string entryRelative = relative.empty() ? name : relative + "/" + name;
        struct stat info {};
        // lstat doesn't follow links, so a link to a parent folder can't send the walk round in
        // circles.
        if (::lstat((root + "/" + entryRelative).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            // A top-level hidden folder is left out with all it holds.
            if (relative.empty() && name[0] == '.') continue;
            folders.push_back(name);
        } else if (S_ISREG(info.st_mode)) {
            if (name[0] == '.') continue;
            if (skip_extension(name.c_str(), &out.skipped)) continue;
            files.push_back(name);
        }
    }
    sortListing(files);
    sortListing(folders);
    for (const std::string &name : files) out.files.push_back(prefix + "/" + name);
    for (const std::string &name : folders) {
        const std::string subRelative = relative.empty() ? name : relative + "/" + name;
        // A deeper hidden folder gets no row but is still walked.
        if (name[0] != '.') out.folders.push_back(subRelative);
        listLevel(root, subRelative, out);
    }
}

}  // namespace

std::string chooserSourceRoot(const std::string &source) {
    std::string root = source;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

ChooserListing listChooserFolder(const std::string &source) {
    ChooserListing out;
    const std::string root = chooserSourceRoot(source);
    struct stat info {};
    // stat follows links here, so the source itself may be a link to a folder. On failure
    // folderExists stays false, which tells a missing folder from an empty one.
    if (root.empty() || ::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return out;
    out.folderExists = true;
    listLevel(root == "/" ? std::string() : root, std::string(), out);
    // The rows were collected depth first; this orders them as whole paths.
    sortListing(out.folders);
    return out;
}

std::string chooserFileName(const std::string &path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "IMG.1.CR2" gives "CR2", and "photo." gives an empty string.
std::string chooserExtension(const std::string &name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

bool chooserPathInFolder(const std::string &source, const std::string &relative, const std::string &path) {
    // The closing "/" keeps the row "Day1" from matching files in "Day10".
    const std::string prefix = chooserSourceRoot(source) + "/" + relative + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}
