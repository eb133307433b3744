#pragma once

// Builds the two tables the volume layer reads: a mountinfo text and a fake
// sysfs tree (dev/block/MAJ:MIN links into devices/.../block/DISK/PART).
//
//     VolumeFixture fixture;                       // its own temporary folder
//     fixture.addDisk({"sdb", 8, 16, "Generic", "Card Reader", "", true, true}, 1);
//     fixture.addMount(8, 17, "/", "/media/u/EOS DIGITAL", "vfat", "/dev/sdb1");
//     fixture.install();                           // the volume layer now reads these

#include "share/platform/volumes.h"
#include "tests/support/temp_folder.h"

#include <string>

class VolumeFixture {
public:
    struct Disk {
        std::string name;       // "sdb", "mmcblk0", "sda"
        unsigned major = 8;
        unsigned minor = 0;     // of the whole disk; partition n is minor + n
        std::string vendor;     // device/vendor ("" for none)
        std::string model;      // device/model
        std::string mmcName;    // device/name, as SD cards have
        bool removable = false; // the "removable" attribute
        bool onUsb = false;     // the device path runs through a USB controller
    };

    VolumeFixture();
    ~VolumeFixture();

    // Adds a disk with `partitions` partitions (0: the file system is on the disk).
    void addDisk(const Disk &disk, int partitions);
    // Adds a mountinfo line; the mount point is escaped as the kernel does.
    void addMount(unsigned major, unsigned minor, const std::string &root, const std::string &mountPoint,
                  const std::string &fsType, const std::string &source);
    // A real folder under the fixture, usable as a mount point.
    std::string folder(const std::string &relative) const;

    // Writes the mountinfo file and points the volume layer at the fixture;
    // the destructor points it back at the system.
    void install();

    const std::string &mountinfoText() const { return mountinfo_; }

private:
    TempFolder root_;
    std::string mountinfo_;
    int nextId_ = 20;
};
