// The properties of a set by name, for work that looks up many names at once
// (reading a set file, copying one set into another) in time that grows with
// the names, not with their square.
#pragma once

#include "share/util/proper.h"

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace propname {

// Names are equal as strcasecmp finds them, byte for byte after the locale's
// tolower, so a name's key in the index is that folding of it.
inline void foldName(std::string_view name, std::string &key) {
    key.assign(name);
    for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

struct KeyHash {
    size_t operator()(const std::string &key) const noexcept { return std::hash<std::string_view>{}(key); }
};

// Key comparisons are counted, so that tests can bound them.
struct CountedKeyEqual {
    uint64_t *comparisons;
    bool operator()(const std::string &a, const std::string &b) const {
        ++*comparisons;
        return a == b;
    }
};

// The set's properties by folded name. Only the first property of a name is
// entered, as the look-ups by name find the first.
using NameIndex = std::unordered_map<std::string, PROP *, KeyHash, CountedKeyEqual>;

// A C text ends at its first NUL.
inline std::string_view untilNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// An index of the properties `set` holds now, comparisons counted in `*comparisons`.
inline NameIndex indexProps(const PROPSET &set, uint64_t *comparisons) {
    NameIndex index(set.props.size() + 64, KeyHash{}, CountedKeyEqual{comparisons});
    std::string key;
    for (const auto &prop : set.props) {
        foldName(untilNul(prop->propname), key);
        index.try_emplace(key, prop.get());
    }
    return index;
}

}  // namespace propname
