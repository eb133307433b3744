#pragma once

// Descriptions of the mounted local volumes: which device each one is on,
// the name of the card reader or disk that holds it, and whether it is a
// removable card with a "DCIM" folder. Read from the kernel's mount table and
// from sysfs. A card is addressed by its mount point, never by a path built
// from its label.

#include <sys/types.h>

#include <string>

// One record per local volume (one per device, however often it is
// mounted). A list is a heap array ended by a record whose name, bsdName and
// description are null; free it with FreeVolumeToBSDNodeInfo.
struct VolumeToBSDNodeInfo {
    char *name;         // the last component of the mount point ("/" for the root)
    char *bsdName;      // the kernel's device name, e.g. "sdb1"; "?" when unknown
    char *description;  // vendor and model of the whole medium; "?" or "???" when unknown
    bool hasDCIM;       // removable medium with a DCIM folder at its top
    dev_t device;       // the device number of the mounted file system
    char *mountPoint;   // where the volume is mounted
};

// The list with name, bsdName, description and mountPoint (hasDCIM false,
// device 0); null when there is no volume or memory ran out.
VolumeToBSDNodeInfo *GetVolumeToBSDNodeInfo();
// The same list completed with device and hasDCIM.
VolumeToBSDNodeInfo *ImageVolumeDescription();
void FreeVolumeToBSDNodeInfo(VolumeToBSDNodeInfo *list);
void FreeImageVolumeDescription(VolumeToBSDNodeInfo *list);

// The description of the volume holding `path` (at most size - 1 characters),
// "unknown reader" when no volume matches.
void GetDescriptionForCard(const char *path, char *buffer, int size);

// Where the tables are read from; tests point them at fixtures.
struct VolumeSources {
    std::string mountinfo = "/proc/self/mountinfo";
    std::string sysfs = "/sys";
};
void setVolumeSources(const VolumeSources &sources);
VolumeSources volumeSources();
