// The Destination editor's controller.
#pragma once

#include <string>

class FVPreset;

class PresetDestinationController {
public:
    // ---- Summaries of a Destination preset --------------------------------
    // What the main window shows of the Destination settings and what an
    // ingestion uses as its roots. Each reads the preset's current set; a
    // preset without a set reads as all defaults.

    // The user's Pictures folder, the root of every default folder.
    static std::string defaultPicturesFolder();
    // "PrimaryFolder"; the Pictures folder when empty.
    static std::string primaryFolder(const FVPreset &destination);
    // "BackupFolder"; the Pictures folder + "/FerrovaleBackupPre" when empty.
    static std::string backupFolder(const FVPreset &destination);
    // "BackupFolderPost"; the Pictures folder + "/FerrovaleBackupPost" when empty.
    static std::string backupFolderPost(const FVPreset &destination);
    // backupFolder, with " (not used)" when "WantBackup" (default 1) is 0.
    static std::string backupFolderDisplay(const FVPreset &destination);
    // backupFolderPost, with " (not used)" when "WantBackupPost" (default 0) is 0.
    static std::string backupFolderPostDisplay(const FVPreset &destination);
    // "auto numbers, N digits" or "filename numbers", then ", partitioned by
    // SIZE" when "WantPartition" is on.
    static std::string numberRangeDisplay(const FVPreset &destination);
};
