/*
 * Creates, publishes and clears away files that are written under a temporary name first. A writer
 * gets a fresh name from createTemporaryIn, fills the file and hands it to publishNoReplace; a
 * TemporaryGuard unlinks the path it holds unless published() was called before. The process id
 * inside each name lets removeStaleTemporaries tell leftovers of ended processes from files still
 * in use. Final names are reserved in one map under gReservedMutex, which only this process sees;
 * against other programs the no-replace publish decides.
 */
#include "share/FVP/ingest/ingestion_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Leaves out the ending null: ".fvtmp-" counts as 7 characters.
constexpr size_t kPrefixLength = sizeof kTemporaryPrefix - 1;

// "<prefix><pid>-<number>": one name per call in this process.
std::string nextTemporaryPath(const std::string& folder) {
    static std::atomic<unsigned long> counter{0};
    // An empty folder becomes "."; otherwise the "/" added next would place the file in the root
    // folder. For folder "/a" and process 41 the first name is "/a/.fvtmp-41-0".
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/') path += '/';
    path += kTemporaryPrefix;
    path += std::to_string(static_cast<long>(getpid()));
    path += '-';
    path += std::to_string(counter++);
    return path;
}

// The process that made a temporary, from its name; 0 when the name holds none.
pid_t ownerOf(const char* name) {
    char* end = nullptr;
    // The caller must have checked the prefix, since it is skipped unread. For ".fvtmp-41-0" the
    // number ends at the second "-" and gives 41; ".fvtmp-x" has no digits and gives 0.
    const long pid = strtol(name + kPrefixLength, &end, 10);
    if (end == name + kPrefixLength || *end != '-' || pid <= 0) return 0;
    return static_cast<pid_t>(pid);
}

std::mutex gReservedMutex;
std::condition_variable gReservedReleased;
std::unordered_map<std::string, std::thread::id> gReserved;   // name, holder

// Under gReservedMutex.
bool heldByOtherLocked(const std::string& path) {
    const auto held = gReserved.find(path);
    // A name held by the calling thread itself does not count, so a thread never waits here for
    // its own reservation.
    return held != gReserved.end() && held->second != std::this_thread::get_id();
}

// Signal 0 sends nothing and only checks for the process. EPERM means it exists but belongs to
// another user, so it counts as running.
bool processRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Empties the folder open as `folderFd` (which it closes), folders within
// included, without following a link; 0 or the first errno met.
int emptyFolder(int folderFd, int depth) {
    const std::unique_ptr<DIR, DirCloser> dir(fdopendir(folderFd));
    if (!dir) {
        // On success the DIR owns the descriptor and closes it; on failure it must be closed here,
        // with errno saved first because close may change it.
        const int error = errno;
        close(folderFd);
        return error;
    }
    int firstError = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        const int fd = dirfd(dir.get());
        // Tried before anything else, since it removes a link itself and not what the link points
        // to. A folder fails here with EISDIR or EPERM and goes on to the branch below.
        if (unlinkat(fd, entry->d_name, 0) == 0) continue;
        // Each level keeps one descriptor open, so the limit bounds both recursion and open files.
        // The top folder has depth 0 and the deepest one emptied has depth 64; a folder inside
        // that one is recorded as an error.
        if ((errno == EISDIR || errno == EPERM) && depth < 64) {
            const int sub = openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int error = sub < 0 ? errno : emptyFolder(sub, depth + 1);
            if (error == 0 && unlinkat(fd, entry->d_name, AT_REMOVEDIR) == 0) continue;
            // Keeps the error from opening or emptying the subfolder; when both went well, errno
            // comes from the failed removal. The loop goes on either way, so the other entries are
            // still tried.
            if (firstError == 0) firstError = error != 0 ? error : errno;
            continue;
        }
        if (firstError == 0) firstError = errno;
    }
    return firstError;
}

}  // namespace

int removeFolderTree(const std::string& path) {
    // O_NOFOLLOW makes a path that is itself a link fail here, before anything is removed.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = emptyFolder(fd, 0);
    if (error != 0) return error;
    return rmdir(path.c_str()) == 0 ? 0 : errno;
}

bool isTemporaryName(const char* name) { return name && strncmp(name, kTemporaryPrefix, kPrefixLength) == 0; }

