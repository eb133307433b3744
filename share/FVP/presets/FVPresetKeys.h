// The keys of the preset kinds with their types and defaults. Every reader of a
// key passes the default listed here, and copies between a linked preset and
// the Master keep each key's type.
#pragma once

#include <span>

struct PresetKey {
    const char *key;
    bool isInt;
    int intDefault;
    const char *textDefault;
};

// The thirteen Destination keys, copied to and from the Master.
std::span<const PresetKey> destinationKeys();
// The File Handling keys except "ExtensionsMRU", which is a list and is
// copied value by value.
std::span<const PresetKey> fileKeys();
// The four Metadata keys.
std::span<const PresetKey> metaKeys();

// The default of a key of any kind above; null when the key is not listed.
const PresetKey *findPresetKey(const char *key);
int presetIntDefault(const char *key);
const char *presetTextDefault(const char *key);

namespace preset_text {
inline constexpr const char *kDefaultName = "Default";
inline constexpr const char *kExtensionsKey = "ExtensionsMRU";
inline constexpr const char *kDefaultExtensions =
    "Exclude: BC BCT CCH DB DMG DSC EXE ICO ID ID INF LSC LST MP3 MRK NJB SYS";
inline constexpr const char *kIncludePrefix = "Include: ";
inline constexpr const char *kVocabularyKey = "Vocabulary";
inline constexpr const char *kTemplateName = "Ferrovale-IPTC.3.4";
inline constexpr const char *kDefaultFolderFormat =
    "{@datetimeany,1,4}/{@datetimeany,5,2}/{@datetimeany,1,4}-{@datetimeany,5,2}-{@datetimeany,7,2}";
inline constexpr const char *kDefaultNameFormat = "{@prefix,1,-1,_}{@datetimeany,1,8}_{@filename,-4}";
}  // namespace preset_text
