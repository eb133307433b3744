// Sidecars that stand beside a source image (a camera's or an earlier tool's
// ".xmp") are files of the card like the images: one is taken only when it is
// a regular file inside the source tree that holds something, opened without
// blocking, so a pipe, a device, a folder or a link that leads off the card or
// to nothing can never hold a run up, fill a disk or bring another file's
// bytes under a root, and an empty file (no XML any reader takes) never
// stands where the template's sidecar would.  A sidecar that cannot be
// carried costs itself alone: it is named with the reason, and its image is
// copied all the same.
#pragma once

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "share/FVP/ingest/ingestion_copyfile.h"

enum class CardSidecarOpen {
    Absent,   // no entry of that name
    Opened,   // `file` reads it; `status` is its status
    Refused,  // something else stands there; `problem` says what
};

struct CardSidecar {
    FileDescriptor file;
    struct stat status {};
    std::string problem;
};

// Opens the sidecar at `path` for reading when it is a regular file, not
// empty, that lies, links resolved, inside the folder `root`.
CardSidecarOpen openCardSidecar(const std::string& path, const std::string& root, CardSidecar& sidecar);

class Ingestion;

enum class CardSidecarCopy {
    Absent,   // the source has no sidecar
    Copied,   // the sidecar now stands at the target
    Refused,  // not carried: named in the job log with the reason, the run
              // ends failed; the image goes on as one without a sidecar
    Stopped,  // the run was stopped meanwhile (not recorded yet)
};

// Copies the sidecar `path` of the source image `imagePath`, found under
// `root`, to `target` (never replacing a file there), by way of a hidden
// temporary.  Only the bytes it held when opened are read.
CardSidecarCopy copyCardSidecar(Ingestion& ingestion, const std::string& path, const std::string& imagePath,
                                const std::string& root, const std::string& target);

// The sidecars beside a source's images, looked up as the card's own file
// system looks up a name: FAT and exFAT ignore the case of letters, so a
// card copied to a disk that does not (or picked from one) still pairs
// IMG_0001.XMP with IMG_0001.JPG.  Names that differ only in case cannot
// stand side by side on a card; where they do, one is taken by a fixed rule
// and the others are told as not carried once every image had its turn.
class CardSidecarFinder {
public:
    // The sidecar of the source image at `imagePath`: its path with the
    // last four characters replaced by ".xmp" when anything stands there;
    // else the entry of its folder whose name differs from that only in the
    // case of its letters, the image's own stem first, then by bytes; ""
    // when there is none.
    std::string find(const std::string& imagePath);

    // A sidecar that differed only in case from the one an image took and
    // that no image took itself, with the image that took the other.
    struct LeftBehind {
        std::string sidecar;
        std::string image;
    };
    std::vector<LeftBehind> leftBehind() const;

private:
    // The ".xmp" entries of one folder, by their name with its letters
    // folded to lower case.
    using Listing = std::unordered_map<std::string, std::vector<std::string>>;
    const Listing& listingOf(const std::string& folder);

    std::unordered_map<std::string, Listing> listings_;
    std::set<std::string> taken_;
    std::map<std::string, std::string> passedOver_;   // sidecar -> the image that took another
};
