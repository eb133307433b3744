#include "share/util/setfile_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

// Names are equal as strcasecmp finds them, byte for byte after the locale's
// tolower, so a name's key in the index is that folding of it.
void foldName(std::string_view name, std::string &key) {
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

std::string_view untilNul(std::string_view text) { return text.substr(0, text.find('\0')); }

size_t findIn(std::string_view text, size_t from, size_t to, char wanted) {
    const void *found = std::memchr(text.data() + from, wanted, to - from);
    return found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - text.data()) : to;
}

}  // namespace

void PropReadText(PROPSET *set, std::string_view text, SetFileReadWork *workOut) {
    SetFileReadWork scratch;
    SetFileReadWork &work = workOut != nullptr ? *workOut : scratch;
    if (set == nullptr) return;

    NameIndex index(set->props.size() + 64, KeyHash{}, CountedKeyEqual{&work.nameComparisons});
    std::string key;
    for (const auto &prop : set->props) {
        foldName(untilNul(prop->propname), key);
        index.try_emplace(key, prop.get());
    }

    const size_t size = text.size();
    size_t lineStart = 0;
    while (lineStart < size) {
        const size_t lineEnd = findIn(text, lineStart, size, '\n');
        work.bytesExamined += std::min(lineEnd + 1, size) - lineStart;
        const size_t next = lineEnd + 1;

        size_t nameStart = lineStart;
        while (nameStart < lineEnd && text[nameStart] == '\t') ++nameStart;
        work.bytesExamined += nameStart - lineStart;
        // The TAB that ends the name is looked for within this line only.
        const size_t tab = findIn(text, nameStart, lineEnd, '\t');
        work.bytesExamined += std::min(tab + 1, lineEnd) - nameStart;
        // Names are C texts: a NUL ends one, and an empty name is no name.
        const std::string_view name = untilNul(text.substr(nameStart, tab - nameStart));
        if (tab == lineEnd || name.empty()) {
            lineStart = next;
            continue;
        }

        foldName(name, key);
        auto [entry, added] = index.try_emplace(key, nullptr);
        if (added) {
            auto created = std::make_unique<PROP>();
            created->propname = name;
            entry->second = created.get();
            set->props.push_back(std::move(created));
        }
        auto value = std::make_unique<PROPVAL>();
        value->type = PROPVAL::TYPE_STRING;
        value->strval = text.substr(tab + 1, lineEnd - tab - 1);
        std::replace(value->strval.begin(), value->strval.end(), '\r', ' ');
        entry->second->values.push_back(std::move(value));
        set->dirty = true;
        lineStart = next;
    }
}

const char *setFileDamage(std::string_view text) {
    if (text.empty()) return "damaged: the file is empty";
    if (text.back() != '\n') return "damaged: the file is cut short";
    if (text.find('\0') != std::string_view::npos) return "damaged: the file holds binary data";
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        const size_t lineEnd = findIn(text, lineStart, text.size(), '\n');
        size_t nameStart = lineStart;
        while (nameStart < lineEnd && text[nameStart] == '\t') ++nameStart;
        const size_t tab = findIn(text, nameStart, lineEnd, '\t');
        if (tab == lineEnd || tab == nameStart) return "damaged: a line holds no setting";
        lineStart = lineEnd + 1;
    }
    return nullptr;
}
