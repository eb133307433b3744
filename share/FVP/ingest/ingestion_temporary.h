// Files in the making: every copy is written under a hidden temporary name in
// its destination folder and takes its final name only once it is complete,
// so a crash or a kill never leaves a partial file that looks finished.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// The first characters of every temporary this program writes.  The leading
// "." keeps it out of every listing of images.
inline constexpr char kTemporaryPrefix[] = ".fvtmp-";

// True when the file name (not a path) is one of our temporaries.
bool isTemporaryName(const char* name);

// The folder part of a path ("." when it has none).
std::string folderOfPath(const std::string& path);

// Creates a new, empty temporary file (`mode` less the umask) in `folder`;
// its path goes to `tempPath`.  -1 with errno on failure.
int createTemporaryIn(const std::string& folder, std::string& tempPath, mode_t mode = 0666);

// Makes a new temporary folder in `folder`; false with errno on failure.
bool createTemporaryFolderIn(const std::string& folder, std::string& tempPath);

enum class PublishResult {
    Done,     // the file now stands under its final name
    Exists,   // something already stands there; nothing was moved
    Failed,   // errno tells why
};

// Gives the complete temporary `temp` its final name `target` in the same
// folder, never replacing anything that stands there.
PublishResult publishNoReplace(const std::string& temp, const std::string& target);

// Tests only: `takeName` runs with the final name just before each publish,
// so a test can put a file there as another program that took the name
// meanwhile would.  An empty function removes it.
void setPublishRaceForTests(std::function<void(const std::string& target)> takeName);

// Removes the folder `path` with everything in it, folders included, never
// following a link out of it.  0, or the first errno met (what could be
// removed is gone).
int removeFolderTree(const std::string& path);

// Removes the temporaries that an earlier run, in a process that no longer
// runs, left in `folder` (temporaries of live processes, this one included,
// stay).  Returns how many were removed.
int removeStaleTemporaries(const std::string& folder);

// A final name chosen for a copy that is still being written, held for the
// whole process so two copies never choose the same name.
class FinalNameReservation {
public:
    FinalNameReservation() = default;
    ~FinalNameReservation() { release(); }
    FinalNameReservation(const FinalNameReservation&) = delete;
    FinalNameReservation& operator=(const FinalNameReservation&) = delete;
    // False when another copy holds the name (this one then holds none).
    bool reserve(const std::string& path);
    // Waits until no other thread holds the name, then holds it; false (and
    // holds nothing) when `stop` ends the wait first.
    bool claim(const std::string& path, const std::function<bool()>& stop);
    void release();
    // When another thread holds the name, waits until it lets go (its copy
    // then stands under the name or was given up) or `stop` says so, and
    // returns true; false at once when no other thread holds it.
    static bool waitWhileHeldByOther(const std::string& path, const std::function<bool()>& stop);

private:
    std::string path_;
};

// Removes a temporary when its copy does not complete.
class TemporaryGuard {
public:
    TemporaryGuard() = default;
    explicit TemporaryGuard(std::string path) : path_(std::move(path)) {}
    ~TemporaryGuard();
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;
    void reset(std::string path);
    // The temporary took its final name: nothing to remove.
    void published() { path_.clear(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
