/*
 * Builds the popup's items by listing up to three folders and stripping the file suffixes.
 * namesWithSuffix does the reading and sorting for each folder, and developDefaultsItems joins the
 * results with labels, separators and the two fixed entries.
 */
#include "app/main/DevelopDefaultsList.h"

#include <dirent.h>
#include <strings.h>

#include "share/FVP/ingest/ingestion_listing.h"

namespace {

// The size test must come first: it keeps the pointer from landing before the start of a short
// name.
bool endsWithIgnoringCase(const std::string &name, const char *suffix, size_t suffixLength) {
    return name.size() >= suffixLength && strcasecmp(name.c_str() + name.size() - suffixLength, suffix) == 0;
}

// The names of the folder's entries longer than the suffix and ending in it,
// less the suffix, sorted; false when the folder cannot be opened.
bool namesWithSuffix(const std::string &folder, const char *suffix, std::vector<std::string> &names) {
    // Names are appended to the vector, so a caller that reuses it has to clear it first.
    if (folder.empty()) return false;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    const size_t length = std::char_traits<char>::length(suffix);
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // A file called just ".xmp" is skipped, as it would leave an empty title; "Bold.XMP" has 8
        // characters and gives "Bold".
        if (name.size() > length && endsWithIgnoringCase(name, suffix, length))
            names.push_back(name.substr(0, name.size() - length));
    }
    closedir(dir);
    sortListing(names);
    return true;
}

}  // namespace

std::vector<DevelopDefaultsItem> developDefaultsItems(const std::string &cameraRawSettingsFolder,
                                                      const std::string &lightroomPresetsFolder) {
    using Kind = DevelopDefaultsItem::Kind;
    std::vector<DevelopDefaultsItem> items;
    std::vector<std::string> names;
    // A folder that can't be opened just adds no names, so the result is not tested.
    namesWithSuffix(cameraRawSettingsFolder, ".xmp", names);
    for (const std::string &name : names) items.push_back({Kind::Name, name});

    const struct {
        std::string folder;
        const char *label;
    } lightroom[] = {
        {lightroomPresetsFolder, " (LR)"},
        {lightroomPresetsFolder.empty() ? std::string() : lightroomPresetsFolder + "/User Presets",
         " (LR User Preset)"},
    };
    bool first = true;
    for (const auto &folder : lightroom) {
        names.clear();
        const bool opened = namesWithSuffix(folder.folder, ".lrtemplate", names);
        // Only the first Lightroom folder may bring a separator, and only when Camera Raw names
        // stand above it; user presets follow on directly.
        if (opened && first && !items.empty()) items.push_back({Kind::Separator, {}});
        first = false;
        for (const std::string &name : names) items.push_back({Kind::Name, name + folder.label});
    }

    if (!items.empty()) items.push_back({Kind::Separator, {}});
    items.push_back({Kind::None, "[none]"});
    items.push_back({Kind::Separator, {}});
    items.push_back({Kind::Refresh, "Refresh"});
    return items;
}
