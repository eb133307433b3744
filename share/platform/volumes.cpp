/*
 * Lists the local volumes of the mount table, one per device number, with names and descriptions
 * from sysfs. The table is parsed, one mount is chosen for each device, sysfs describes it, and
 * the result is copied into a malloc'ed array that the caller must hand back to be freed. The
 * paths of the table and of sysfs are shared state behind a mutex, copied when a listing starts,
 * so a change applies from the next listing on. The card description searches a fresh listing by
 * device number.
 */
#include "share/platform/volumes.h"

#include "share/platform/mountinfo.h"
#include "share/util/strutil.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace {

std::mutex sourcesLock;
VolumeSources currentSources;

// A file that cannot be opened gives an empty string. Callers count on that: a missing sysfs
// attribute reads as empty, and a missing mount table gives no volumes.
std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool exists(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// What sysfs says about one block device.
struct BlockDevice {
    bool known = false;        // sysfs has the device
    std::string name;          // "sdb1"
    std::string description;   // of the whole medium
    bool removable = false;
};

// Device 8:17 is looked up as "dev/block/8:17" under the sysfs path. That link resolves to a
// folder such as ".../block/sdb/sdb1", whose last component is the device name. When it does not
// resolve, `known` stays false and the listing shows "?" instead.
BlockDevice describeBlockDevice(const std::string &sysfs, unsigned major, unsigned minor)
{
    BlockDevice device;
    const std::string link = sysfs + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    char *resolved = realpath(link.c_str(), nullptr);
    if (resolved == nullptr) {
        return device;
    }
    const std::string node = resolved;
    std::free(resolved);
    device.known = true;
    device.name = baseName(node);
    // Only a partition has a "partition" file, and its parent folder is the whole disk. Vendor,
    // model and the removable flag are found there, so sdb1 is described by what sdb says.
    const std::string whole = exists(node + "/partition") ? parentOf(node) : node;

    const std::string vendor = trimmed(readWhole(whole + "/device/vendor"));
    const std::string model = trimmed(readWhole(whole + "/device/model"));
    std::string description = vendor;
    if (!model.empty()) {
        description += (description.empty() ? "" : " ") + model;
    }
    if (description.empty()) {
        description = trimmed(readWhole(whole + "/device/name"));  // SD and MMC cards
    }
    if (description.empty()) {
        description = "???";
    }
    device.description = description;

    const std::string diskName = baseName(whole);
    // The flag alone is not enough, because USB hard disks commonly report 0. A path that runs
    // through a USB bus or a disk name that starts with "mmcblk" therefore counts as well.
    device.removable = trimmed(readWhole(whole + "/removable")) == "1" || whole.find("/usb") != std::string::npos ||
                       diskName.rfind("mmcblk", 0) == 0;
    return device;
}

// A registry-style name loses a trailing " Media" unless nothing else is left.
std::string withoutMediaSuffix(const std::string &text)
{
    static const std::string suffix = " Media";
    if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return text.substr(0, text.size() - suffix.size());
    }
    return text;
}

