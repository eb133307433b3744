/*
 * Works on filter text as plain strings: it cleans a typed list, completes the popup's choices and
 * splits a value into mode and list. The functions share no state, only the prefixes and fixed
 * texts.
 */
#include "app/editors/ExtensionFilter.h"

#include "share/FVP/presets/FVPresetKeys.h"

#include <algorithm>
#include <cctype>

namespace extension_filter {

// For example, " .jpg  .tif " becomes "JPG TIF".
std::string cleanList(const std::string &typed) {
    std::string text = typed;
    // toupper is undefined for negative values other than EOF, which a plain char may hold for
    // non-ASCII bytes; hence the cast.
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Each pass drops one blank of the first pair, so three blanks in a row take two passes.
    for (size_t at = text.find("  "); at != std::string::npos; at = text.find("  ")) text.erase(at, 1);
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return text;
}

std::vector<std::string> menuItems(const std::vector<std::string> &stored) {
    std::vector<std::string> items;
    for (const std::string &value : stored) {
        if (value.empty()) break;
        items.push_back(value);
    }
    auto listed = [&items](const char *value) { return std::find(items.begin(), items.end(), value) != items.end(); };
    const bool hasNone = listed(kExcludeNone);
    const bool hasBuiltIn = listed(preset_text::kDefaultExtensions);
    if (!hasNone) items.emplace_back(kExcludeNone);
    if (!hasBuiltIn) items.emplace_back(preset_text::kDefaultExtensions);
    return items;
}

Parts split(const std::string &value) {
    const std::string include = preset_text::kIncludePrefix;
    const std::string exclude = kExcludePrefix;
    Parts parts;
    if (value.compare(0, include.size(), include) == 0) {
        parts.list = value.substr(include.size());
    } else if (value.compare(0, exclude.size(), exclude) == 0) {
        parts.include = false;
        parts.list = value.substr(exclude.size());
    } else {
        parts.list = value;
        return parts;
    }
    // Reached only after a prefix: a bare "[none]" has returned above and stays as list text.
    if (parts.list == kNone) parts.list.clear();
    return parts;
}

}  // namespace extension_filter
