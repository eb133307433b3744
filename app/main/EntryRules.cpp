/*
 * Checks plain text with no state, keeping what may be typed apart from what OK accepts.
 */
#include "app/main/EntryRules.h"

#include "share/FVP/presets/FVPreset.h"
#include "share/util/proper.h"

namespace {

// Counts every byte that doesn't continue a UTF-8 sequence: "é" is C3 A9, and only C3 counts,
// giving 1.
size_t characterCount(const std::string &utf8) {
    size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

bool numberOnlyAccepts(const std::string &text) {
    // Bytes serve as characters here, because anything beyond ASCII digits fails below.
    if (text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool folderNameAccepts(const std::string &text) {
    if (characterCount(text) >= 32) return false;
    return text.find_first_of("/:\\") == std::string::npos;
}

bool isPresetPopupCommand(const std::string &text) {
    for (const char *command : {FVPreset::kNew, FVPreset::kSet, FVPreset::kSave, FVPreset::kSaveAs,
                                FVPreset::kRename, FVPreset::kDelete})
        if (text == command) return true;
    return false;
}

bool folderNameOkEnabled(const std::string &text) {
    return PropNameIsValid(text) && !isPresetPopupCommand(text);
}