// Uses malloc because the list's texts are released with std::free. Null means out of memory,
// which toHeapList checks for each text.
char *heapCopy(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

struct Volume {
    std::string name;
    std::string bsdName;
    std::string description;
    std::string mountPoint;
    // This and `device` are filled only in a complete listing; otherwise they stay false and 0.
    bool hasDCIM = false;
    dev_t device = 0;
};

// One volume per device: the mount of the whole file system wins over bind
// mounts of a part of it, an earlier mount over a later one.
std::vector<Volume> collectVolumes(bool complete)
{
    const VolumeSources sources = volumeSources();
    const std::vector<MountEntry> mounts = parseMountInfo(readWhole(sources.mountinfo));
    // These point into `mounts`, which must stay unchanged and alive until the volumes are built.
    std::vector<const MountEntry *> chosen;
    for (const MountEntry &entry : mounts) {
        if (!isLocalVolume(entry)) {
            continue;
        }
        bool replaced = false;
        bool seen = false;
        // A reference to the stored pointer, so that a better mount takes over the earlier one's
        // place in the order.
        for (const MountEntry *&earlier : chosen) {
            if (earlier->major == entry.major && earlier->minor == entry.minor) {
                seen = true;
                // If 8:1 is mounted first with root "/home" and later with root "/", the second
                // takes over. Once a whole file system is held, no later mount of that device
                // replaces it.
                if (earlier->root != "/" && entry.root == "/") {
                    earlier = &entry;
                    replaced = true;
                }
                break;
            }
        }
        if (!seen && !replaced) {
            chosen.push_back(&entry);
        }
    }

    std::vector<Volume> volumes;
    for (const MountEntry *entry : chosen) {
        Volume volume;
        volume.mountPoint = entry->mountPoint;
        // The base name of "/" would be empty, so the root volume is named by its path.
        volume.name = entry->mountPoint == "/" ? "/" : baseName(entry->mountPoint);
        const BlockDevice block = describeBlockDevice(sources.sysfs, entry->major, entry->minor);
        volume.bsdName = block.known ? block.name : "?";
        volume.description = block.known ? withoutMediaSuffix(block.description) : "?";
        if (complete) {
            volume.device = makedev(entry->major, entry->minor);
            // The folder is looked for only on removable devices; a DCIM folder on a fixed disk
            // does not count.
            volume.hasDCIM = block.removable && isFolder(entry->mountPoint + "/DCIM");
        }
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

// Null means either no volumes or no memory; the caller cannot tell which.
VolumeToBSDNodeInfo *toHeapList(const std::vector<Volume> &volumes)
{
    if (volumes.empty()) {
        return nullptr;
    }
    // One record more than there are volumes: calloc leaves the last one zeroed, and its null
    // texts mark the end. Two volumes take three records.
    auto *list = static_cast<VolumeToBSDNodeInfo *>(std::calloc(volumes.size() + 1, sizeof(VolumeToBSDNodeInfo)));
    if (list == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < volumes.size(); ++i) {
        VolumeToBSDNodeInfo &record = list[i];
        record.name = heapCopy(volumes[i].name);
        record.bsdName = heapCopy(volumes[i].bsdName);
        record.description = heapCopy(volumes[i].description);
        record.mountPoint = heapCopy(volumes[i].mountPoint);
        record.hasDCIM = volumes[i].hasDCIM;
        record.device = volumes[i].device;
        if (record.name == nullptr || record.bsdName == nullptr || record.description == nullptr ||
            record.mountPoint == nullptr) {
            // The list must end at the first record without texts: free it all.
            for (size_t j = 0; j <= i; ++j) {
                std::free(list[j].name);
                std::free(list[j].bsdName);
                std::free(list[j].description);
                std::free(list[j].mountPoint);
            }
            std::free(list);
            return nullptr;
        }
    }
    return list;
}

}  // namespace

void setVolumeSources(const VolumeSources &sources)
{
    std::lock_guard<std::mutex> guard(sourcesLock);
    currentSources = sources;
}

VolumeSources volumeSources()
{
    std::lock_guard<std::mutex> guard(sourcesLock);
    // Returned by value, so the caller can go on using the paths after the lock is released.
    return currentSources;
}

VolumeToBSDNodeInfo *GetVolumeToBSDNodeInfo() { return toHeapList(collectVolumes(false)); }

VolumeToBSDNodeInfo *ImageVolumeDescription() { return toHeapList(collectVolumes(true)); }

void FreeVolumeToBSDNodeInfo(VolumeToBSDNodeInfo *list)
{
    if (list == nullptr) {
        return;
    }
    // The list carries no length. The walk ends at the first record whose name, bsdName and
    // description are all null, so those fields must not be cleared by a caller before the list is
    // freed.
    for (VolumeToBSDNodeInfo *record = list; record->name != nullptr || record->bsdName != nullptr ||
                                             record->description != nullptr;
         ++record) {
        std::free(record->name);
        std::free(record->bsdName);
        std::free(record->description);
        std::free(record->mountPoint);
    }
    std::free(list);
}

void FreeImageVolumeDescription(VolumeToBSDNodeInfo *list) { FreeVolumeToBSDNodeInfo(list); }

void GetDescriptionForCard(const char *path, char *buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        return;
    }
    // The fallback goes in first, so a null path, a failed stat and a search without a match all
    // leave it in the buffer.
    strcpymax(buffer, "unknown reader", static_cast<size_t>(size));
    struct stat info {};
    if (path == nullptr || stat(path, &info) != 0) {
        return;
    }
    for (const Volume &volume : collectVolumes(true)) {
        // st_dev names the file system that holds `path`, so any file or folder on the card will
        // do, not just its mount point. The listing must be a complete one, since otherwise each
        // `device` would be 0.
        if (volume.device == info.st_dev) {
            strcpymaxUtf8(buffer, volume.description.c_str(), static_cast<size_t>(size));
            return;
        }
    }
}
