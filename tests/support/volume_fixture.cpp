/*
 * Fakes the files that describe disks and mounts, all under one temporary folder. Disks go into
 * its sysfs tree as soon as they are added, while mount lines gather in memory until install()
 * writes them, so a mount added afterwards needs another install(). The two are tied together only
 * by major:minor, so a mount meant for a disk must carry the numbers of that disk or its
 * partition.
 */
#include "tests/support/volume_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

// The kernel escapes blank, tab, line feed and backslash in mountinfo fields.
std::string escapedField(const std::string &text)
{
    // Blanks separate the fields, so a raw one would split a name: "EOS DIGITAL" becomes
    // "EOS\040DIGITAL". The backslash is escaped too, or a name holding one could read as an
    // escape.
    std::string out;
    for (char c : text) {
        switch (c) {
        case ' ': out += "\\040"; break;
        case '\t': out += "\\011"; break;
        case '\n': out += "\\012"; break;
        case '\\': out += "\\134"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

VolumeFixture::VolumeFixture() { root_.makeFolder("sys/dev/block"); }

// The body runs before root_ is destroyed, so the volume layer is turned away from the folder
// first.
VolumeFixture::~VolumeFixture() { setVolumeSources(VolumeSources{}); }

std::string VolumeFixture::folder(const std::string &relative) const
{
    root_.makeFolder("mnt/" + relative);
    return root_.file("mnt/" + relative);
}

void VolumeFixture::addDisk(const Disk &disk, int partitions)
{
    const std::string bus = disk.onUsb ? "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0"
                                       : "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    const std::string diskDir = "sys/" + bus + "/block/" + disk.name;
    root_.makeFolder(diskDir);
    root_.makeFolder("sys/" + bus + "/device_attributes");
    // A real sysfs has "device" as a link to the bus device; a folder serves.
    root_.makeFolder(diskDir + "/device");
    if (!disk.vendor.empty()) {
        root_.write(diskDir + "/device/vendor", disk.vendor + "  \n");  // the kernel pads these
    }
    if (!disk.model.empty()) {
        root_.write(diskDir + "/device/model", disk.model + "\n");
    }
    if (!disk.mmcName.empty()) {
        root_.write(diskDir + "/device/name", disk.mmcName + "\n");
    }
    root_.write(diskDir + "/removable", disk.removable ? "1\n" : "0\n");
    const auto link = [&](unsigned minor, const std::string &target) {
        const std::string from = root_.file("sys/dev/block/" + std::to_string(disk.major) + ":" + std::to_string(minor));
        // The target is relative to sys/dev/block, so two steps up reach sys. A number already
        // linked makes symlink fail, which fails the test but lets it run on.
        if (symlink(("../../" + target).c_str(), from.c_str()) != 0) {
            ADD_FAILURE() << "cannot link " << from;
        }
    };
    link(disk.minor, bus + "/block/" + disk.name);
    for (int p = 1; p <= partitions; ++p) {
        // mmcblk0 gives mmcblk0p1, while sdb gives sdb1; rfind from 0 matches only at the start of
        // the name.
        const std::string partName = disk.name + (disk.name.rfind("mmcblk", 0) == 0 ? "p" : "") + std::to_string(p);
        root_.makeFolder(diskDir + "/" + partName);
        root_.write(diskDir + "/" + partName + "/partition", std::to_string(p) + "\n");
        link(disk.minor + static_cast<unsigned>(p), bus + "/block/" + disk.name + "/" + partName);
    }
}

void VolumeFixture::addMount(unsigned major, unsigned minor, const std::string &root, const std::string &mountPoint,
                             const std::string &fsType, const std::string &source)
{
    const int id = nextId_++;
    // The id also serves as the shared group number, so each line gets its own.
    mountinfo_ += std::to_string(id) + " 1 " + std::to_string(major) + ":" + std::to_string(minor) + " " +
                  escapedField(root) + " " + escapedField(mountPoint) +
                  " rw,nosuid,nodev,relatime shared:" + std::to_string(id) + " - " + fsType + " " +
                  escapedField(source) + " rw\n";
}

void VolumeFixture::install()
{
    root_.write("mountinfo", mountinfo_);
    VolumeSources sources;
    sources.mountinfo = root_.file("mountinfo");
    sources.sysfs = root_.file("sys");
    setVolumeSources(sources);
}
