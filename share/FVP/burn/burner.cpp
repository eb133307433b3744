/*
 * Plans how a list of chosen folders is spread over discs of a fixed capacity, then hands the plan
 * to a burn step. Go tidies and sorts the folder list, then passes the folders one at a time to
 * placeFolder, which scans the files, splits a folder bigger than a disc and adds the pieces to
 * the last open disc. The plan lives in discs_ and numDiscs_, which Go clears at the start of
 * planning, so placement depends on the folders already handled. Failures return false up the
 * chain, with *msg set where the error was found.
 */
#include "share/FVP/burn/burner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <new>
#include <strings.h>
#include <sys/stat.h>

#include "share/shell/shell.h"
#include "share/util/StringArray.h"
#include "share/util/ec.h"
#include "share/util/logfmt.h"

namespace {

// Fallback for a Burner built without its own step. It is read when Go reaches the burn, so it may
// be set after the Burner is constructed.
DiscBurnStep* g_burnStep = nullptr;

// Listing order everywhere the user sees it: by name without regard to case,
// ties broken by the bytes so the order never depends on the listing.
bool nameOrder(const std::string& a, const std::string& b) {
    // Digits compare as characters, not as numbers: "img_10" sorts before "IMG_2" because '1' is
    // less than '2'.
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

std::string slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The same folder written the same way: "/" only, no doubled or trailing "/".
std::string folderKey(const std::string& path) {
    // "/x//photos\" becomes "/x/photos", while a lone "/" keeps its slash. Case is left alone, so
    // "/x/A" and "/x/a" stay two folders.
    std::string out;
    for (char c : slashes(path)) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Lets unique_ptr close the directory on each way out of scanFolder, including an exception while
// the names are collected.
struct DirCloser {
    void operator()(DIR* d) const {
        if (d) closedir(d);
    }
};

}  // namespace

void setDiscBurnStep(DiscBurnStep* step) { g_burnStep = step; }

// The step is borrowed: the destructor does not delete it, so it must stay alive until the last Go
// has returned.
Burner::Burner(std::int64_t capacity, DiscBurnStep* step) : discs_(kMaxDiscs), capacity_(capacity), step_(step) {}

Burner::~Burner() = default;

// Disc 3 gives "3A" when the label contains "Primary" and "3B" otherwise, a null label included.
// The match is case-sensitive.
std::string Burner::volumeBaseName(const char* label, int discNumber) {
    if (discNumber <= 0) return "Disc";
    bool primary = label && std::strstr(label, "Primary");
    return std::to_string(discNumber) + (primary ? "A" : "B");
}

// With root "/x/photos/", "/x/photos/2008" gives "2008" and the root itself gives an empty name. A
// root of "/" or "" is stripped to nothing, so an absolute path just loses its leading slash.
std::string Burner::relativeName(const std::string& path, const std::string& root) {
    std::string p = slashes(path);
    std::string r = slashes(root);
    while (!r.empty() && r.back() == '/') r.pop_back();
    // Under the root only at a component boundary: "/x/photos2" is not under "/x/photos".
    if (p.compare(0, r.size(), r) != 0 || (p.size() > r.size() && p[r.size()] != '/')) return p;
    std::string rel = p.substr(r.size());
    if (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
    return rel;
}

// Judge success by the return value, not by *msg, which holds an error text before the burn step
// has even run. The caller's folder list is rewritten on the way.
bool Burner::Go(const char* label, int discNumber, const char* root, StringArray* folders, bool addSubfolders,
                const char** msg) {
    std::string rootPath = root ? root : "";
    try {
        if (addSubfolders) {
            // The count is taken before the loop because addTree can lengthen the list; entries it
            // appends are not expanded again.
            int chosen = folders->count;
            for (int i = 0; i < chosen; ++i) {
                if (!folders->addTree(folders->at(i))) {
                    EC_PUSH(addTree);
                    *msg = "Can't add contents of folder.";
                    return false;
                }
            }
        }
        // A folder listed twice (chosen twice, or inside another chosen one
        // whose tree was added) is planned once.
        std::vector<std::string> list;
        for (int i = 0; i < folders->count; ++i) list.push_back(slashes(folders->at(i)));
        std::stable_sort(list.begin(), list.end(), nameOrder);
        std::vector<std::string> seen;
        std::vector<std::string> unique;
        for (const std::string& f : list) {
            std::string key = folderKey(f);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            unique.push_back(key);
        }
        // The caller's list now holds the cleaned, sorted paths. The strings in unique are copies,
        // so emptying the list does not disturb them.
        folders->reset();
        for (const std::string& f : unique) {
            if (!folders->add(f.c_str())) {
                *msg = "Out of memory";
                return false;
            }
        }

        for (Disc& d : discs_) d.reset();
        numDiscs_ = 0;
        for (const std::string& f : unique) {
            if (!placeFolder(f, rootPath, msg)) {
                EC_PUSH(placeFolder);
                return false;
            }
        }
        // Placement followed the order of the full paths; within a disc the folders are now
        // ordered by their names relative to the root.
        for (int i = 0; i < numDiscs_; ++i) {
            auto& list = discs_[static_cast<std::size_t>(i)].folders;
            std::stable_sort(list.begin(), list.end(),
                             [](const auto& a, const auto& b) { return nameOrder(a->name, b->name); });
        }
    } catch (const std::bad_alloc&) {
        *msg = "Out of memory";
        return false;
    }

    std::string volumeBase = volumeBaseName(label, discNumber);
    *msg = "Error burning disc(s).";
    // Each placed folder, even one without files, opens or joins a disc, so this is reached only
    // when the folder list is empty. It counts as success and the step is not called.
    if (numDiscs_ == 0) {
        ShowAlert("No images to burn.");
        return true;
    }
    DiscBurnStep* step = step_ ? step_ : g_burnStep;
    if (!step) return false;
    return step->burn(label, volumeBase.c_str(), rootPath.c_str(), numDiscs_, discs_.data(), addSubfolders, msg);
}

// Only the last disc is ever filled further; space left on earlier discs is not revisited. On
// failure the pieces already placed stay in discs_ until the next Go resets them.
bool Burner::placeFolder(const std::string& path, const std::string& root, const char** msg) {
    std::int64_t room = numDiscs_ > 0 ? capacity_ - discs_[static_cast<std::size_t>(numDiscs_ - 1)].bytes : capacity_;
    std::unique_ptr<DiscFolder> folder;
    std::vector<Cut> segments;
    if (!scanFolder(path, root, room, &folder, &segments, msg)) {
        EC_PUSH(scanFolder);
        return false;
    }
    std::vector<std::unique_ptr<DiscFolder>> pieces;
    // The cuts are used only for a folder no single disc can hold. With capacity 100 and 70 used,
    // a folder of 60 is moved whole to the next disc, though the scan cut it at the 30 left.
    if (folder->size > capacity_) {
        if (!splitSegments(std::move(folder), segments, &pieces, msg)) {
            EC_PUSH(splitSegments);
            return false;
        }
    } else {
        pieces.push_back(std::move(folder));
    }
    for (auto& piece : pieces) {
        Disc* disc = numDiscs_ > 0 ? &discs_[static_cast<std::size_t>(numDiscs_ - 1)] : nullptr;
        // No piece exceeds capacity_, so a newly opened disc always has room for it.
        if (!disc || disc->bytes + piece->size > capacity_) {
            if (numDiscs_ >= kMaxDiscs) {
                EC_PUSH(numDiscs_ >= kMaxDiscs);
                *msg = "Burn will take too many discs.";
                return false;
            }
            disc = &discs_[static_cast<std::size_t>(numDiscs_++)];
        }
        disc->bytes += piece->size;
        disc->folders.push_back(std::move(piece));
    }
    return true;
}

// Lists the files directly inside path and notes where the folder would have to be cut: the first
// segment may use room bytes, the later ones a whole disc. Subfolders are skipped, and reach the
// plan only as entries of their own in Go's list.
bool Burner::scanFolder(const std::string& path, const std::string& root, std::int64_t room,
                        std::unique_ptr<DiscFolder>* folder, std::vector<Cut>* segments, const char** msg) {
    logfmt("Processing folder %s", path.c_str());
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) {
        EC_PUSH(opendir);
        *msg = (errno == EACCES || errno == EPERM) ? "Can't access folder - permission denied."
                                                   : "Can't access folder - error other than permissions.";
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir.get())) names.emplace_back(e->d_name);
    dir.reset();
    // readdir gives no set order; sorting first makes the cuts repeatable and keeps each segment a
    // consecutive run of names.
    std::sort(names.begin(), names.end(), nameOrder);

    auto made = std::make_unique<DiscFolder>();
    made->name = relativeName(path, root);
    std::int64_t running = 0;
    std::size_t lastCut = 0;
    std::string base = path;
    if (base.empty() || base.back() != '/') base += '/';
    for (const std::string& name : names) {
        if (name.empty() || name == "." || name == ".." || name == ".DS_Store" || name == ".Trashes") continue;
        if (name.size() > kMaxFileName) {
            logfmt("Processing file %s", name.c_str());
            EC_PUSH(name.size() > kMaxFileName);
            *msg = "File name too long.";
            return false;
        }
        std::string full = base + name;
        struct stat st;
        // lstat does not follow links, so a link to a folder is not skipped as a directory but
        // listed as a file with the link's own size.
        if (lstat(full.c_str(), &st) != 0) {
            EC_PUSH(lstat);
            *msg = "Error accessing path - can't get properties.";
            return false;
        }
        if (S_ISDIR(st.st_mode)) continue;
        std::int64_t size = static_cast<std::int64_t>(st.st_size);
        // Without this limit a file could overflow even the empty segment started for it below.
        if (size > capacity_) {
            logfmt("Processing file %s", full.c_str());
            EC_PUSH(size > capacity_);
            *msg = "File size exceeds disc capacity.";
            return false;
        }
        // With capacity 100, room 30 and files of 20, 50 and 60, the cuts are {1, 20}, {2, 50}
        // and, after the loop, {3, 60}. A file that fills the room exactly causes no cut.
        if (running + size > room) {
            if (segments->size() >= static_cast<std::size_t>(kMaxSegments)) {
                EC_PUSH(segments->size() >= kMaxSegments);
                *msg = "Can't split folder; bigger than max number of discs.";
                return false;
            }
            // The first value is the count of files up to the cut, from the start of the folder;
            // the second is the bytes of this segment alone.
            segments->push_back({made->files.size(), running});
            lastCut = made->files.size();
            running = 0;
            room = capacity_;
        }
        made->files.push_back(name);
        made->size += size;
        running += size;
    }
    // The files after the last cut form the last segment.
    if (made->files.size() > lastCut || running > 0) {
        if (segments->size() >= static_cast<std::size_t>(kMaxSegments)) {
            EC_PUSH(segments->size() >= kMaxSegments);
            *msg = "Can't split folder; bigger than max number of discs.";
            return false;
        }
        segments->push_back({made->files.size(), running});
    }
    *folder = std::move(made);
    return true;
}

// Expects cuts in rising order with the last one at the end of the file list, as scanFolder leaves
// them. Each piece keeps the folder's name, so the folder appears under the same name on every
// disc it spans. *out is assigned only once all pieces are built.
bool Burner::splitSegments(std::unique_ptr<DiscFolder> folder, const std::vector<Cut>& segments,
                           std::vector<std::unique_ptr<DiscFolder>>* out, const char** msg) {
    try {
        std::size_t from = 0;
        std::vector<std::unique_ptr<DiscFolder>> pieces;
        for (const Cut& cut : segments) {
            auto piece = std::make_unique<DiscFolder>();
            piece->name = folder->name;
            piece->files.assign(folder->files.begin() + static_cast<std::ptrdiff_t>(from),
                                folder->files.begin() + static_cast<std::ptrdiff_t>(cut.files));
            piece->size = cut.size;
            from = cut.files;
            pieces.push_back(std::move(piece));
        }
        *out = std::move(pieces);
    } catch (const std::bad_alloc&) {
        EC_PUSH(make_unique<DiscFolder>);
        *msg = "Out of memory allocating DiscFolder";
        return false;
    }
    return true;
}
