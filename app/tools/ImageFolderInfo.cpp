/*
 * Scans folders of images, holds a pending time shift for each, writes the shifts into
 * modification times and builds a time-ordered list of paths. getDataAndAdjust scans and writes in
 * one pass, reaching the entries through one folder descriptor. ImageFolderList runs it over its
 * folders without an outcome to refresh, or with one shared outcome to sync, then counts the
 * remaining shifts and sorts. An adjustment changes memory alone until sync runs. The file list
 * takes its times from disk, so pending shifts do not affect its order.
 */
#include "app/tools/ImageFolderInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>

namespace {

// Serves as the starting value when looking for the earliest time, and as the sort key of a folder
// without times, which puts such folders last.
constexpr std::time_t kDistantFuture = std::numeric_limits<std::time_t>::max();

// Only the last extension counts, in any letter case: "a.jpg.XMP" is refused, "a.xmp.jpg" and a
// name without a dot are accepted.
bool isImageName(const char* name) {
    if (name[0] == '.') return false;
    const char* dot = std::strrchr(name, '.');
    return dot == nullptr || strcasecmp(dot + 1, "xmp") != 0;
}

// Closes the descriptor on every way out of a scan. A negative value is allowed and ignored, and
// copying is barred because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The names in the folder open at `fd`, in the order the file system lists them.
bool readNames(int fd, std::vector<std::string>& names) {
    // closedir closes the descriptor its stream was given, so the stream gets a duplicate and the
    // caller can go on using fd. Both share one read position, so a second listing through fd
    // would not start at the beginning.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    DIR* stream = fdopendir(copy);
    if (stream == nullptr) {
        ::close(copy);
        return false;
    }
    // readdir returns null both at the end and on an error; errno tells them apart only if it was
    // cleared first.
    errno = 0;
    while (const dirent* entry = readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const bool ok = errno == 0;
    closedir(stream);
    return ok;
}

enum class FolderState { Missing, Open, Unreadable };

// Opens the folder for listing; a path that is not an existing folder is
// Missing and is never opened.
FolderState openFolder(const std::string& path, int* fd) {
    struct stat st {};
    // stat follows links, so a link to a folder is accepted here, unlike links among the entries.
    // For Missing, *fd is left alone, which is why callers start it at -1.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FolderState::Missing;
    *fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return *fd >= 0 ? FolderState::Open : FolderState::Unreadable;
}

// The name is tested first, which spares a system call for refused names. A link is reported as a
// link and so fails the regular-file test. Use *st only after a true result.
bool imageEntry(int fd, const std::string& name, struct stat* st) {
    return isImageName(name.c_str()) && fstatat(fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st->st_mode);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string failureLine(const char* what, const std::string& path, int error) {
    return std::string(what) + path + ": " + std::strerror(error);
}

// Packs the date fields as decimal digits: 2024-03-05 14:07:09 becomes 20240305140709. The values
// compare in calendar order, but their difference is not a number of seconds.
std::int64_t localSecondOf(std::time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    return ((((static_cast<std::int64_t>(local.tm_year) + 1900) * 100 + local.tm_mon + 1) * 100 + local.tm_mday) *
                    100 + local.tm_hour) * 10000 + local.tm_min * 100 + local.tm_sec;
}

std::int64_t magnitude(std::int64_t value) { return value < 0 ? -value : value; }

}  // namespace

ImageFolderInfo::ImageFolderInfo(std::string name) : name_(std::move(name)) {}

void ImageFolderInfo::setAdjustment(std::int64_t seconds) {
    adjustment_ += seconds;
    if (startDate_) *startDate_ += seconds;
    if (stopDate_) *stopDate_ += seconds;
}

void ImageFolderInfo::clearDates() {
    adjustment_ = 0;
    startDate_.reset();
    stopDate_.reset();
}

bool ImageFolderInfo::getDataAndAdjust(SyncOutcome* sync, const FileTimeWriter& writer) {
    // Besides saving work, this keeps times that setAdjustment has moved, which a rescan would
    // replace with those on disk. A folder without images has no start time and is scanned at each
    // refresh.
    if (sync == nullptr && startDate_) return true;
    int fd = -1;
    const FolderState state = openFolder(name_, &fd);
    Descriptor folder(fd);
    std::vector<std::string> names;
    if (state != FolderState::Open || !readNames(folder.get(), names)) {
        // A path that exists but is not a folder leaves no error in errno, so Missing is always
        // reported as ENOENT.
        const int error = state == FolderState::Missing ? ENOENT : errno;
        // A folder whose files could not be shifted keeps its shift.
        if (sync != nullptr && adjustment_ != 0) {
            sync->failures.push_back(failureLine("Can't read folder ", name_, error));
            return false;
        }
        // A missing folder counts as handled when no shift is waiting to be written; an unreadable
        // one is still a failure.
        return state == FolderState::Missing;
    }
    const bool shifting = sync != nullptr && adjustment_ != 0;
    bool failed = false;
    int count = 0;
    std::time_t earliest = kDistantFuture;
    // Starts at the lowest value rather than 0, so that times before 1970 are handled too.
    std::time_t latest = std::numeric_limits<std::time_t>::min();
    for (const std::string& name : names) {
        struct stat st {};
        if (!imageEntry(folder.get(), name, &st)) continue;
        ++count;
        // Without this set, a file with two links in a folder shifted by 3600 would move by 7200.
        // The set belongs to the whole Sync, so a file linked from two folders gets the shift of
        // the first one scanned.
        if (shifting && sync->filesSeen.insert({st.st_dev, st.st_ino}).second) {
            struct timespec times[2];
            times[0].tv_sec = 0;
            // UTIME_OMIT makes utimensat ignore this entry and leave the access time alone.
            times[0].tv_nsec = UTIME_OMIT;
            times[1] = st.st_mtim;
            // Only whole seconds move; the nanoseconds copied from the file stay.
            times[1].tv_sec += static_cast<std::time_t>(adjustment_);
            // The entry may have been replaced since it was listed.
            struct stat again {};
            int rc = -1;
            if (fstatat(folder.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) {
                rc = -1;
            } else if (!S_ISREG(again.st_mode) || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
                // No call has failed here, so errno is set by hand to give the failure line a
                // reason; rc is still -1.
                errno = ESTALE;
            } else {
                rc = writer(folder.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW);
            }
            if (rc == 0) {
                ++sync->imagesAdjusted;
            } else {
                failed = true;
                sync->failures.push_back(failureLine("Can't change the date of ", joinPath(name_, name), errno));
            }
        }
        if (shifting) {
            // The time the file now has, whatever the write did.
            struct stat now {};
            if (fstatat(folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) st = now;
        }
        earliest = std::min(earliest, st.st_mtim.tv_sec);
        latest = std::max(latest, st.st_mtim.tv_sec);
    }
    numImages_ = count;
    // Without an image the two search limits must not be stored as dates, so the earlier values
    // stay.
    if (count > 0) {
        startDate_ = earliest;
        stopDate_ = latest;
    }
    if (shifting) {
        if (!failed) ++sync->foldersAdjusted;
        // Cleared even when single files failed, because another Sync with the same shift would
        // move the successful files a second time.
        adjustment_ = 0;
    }
    return true;
}

void ImageFolderInfo::listImageFiles(std::vector<FileEntry>& out) const {
    int fd = -1;
    const FolderState state = openFolder(name_, &fd);
    Descriptor folder(fd);
    if (state != FolderState::Open) return;
    std::vector<std::string> names;
    readNames(folder.get(), names);
    for (const std::string& name : names) {
        struct stat st {};
        if (!imageEntry(folder.get(), name, &st)) continue;
        out.push_back({joinPath(name_, name), name, localSecondOf(st.st_mtim.tv_sec)});
    }
}

// A writer put in place of this one must follow utimensat's convention: 0 for success, otherwise a
// nonzero result with errno set, since the failure line is built from errno.
ImageFolderList::ImageFolderList()
    : writer_([](int fd, const char* name, const struct timespec times[2], int flags) {
          return utimensat(fd, name, times, flags);
      }) {}

void ImageFolderList::replace(const std::vector<std::string>& paths) {
    folders_.clear();
    parentFolder_.clear();
    std::set<std::pair<dev_t, ino_t>> seenFolders;
    std::set<std::string> seenPaths;
    for (const std::string& path : paths) {
        struct stat st {};
        const bool known = ::stat(path.c_str(), &st) == 0;
        // Existing folders are compared by device and inode, so "/shoot/a" and "/shoot/a/" count
        // as one and the first spelling is kept. A path that stat cannot reach has no such
        // identity and is compared as text.
        if (known ? !seenFolders.insert({st.st_dev, st.st_ino}).second : !seenPaths.insert(path).second) continue;
        folders_.emplace_back(path);
    }
}

void ImageFolderList::clear() {
    folders_.clear();
    parentFolder_.clear();
}

// "/shoot/camA/" gives "/shoot", "/camA" gives "/" and "camA" gives ".". Trailing slashes go
// first, or the search would stop at the last one. replace and clear empty the stored value, so
// call this after filling the list.
void ImageFolderList::updateParentFolder() {
    parentFolder_.clear();
    if (folders_.empty()) return;
    std::string path = folders_.front().name();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) parentFolder_ = ".";
    else parentFolder_ = slash == 0 ? "/" : path.substr(0, slash);
}

int ImageFolderList::refresh() {
    numAdjustments_ = 0;
    int unreadable = 0;
    for (ImageFolderInfo& folder : folders_) {
        if (!folder.getDataAndAdjust(nullptr, writer_)) ++unreadable;
        if (folder.adjustment() != 0) ++numAdjustments_;
    }
    sortFolders();
    return unreadable;
}

SyncOutcome ImageFolderList::sync() {
    SyncOutcome outcome;
    numAdjustments_ = 0;
    for (ImageFolderInfo& folder : folders_) {
        folder.getDataAndAdjust(&outcome, writer_);
        // A shift still present here belongs to a folder that could not be read, so the count
        // shows what is left for another Sync.
        if (folder.adjustment() != 0) ++numAdjustments_;
    }
    sortFolders();
    return outcome;
}

void ImageFolderList::clearAdjustments() {
    // Dropping the times forces the refresh to read them from disk again instead of undoing the
    // shifts by arithmetic.
    for (ImageFolderInfo& folder : folders_) folder.clearDates();
    refresh();
}

int ImageFolderList::totalImages() const {
    int total = 0;
    for (const ImageFolderInfo& folder : folders_) total += folder.numImages();
    return total;
}

// Tests the rows without changing any, so call it before adjust, which has no limit of its own. A
// folder at 2147483000 refuses a delta of 1000, as 2147484000 passes the maximum. Rows outside the
// list are skipped in both methods.
bool ImageFolderList::canAdjust(const std::vector<int>& rows, std::int64_t delta) const {
    for (int row : rows) {
        if (row < 0 || static_cast<size_t>(row) >= folders_.size()) continue;
        if (magnitude(folders_[static_cast<size_t>(row)].adjustment() + delta) > kMaxAdjustment) return false;
    }
    return true;
}

void ImageFolderList::adjust(const std::vector<int>& rows, std::int64_t delta) {
    for (int row : rows) {
        if (row >= 0 && static_cast<size_t>(row) < folders_.size())
            folders_[static_cast<size_t>(row)].setAdjustment(delta);
    }
}

std::vector<std::string> ImageFolderList::buildFileArray() const {
    std::vector<ImageFolderInfo::FileEntry> entries;
    for (const ImageFolderInfo& folder : folders_) folder.listImageFiles(entries);
    // Name and path settle equal seconds, so the result does not depend on the order in which
    // folders were scanned.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.localSecond, a.name, a.path) < std::tie(b.localSecond, b.name, b.path);
    });
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (auto& entry : entries) paths.push_back(std::move(entry.path));
    return paths;
}

bool ImageFolderList::lessThan(const ImageFolderInfo& a, const ImageFolderInfo& b) const {
    const auto start = [](const ImageFolderInfo& f) { return f.startDate().value_or(kDistantFuture); };
    const auto stop = [](const ImageFolderInfo& f) { return f.stopDate().value_or(kDistantFuture); };
    switch (sortCol_) {
    case 1: return std::strcmp(a.name().c_str(), b.name().c_str()) < 0;
    case 2: return std::make_pair(start(a), stop(a)) < std::make_pair(start(b), stop(b));
    case 3: return std::make_pair(stop(a), start(a)) < std::make_pair(stop(b), start(b));
    case 4: return a.adjustment() < b.adjustment();
    case 5: return a.numImages() < b.numImages();
    // An unknown column makes all folders equal, and the stable sort then leaves their order
    // alone.
    default: return false;
    }
}

// Folders that compare equal keep their previous order. Positions can change here, so row numbers
// taken before a refresh or Sync must not be reused after it.
void ImageFolderList::sortFolders() {
    std::stable_sort(folders_.begin(), folders_.end(),
                     [this](const ImageFolderInfo& a, const ImageFolderInfo& b) { return lessThan(a, b); });
}

std::string displayFolderDate(std::optional<std::time_t> when, bool pending) {
    if (!when) return std::string();
    struct tm local {};
    const std::time_t t = *when;
    if (localtime_r(&t, &local) == nullptr) return std::string();
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d  %I:%M:%S ", &local);
    std::string shown = text;
    // Added by hand because strftime's %p depends on the locale. Hour 0 shows as 12 AM and hour 13
    // as 01 PM.
    shown += local.tm_hour < 12 ? "AM" : "PM";
    if (pending) shown += " \u00b1";
    return shown;
}

// Splits the size of the shift into units and leaves out those that are zero: 93784 gives "1
// day(s), 2 hour(s), 3 minute(s), 4 second(s)". The sign only chooses between "added to" and
// "subtracted from".
std::string adjustmentMessage(std::int64_t delta) {
    std::int64_t rest = magnitude(delta);
    const std::int64_t days = rest / 86400;
    rest %= 86400;
    const std::int64_t hours = rest / 3600;
    rest %= 3600;
    const std::int64_t minutes = rest / 60;
    const std::int64_t seconds = rest % 60;
    std::string text;
    char part[64];
    const auto add = [&](std::int64_t value, const char* unit) {
        if (value <= 0) return;
        std::snprintf(part, sizeof part, ", %" PRId64 " %s", value, unit);
        text += part;
    };
    add(days, "day(s)");
    add(hours, "hour(s)");
    add(minutes, "minute(s)");
    add(seconds, "second(s)");
    // Each part starts with a separator, so the first one is cut off here.
    if (text.compare(0, 2, ", ") == 0) text.erase(0, 2);
    text += " will be ";
    text += delta > 0 ? "added to" : "subtracted from";
    text += " each selected Start and Stop date/time in table.\n\nFiles on disk will not be affected until you "
            "press Sync Files.";
    return text;
}
