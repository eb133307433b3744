#include "app/editors/PresetDestinationController.h"

#include "app/platform/xdgfolders.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/util/proper.h"

namespace {

std::string textOf(const FVPreset &preset, const char *key, const char *dflt) {
    const char *value = ::PropGetStr(preset.propSet(), key, 0, dflt);
    return value != nullptr ? value : dflt;
}

int intOf(const FVPreset &preset, const char *key, int dflt) {
    return ::PropGetInt(preset.propSet(), key, 0, dflt);
}

std::string orDefault(const FVPreset &preset, const char *key, const char *suffix) {
    std::string folder = textOf(preset, key, "");
    if (folder.empty()) folder = PresetDestinationController::defaultPicturesFolder() + suffix;
    return folder;
}

}  // namespace

// ---- Summaries of a Destination preset ------------------------------------

std::string PresetDestinationController::defaultPicturesFolder() {
    const std::string folder = picturesFolder();
    return folder.empty() ? std::string("[none chosen]") : folder;
}

std::string PresetDestinationController::primaryFolder(const FVPreset &destination) {
    return orDefault(destination, "PrimaryFolder", "");
}

std::string PresetDestinationController::backupFolder(const FVPreset &destination) {
    return orDefault(destination, "BackupFolder", "/FerrovaleBackupPre");
}

std::string PresetDestinationController::backupFolderPost(const FVPreset &destination) {
    return orDefault(destination, "BackupFolderPost", "/FerrovaleBackupPost");
}

std::string PresetDestinationController::backupFolderDisplay(const FVPreset &destination) {
    std::string text = backupFolder(destination);
    if (intOf(destination, "WantBackup", 1) == 0) text += " (not used)";
    return text;
}

std::string PresetDestinationController::backupFolderPostDisplay(const FVPreset &destination) {
    std::string text = backupFolderPost(destination);
    if (intOf(destination, "WantBackupPost", 0) == 0) text += " (not used)";
    return text;
}

std::string PresetDestinationController::numberRangeDisplay(const FVPreset &destination) {
    std::string text;
    if (intOf(destination, "NumberRangeSource", 1) == 2) {
        text = "auto numbers, " + std::to_string(intOf(destination, "NumberRangeDigits", 4)) + " digits";
    } else {
        text = "filename numbers";
    }
    if (intOf(destination, "WantPartition", 0) != 0)
        text += ", partitioned by " + textOf(destination, "PartitionSize", "300");
    return text;
}
