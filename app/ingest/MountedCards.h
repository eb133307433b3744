// The mounted card volumes as the windows use them: taken from the volume
// layer's description of every local volume, keeping only removable volumes
// with a "DCIM" folder, in the order the mount table lists them.  A card is
// addressed by its mount point and its device, never by a path built from
// its label.
#pragma once

#include <string>
#include <vector>

struct VolumeToBSDNodeInfo;

struct MountedCard {
    std::string name;         // the mount point's last component, as the user knows the card
    std::string description;  // the reader or medium
    std::string mountPoint;
    std::string device;       // the kernel's device name ("sdb1"), "?" when unknown

    std::string dcimFolder() const { return mountPoint + "/DCIM"; }
};

// Every card of a volume list (ended by a record with null texts).
std::vector<MountedCard> cardsOf(const VolumeToBSDNodeInfo* volumes);
// Every card mounted now.
std::vector<MountedCard> mountedCards();
