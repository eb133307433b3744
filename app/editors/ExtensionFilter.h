// The extension filter as the File Handling editor edits it: "Include: " or
// "Exclude: " followed by upper-case extensions separated by single blanks,
// or by "[none]" for an empty list. No Qt here.
#pragma once

#include <string>
#include <vector>

namespace extension_filter {

inline constexpr const char *kExcludePrefix = "Exclude: ";
inline constexpr const char *kNone = "[none]";
inline constexpr const char *kExcludeNone = "Exclude: [none]";

// The typed list cleaned: upper case; leading, then trailing blanks removed;
// runs of blanks made single; then every "." removed (so a dot before a
// blank at the very start leaves that blank).
std::string cleanList(const std::string &typed);

// The popup's items for the stored values: the values up to the first empty
// one, then "Exclude: [none]" and the built-in exclusion list when missing.
std::vector<std::string> menuItems(const std::vector<std::string> &stored);

// A filter value split into its mode and list text. A value with neither
// prefix counts as an include list of the whole text; "[none]" as no text.
struct Parts {
    bool include = true;
    std::string list;
};
Parts split(const std::string &value);

}  // namespace extension_filter
