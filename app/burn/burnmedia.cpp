/*
 * Settles the media question in two steps: burnMediaFor picks 1 or 2 from the plan, and
 * mediumPrompt later holds an inserted medium against that number. The notice is worded from the
 * same number, so what the user is told to bring matches what is accepted.
 */
#include "app/burn/burnmedia.h"

#include "share/FVP/burn/burner.h"

namespace {

// MMC profile numbers.
bool isWritableCd(int profile) { return profile == 0x09 /* CD-R */ || profile == 0x0A /* CD-RW */; }

bool isWritableDvd(int profile) {
    switch (profile) {
    case 0x11:  // DVD-R
    case 0x13:  // DVD-RW, restricted overwrite
    case 0x14:  // DVD-RW, sequential
    case 0x1A:  // DVD+RW
    case 0x1B:  // DVD+R
        return true;
    default:
        return false;
    }
}

constexpr int kImageFileProfile = 0xFFFF;

}  // namespace

int burnMediaFor(int numDiscs, const Disc* discs) {
    // One disc of exactly 600000000 bytes still gives 1, while two small discs give 2. discs[0] is
    // read only when there is one disc.
    return numDiscs == 1 && discs[0].bytes <= kBurnCdBytes ? 1 : 2;
}

std::string burnNotice(const char* label, int media, int numDiscs) {
    std::string kind = label ? label : "";
    if (media == 1) return "Burning " + kind + " will require 1 CD or DVD.";
    return "Burning " + kind + " will require " + std::to_string(numDiscs) + " DVD(s).";
}

const char* mediumPrompt(int media, const MediumInfo& medium) {
    const bool blank = medium.status == MediumStatus::Blank;
    const bool image = medium.profile == kImageFileProfile;
    if (media == 1) {
        bool fits = image || isWritableCd(medium.profile) || isWritableDvd(medium.profile);
        return fits && blank ? nullptr : "Disc is not a writable CD or DVD.";
    }
    if (media == 2) {
        bool fits = image || isWritableDvd(medium.profile);
        return fits && blank ? nullptr : "Disc is not a writable DVD.";
    }
    return "Wrong type of disc.";
}
