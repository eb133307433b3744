// The folders of a multi-camera shoot: for each folder the modification times
// of its first and last image file, its image count and the clock shift the
// user has asked for but not yet written. The list scans the folders, sorts
// them, adds the shifts up, writes them into the files' modification times
// (Sync) and builds the time-ordered file list of a Re-Ingest.
//
// Only modification times are ever changed: nothing is opened for writing,
// access times, contents and Exif data stay as they are. An image file is a
// direct, regular, non-hidden entry of the folder whose extension is not
// "xmp"; links, FIFOs, devices and subfolders are looked at without being
// followed or opened.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// How a Sync changes one file's times: utimensat's arguments relative to the
// folder's descriptor. Tests put a failing writer in its place.
using FileTimeWriter = std::function<int(int folderFd, const char* name, const struct timespec times[2], int flags)>;

// What one Sync did, across every folder.
struct SyncOutcome {
    int foldersAdjusted = 0;               // folders shifted without a failure
    int imagesAdjusted = 0;                // files whose new time was written
    std::vector<std::string> failures;     // one line per file or folder that failed
    std::set<std::pair<dev_t, ino_t>> filesSeen;  // hard links shift once per Sync
};

class ImageFolderInfo {
public:
    explicit ImageFolderInfo(std::string name);

    const std::string& name() const { return name_; }
    std::optional<std::time_t> startDate() const { return startDate_; }
    std::optional<std::time_t> stopDate() const { return stopDate_; }
    std::int64_t adjustment() const { return adjustment_; }
    int numImages() const { return numImages_; }

    // Adds `seconds` to the pending shift and moves both listed times with it.
    void setAdjustment(std::int64_t seconds);
    // No shift; both times dropped, so the next refresh scans again.
    void clearDates();

    // Scans the folder. With `sync` each image file of a folder with a
    // pending shift gets its modification time moved (through `writer`) and
    // the shift becomes 0 unless the folder could not be read. Without it a
    // folder that already has times is not scanned again. Returns false when
    // the folder cannot be read (during a Sync with a pending shift, also
    // when it is gone; that failure is recorded in `sync`).
    bool getDataAndAdjust(SyncOutcome* sync, const FileTimeWriter& writer);

    // Every image file of the folder with its Re-Ingest sort key.
    struct FileEntry {
        std::string path;
        std::string name;
        std::int64_t localSecond = 0;  // local wall-clock time, to the second, as one number
    };
    void listImageFiles(std::vector<FileEntry>& out) const;

private:
    std::string name_;
    std::optional<std::time_t> startDate_;
    std::optional<std::time_t> stopDate_;
    std::int64_t adjustment_ = 0;
    int numImages_ = 0;
};

// The listed folders and the state the window shares with them.
class ImageFolderList {
public:
    static constexpr std::int64_t kMaxAdjustment = 2147483647;  // seconds, either way

    ImageFolderList();

    const std::vector<ImageFolderInfo>& folders() const { return folders_; }
    bool empty() const { return folders_.empty(); }

    // Replaces the list by the chosen folders, in the order given, each
    // folder once (a second path to the same folder, through a link, is
    // dropped). The paths are kept as chosen.
    void replace(const std::vector<std::string>& paths);
    void clear();

    // The folder holding the first listed folder ("" when the list is empty);
    // fixed by updateParentFolder().
    const std::string& parentFolder() const { return parentFolder_; }
    void updateParentFolder();

    int sortColumn() const { return sortCol_; }
    void setSortColumn(int column) { sortCol_ = column; }

    // Refresh: scans the folders that have no times yet, counts the pending
    // shifts and sorts. Returns the number of folders that could not be read.
    int refresh();
    // Sync: writes every pending shift into the files, rescans, sorts.
    SyncOutcome sync();
    // Drops every shift and every time, then refreshes.
    void clearAdjustments();

    int numAdjustments() const { return numAdjustments_; }
    int totalImages() const;

    // Adjust of the folders at `rows` (positions in the list) by `delta`
    // seconds. canAdjust is false when a total would pass kMaxAdjustment.
    bool canAdjust(const std::vector<int>& rows, std::int64_t delta) const;
    void adjust(const std::vector<int>& rows, std::int64_t delta);

    // The Re-Ingest list: every image file of every folder, ordered by local
    // modification second, then file name, then path.
    std::vector<std::string> buildFileArray() const;

    void setTimeWriter(FileTimeWriter writer) { writer_ = std::move(writer); }

    // True when `a` sorts before `b` in the current sort column.
    bool lessThan(const ImageFolderInfo& a, const ImageFolderInfo& b) const;

private:
    void sortFolders();

    std::vector<ImageFolderInfo> folders_;
    std::string parentFolder_;
    int sortCol_ = 2;
    int numAdjustments_ = 0;
    FileTimeWriter writer_;
};

// "%Y-%m-%d  %I:%M:%S %p" of the local time, with English AM/PM whatever the
// locale, then " ±" when a shift is pending; "" without a time.
std::string displayFolderDate(std::optional<std::time_t> when, bool pending);

// The confirmation text of an Adjust by `delta` seconds (not 0).
std::string adjustmentMessage(std::int64_t delta);
