/*
 * Holds one constant table for each of the Destination, File Handling and Metadata kinds and looks
 * keys up in them. The span functions hand out whole tables to code that walks every key of a
 * kind, while the two default functions go through findPresetKey to answer for a single key. The
 * tables are static and constant, so spans and entry pointers stay valid for the whole run.
 */
#include "share/FVP/presets/FVPresetKeys.h"

#include <strings.h>

namespace {

// The isInt flag decides which default counts: integer rows carry a null text, text rows a zero
// integer. PartitionSize is a text row although its default "300" looks like a number.
constexpr PresetKey kDestination[] = {
    {"PrimaryFolder", false, 0, ""},
    {"BackupFolder", false, 0, ""},
    {"BackupFolderPost", false, 0, ""},
    {"WantBackup", true, 1, nullptr},
    {"WantBackupPost", true, 0, nullptr},
    {"FolderFormat", false, 0, preset_text::kDefaultFolderFormat},
    {"ShowFolderMacros", true, 0, nullptr},
    {"NumberRangeSource", true, 1, nullptr},
    {"NumberRangeDigits", true, 4, nullptr},
    {"WantPartition", true, 0, nullptr},
    {"PartitionSize", false, 0, "300"},
    {"BurnPrimary", true, 0, nullptr},
    {"BurnPre", true, 0, nullptr},
};

constexpr PresetKey kFile[] = {
    {"NameFormat", false, 0, preset_text::kDefaultNameFormat},
    {"ShowNameMacros", true, 0, nullptr},
    {"FilenamePrefix", false, 0, "IMG"},
    {"KeepRaw", true, 0, nullptr},
    {"ConverterApp", false, 0, "/Applications/Adobe DNG Converter.app"},
    {"ConvertParams", false, 0, ""},
    {"VerifyOnly", true, 0, nullptr},
    {"Preview", false, 0, "-p0"},
    {"Embed", true, 0, nullptr},
    {"XMPtoJPG", true, 0, nullptr},
    {"ExtractJPG", true, 0, nullptr},
    {"WantJPEGVerify", true, 0, nullptr},
    {"ViewerApp", false, 0, "[none]"},
    {"ViewerFolder", true, 0, nullptr},
    {"CRDefaults", false, 0, "[none]"},
    {"WantGPS", true, 0, nullptr},
    {"GPSSource", true, 0, nullptr},
    {"GPSDevice", false, 0, "USB"},
    {"GPSSaveFile", true, 0, nullptr},
    {"CameraZone", false, 0, "???"},
    {"CameraZoneDST", true, 0, nullptr},
    {"CameraAdjustEXIF", true, 0, nullptr},
    {"CameraAdjustActual", true, 0, nullptr},
};

constexpr PresetKey kMeta[] = {
    {"MetaPhotog", false, 0, "Default"},
    {"MetaContent", false, 0, "Default"},
    {"MetaRights", false, 0, "Default"},
    {"EnableMeta", true, 1, nullptr},
};

}  // namespace

std::span<const PresetKey> destinationKeys() { return kDestination; }
std::span<const PresetKey> fileKeys() { return kFile; }
std::span<const PresetKey> metaKeys() { return kMeta; }

// Searches the tables in turn, ignoring case, so "keepraw" finds KeepRaw. The first match wins.
const PresetKey *findPresetKey(const char *key) {
    if (key == nullptr) return nullptr;
    for (auto table : {destinationKeys(), fileKeys(), metaKeys()}) {
        for (const PresetKey &entry : table) {
            if (strcasecmp(entry.key, key) == 0) return &entry;
        }
    }
    return nullptr;
}

// A text key gives 0 just as an unlisted one does: PartitionSize yields 0 here, not 300.
int presetIntDefault(const char *key) {
    const PresetKey *entry = findPresetKey(key);
    return entry != nullptr && entry->isInt ? entry->intDefault : 0;
}

// Integer rows give "" instead of their null text, so the result can be used as a string
// unchecked.
const char *presetTextDefault(const char *key) {
    const PresetKey *entry = findPresetKey(key);
    return entry != nullptr && !entry->isInt ? entry->textDefault : "";
}
