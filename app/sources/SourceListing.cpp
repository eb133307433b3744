/*
 * Walks the platform's volume list once, copies what it needs from the volumes with a DCIM folder,
 * sorts by the bare volume name and only then builds the display rows. A unique_ptr owns the list
 * and frees it on return.
 */
#include "app/sources/SourceListing.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "share/platform/volumes.h"

namespace {

struct VolumeListFree {
    void operator()(VolumeToBSDNodeInfo *list) const { FreeVolumeToBSDNodeInfo(list); }
};

bool isFolder(const std::string &path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts too.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<SourceCard> listSourceCards() {
    struct Found {
        std::string name;
        std::string folder;
        std::string description;
    };
    std::vector<Found> found;
    const std::unique_ptr<VolumeToBSDNodeInfo, VolumeListFree> list(GetVolumeToBSDNodeInfo());
    // An entry with a null name ends the array; a null list skips the loop.
    for (const VolumeToBSDNodeInfo *volume = list.get(); volume && volume->name; ++volume) {
        if (!volume->mountPoint || volume->name[0] == '.') continue;
        std::string folder = volume->mountPoint;
        // Avoids a double slash: "/media/A/" gives "/media/A/DCIM", and the root "/" gives
        // "/DCIM".
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        folder += folder == "/" ? "DCIM" : "/DCIM";
        // The reader's description of this very volume (as GetDescriptionForCard
        // would find it by device, without listing the volumes again).
        if (isFolder(folder))
            found.push_back({volume->name, folder, volume->description ? volume->description : "unknown reader"});
    }
    // Volumes of the same name keep the order of the listing.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.name < b.name; });

    std::vector<SourceCard> cards;
    for (const Found &card : found) cards.push_back({"Card: " + card.name + " (" + card.description + ")", card.folder});
    return cards;
}
