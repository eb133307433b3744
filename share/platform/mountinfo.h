#pragma once

// The kernel's mount table (/proc/self/mountinfo) as records, and a watcher
// that tells when it changes.

#include <string>
#include <vector>

struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;        // the part of the file system mounted here ("/" for all of it)
    std::string mountPoint;  // with the kernel's octal escapes undone
    std::string fsType;
    std::string source;
};

// Parses mountinfo text; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(const std::string &text);

// Undoes the kernel's escapes: "\040" (space), "\011", "\012", "\134" ...
std::string unescapeMountField(const std::string &field);

// True for file systems that hold no local volume: network shares and the
// kernel's own file systems.
bool isLocalVolume(const MountEntry &entry);

// Watches a mountinfo file: the kernel marks it with POLLPRI whenever a file
// system is mounted or unmounted. The descriptor can be handed to an event
// loop (a QSocketNotifier of type Exception).
class MountTableWatcher {
public:
    explicit MountTableWatcher(const std::string &path = "/proc/self/mountinfo");
    ~MountTableWatcher();
    MountTableWatcher(const MountTableWatcher &) = delete;
    MountTableWatcher &operator=(const MountTableWatcher &) = delete;

    int fd() const { return fd_; }
    // Waits up to timeoutMs (0: just look) for a change; true when the table
    // changed since the last call. Re-arms the watch.
    bool waitForChange(int timeoutMs);

private:
    void rearm();
    int fd_ = -1;
};
