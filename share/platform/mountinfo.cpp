/*
 * Turns mount table text into records and waits for the kernel to signal that the table changed. A
 * line is split at blanks first and its octal escapes are undone afterwards, so an escaped space
 * in a path cannot split a field. The watcher holds one descriptor for its whole life; it reads
 * the table through at the start and again after each change, which readies it for the next poll.
 */
#include "share/platform/mountinfo.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

std::vector<std::string> splitBlanks(const std::string &line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;) {
        fields.push_back(field);
    }
    return fields;
}

// Each number must fill its side of the colon: "8:1" gives 8 and 1, while "8:", ":1" and "8x:1"
// are refused. The outputs are written only on success.
bool parseDevice(const std::string &text, unsigned &major, unsigned &minor)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        return false;
    }
    char *end = nullptr;
    const unsigned long maj = std::strtoul(text.c_str(), &end, 10);
    if (end != text.c_str() + colon) {
        return false;
    }
    const unsigned long min = std::strtoul(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || maj > 0xFFFFFFFFul || min > 0xFFFFFFFFul) {
        return false;
    }
    major = static_cast<unsigned>(maj);
    minor = static_cast<unsigned>(min);
    return true;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string unescapeMountField(const std::string &field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            // "\040" gives 0*64 + 4*8 + 0 = 32, a space. "\777" would be 511, which is no byte, so
            // its characters are copied unchanged.
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value > 0 && value < 256) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<MountEntry> parseMountInfo(const std::string &text)
{
    std::vector<MountEntry> entries;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> fields = splitBlanks(line);
        // id parent maj:min root mountpoint options [optional...] - fstype source superoptions
        size_t dash = 6;
        // The number of optional fields varies, so the lone "-" is searched for after the six
        // fixed ones. In "36 35 8:1 / /mnt/a rw shared:1 - ext4 /dev/sdb1 rw" it is field 7, the
        // type field 8 and the source field 9.
        while (dash < fields.size() && fields[dash] != "-") {
            ++dash;
        }
        if (fields.size() < 7 || dash + 2 >= fields.size()) {
            continue;
        }
        MountEntry entry;
        if (!parseDevice(fields[2], entry.major, entry.minor)) {
            continue;
        }
        entry.root = unescapeMountField(fields[3]);
        entry.mountPoint = unescapeMountField(fields[4]);
        entry.fsType = fields[dash + 1];
        entry.source = unescapeMountField(fields[dash + 2]);
        if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// True when the type is none of the network names and the device has a non-zero major. Major 0
// still passes with a source under /dev/, as btrfs mounts have.
bool isLocalVolume(const MountEntry &entry)
{
    static const char *const kNetwork[] = {"nfs",        "nfs4",  "cifs",      "smb3",      "smbfs",       "ncpfs",
                                           "afs",        "9p",    "ceph",      "glusterfs", "fuse.sshfs",  "fuse.davfs2",
                                           "fuse.smbnetfs", "fuse.gvfsd-fuse", "fuse.rclone", "davfs", "lustre", "gfs2"};
    for (const char *type : kNetwork) {
        if (entry.fsType == type) {
            return false;
        }
    }
    // Kernel and memory file systems have no block device behind them.
    return entry.major != 0 || entry.source.rfind("/dev/", 0) == 0;
}

MountTableWatcher::MountTableWatcher(const std::string &path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
        rearm();
    }
}

MountTableWatcher::~MountTableWatcher()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void MountTableWatcher::rearm()
{
    // Reading the table to its end acknowledges the change.
    char buffer[4096];
    // The descriptor stands at the end after the last pass; without going back, the next read
    // would find nothing.
    if (lseek(fd_, 0, SEEK_SET) < 0) {
        return;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
    }
}

bool MountTableWatcher::waitForChange(int timeoutMs)
{
    if (fd_ < 0) {
        return false;
    }
    struct pollfd watch {fd_, POLLPRI, 0};
    int ready;
    do {
        ready = ::poll(&watch, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // The kernel reports a changed mount table as POLLERR together with POLLPRI, so POLLERR is
    // news here, not a failure.
    if (ready <= 0 || (watch.revents & (POLLPRI | POLLERR)) == 0) {
        return false;
    }
    rearm();
    return true;
}