std::string folderOfPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // A slash at the start needs its own case, as the substring before it would be empty: "/b"
    // gives "/", while "/a/b" gives "/a".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int createTemporaryIn(const std::string& folder, std::string& tempPath, mode_t mode) {
    // A name can be taken already, for instance by a leftover of an earlier process with the same
    // id. Each attempt uses the next number; an error other than EEXIST ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = nextTemporaryPath(folder);
        // O_EXCL: a link planted under the name can never redirect the write.
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool createTemporaryFolderIn(const std::string& folder, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = nextTemporaryPath(folder);
        if (mkdir(tempPath.c_str(), 0777) == 0) return true;
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

namespace {

std::mutex gPublishRaceMutex;
std::function<void(const std::string&)> gPublishRace;

}  // namespace

void setPublishRaceForTests(std::function<void(const std::string& target)> takeName) {
    std::lock_guard lk(gPublishRaceMutex);
    gPublishRace = std::move(takeName);
}

PublishResult publishNoReplace(const std::string& temp, const std::string& target) {
    {
        std::function<void(const std::string&)> race;
        {
            std::lock_guard lk(gPublishRaceMutex);
            // Copied under the lock but called after it is dropped, so the hook may itself call
            // setPublishRaceForTests without a deadlock.
            race = gPublishRace;
        }
        if (race) race(target);
    }
    // The kernel checks and renames in one step, so a name taken at the last moment is still not
    // replaced.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return PublishResult::Done;
    if (errno == EEXIST) return PublishResult::Exists;
    // These three codes can mean that the flag is not supported, and lead to the fallback; any
    // other error is final, with errno kept for the caller.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return PublishResult::Failed;
    // File systems without the flag: a hard link is never made over a name
    // that is taken either.
    if (link(temp.c_str(), target.c_str()) != 0) return errno == EEXIST ? PublishResult::Exists : PublishResult::Failed;
    unlink(temp.c_str());
    return PublishResult::Done;
}

int removeStaleTemporaries(const std::string& folder) {
    // Paths are gathered first and removed after the folder is closed, so the listing is not read
    // while it changes.
    std::vector<std::string> stale;
    {
        const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
        if (!dir) return 0;
        while (const dirent* entry = readdir(dir.get())) {
            if (!isTemporaryName(entry->d_name)) continue;
            const pid_t owner = ownerOf(entry->d_name);
            // When in doubt the entry stays: a name without a process id is left alone, and so is
            // one whose id now belongs to some other running process.
            if (owner == 0 || owner == getpid() || processRuns(owner)) continue;
            stale.push_back(folder + "/" + entry->d_name);
        }
    }
    int removed = 0;
    for (const std::string& path : stale) {
        struct stat st;
        // lstat looks at a link itself, so a link to a folder is unlinked and the folder behind it
        // is not emptied.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            removeFolderTree(path);
        } else {
            unlink(path.c_str());
        }
        ++removed;
    }
    return removed;
}

TemporaryGuard::~TemporaryGuard() {
    if (!path_.empty()) unlink(path_.c_str());
}

void TemporaryGuard::reset(std::string path) {
    // Taking on a new path removes the file under the old one, unless published() cleared it
    // first.
    if (!path_.empty()) unlink(path_.c_str());
    path_ = std::move(path);
}

bool FinalNameReservation::reserve(const std::string& path) {
    // One object holds at most one name, so the earlier one is given up even when the new
    // reservation then fails.
    release();
    std::lock_guard lk(gReservedMutex);
    if (!gReserved.emplace(path, std::this_thread::get_id()).second) return false;
    path_ = path;
    return true;
}

bool FinalNameReservation::claim(const std::string& path, const std::function<bool()>& stop) {
    release();
    std::unique_lock lk(gReservedMutex);
    while (gReserved.count(path) != 0) {
        // `stop` runs with gReservedMutex held, so it must not reserve or release a name itself.
        // The wait ends on a release or after 100 ms, so `stop` is asked again even when nobody
        // lets go.
        if (stop && stop()) return false;
        gReservedReleased.wait_for(lk, std::chrono::milliseconds(100));
    }
    gReserved.emplace(path, std::this_thread::get_id());
    path_ = path;
    return true;
}

void FinalNameReservation::release() {
    // An empty path means nothing is held, which makes a second release, or the destructor after
    // one, do nothing.
    if (path_.empty()) return;
    {
        std::lock_guard lk(gReservedMutex);
        gReserved.erase(path_);
        path_.clear();
    }
    // Waiters for different names share this one condition variable, so all are woken and each
    // checks its own name again.
    gReservedReleased.notify_all();
}

bool FinalNameReservation::waitWhileHeldByOther(const std::string& path, const std::function<bool()>& stop) {
    std::unique_lock lk(gReservedMutex);
    if (!heldByOtherLocked(path)) return false;
    // A holder that never lets go (a worker given up on) leaves this wait
    // to a Stop.
    while (heldByOtherLocked(path)) {
        if (stop && stop()) return false;
        gReservedReleased.wait_for(lk, std::chrono::milliseconds(100));
    }
    // The name is free at this moment but not held for the caller, who must still reserve or claim
    // it and may lose it to another thread.
    return true;
}
