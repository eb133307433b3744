// The ingestion parameters: the eight presets, the quick-field names of the
// main window and the argument vector one ingestion is started with.
#pragma once

#include "share/FVP/presets/FVPreset.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class FVParams {
public:
    enum Kind { kMaster, kDestination, kFile, kMeta, kPhotographer, kContent, kRights, kKeywords, kKindCount };
    // Entries of the argument vector.
    static constexpr int kArgCount = 31;
    // The entry that holds the file array rather than a text.
    static constexpr int kFileArrayArg = 24;

    FVParams();
    ~FVParams();
    FVParams(const FVParams &) = delete;
    FVParams &operator=(const FVParams &) = delete;

    FVPreset *preset(Kind kind) const { return presets_[kind].get(); }
    FVPreset *Master() const { return presets_[kMaster].get(); }
    FVPreset *Destination() const { return presets_[kDestination].get(); }
    FVPreset *File() const { return presets_[kFile].get(); }
    FVPreset *Meta() const { return presets_[kMeta].get(); }
    FVPreset *Photographer() const { return presets_[kPhotographer].get(); }
    FVPreset *Content() const { return presets_[kContent].get(); }
    FVPreset *Rights() const { return presets_[kRights].get(); }
    FVPreset *Keywords() const { return presets_[kKeywords].get(); }

    // Writes the settings summary to the results view, stores the ingestion id
    // in the Master ("LastDB_Ingestion"), builds the argument vector and the
    // parameter text. Returns 31 with `argvOut` set, or 0 after an alert. The
    // vector's texts belong to this object and stay valid until the next
    // successful preparation. `fileArray` is a null-terminated list of paths
    // (or null), kept as a pointer in entry 24: see ingestionFileArray.
    int prepareForIngestion(const char *const **argvOut, const char *const *fileArray, int ingestionId,
                            const char *cardFolder, const char *primaryFolder, const char *backupFolder,
                            const char *backupFolderPost, const char *templateFolder, const char *lrPresetsFolder,
                            const char *crSettingsFolder, const char *clientName, const char *projectName);
    // Builds and stores the parameter text of the last preparation (only while
    // "WantIngestionDetails" is on).
    void storeArgs(int ingestionId);

    // The starting number setting ("1" when empty).
    const char *getStartingNumber();
    void setStartingNumber(const char *text);

    // Rebuilds the quick-field names found in the Master and the metadata
    // templates, sorted without regard to case and ended by a null entry;
    // null when collecting failed.
    const char *const *qfGet();
    // Adds a name unless one equal to it without regard to case is listed.
    bool qfAdd(const char *name);

    // False, after an alert, when the settings contradict each other.
    bool checkInconsistencies();

    int argc() const { return argc_; }
    const char *const *argv() const { return argc_ == kArgCount ? argv_.data() : nullptr; }
    // The short label of each entry, as the parameter text shows it.
    static const char *argLabel(int index);
    // The parameter text of the last preparation.
    const std::string &details() const { return details_; }

private:
    std::vector<std::string> qfLabels_;
    std::vector<const char *> qfList_;
    std::array<std::string, kArgCount> argText_;
    std::array<const char *, kArgCount> argv_{};
    int argc_ = 0;
    const char *const *fileArray_ = nullptr;
    std::string details_;
    char startingNumber_[50] = "";
    std::array<std::unique_ptr<FVPreset>, kKindCount> presets_;
};

// The file array an argument vector carries in entry 24 (null when none).
inline const char *const *ingestionFileArray(const char *const *argv) {
    return reinterpret_cast<const char *const *>(argv[FVParams::kFileArrayArg]);
}

// The converter program a "ConverterApp" setting names: the setting itself,
// or, when it is a folder holding the converter in the application-bundle
// layout, the program inside it. Applying it to its own result changes nothing.
std::string dngConverterExecutable(const std::string &setting);
