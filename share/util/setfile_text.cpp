/*
 * Splits a set file's text into lines and appends each usable value to the PROP of its name.
 * PropReadText builds the name index once from the set and keeps it in step as new names arrive;
 * it passes over unusable lines without a report. setFileDamage walks the same line layout without
 * a set and gives a verdict on the whole text.
 */
#include "share/util/setfile_text.h"

#include "share/util/propname_index.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

using propname::foldName;
using propname::untilNul;

// Gives `to` when the byte is absent or the range is empty, so callers compare the result with
// their own bound.
size_t findIn(std::string_view text, size_t from, size_t to, char wanted) {
    const void *found = std::memchr(text.data() + from, wanted, to - from);
    return found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - text.data()) : to;
}

}  // namespace

void PropReadText(PROPSET *set, std::string_view text, SetFileReadWork *workOut) {
    SetFileReadWork scratch;
    SetFileReadWork &work = workOut != nullptr ? *workOut : scratch;
    if (set == nullptr) return;

    propname::NameIndex index = propname::indexProps(*set, &work.nameComparisons);
    std::string key;

    const size_t size = text.size();
    size_t lineStart = 0;
    while (lineStart < size) {
        const size_t lineEnd = findIn(text, lineStart, size, '\n');
        // The line feed counts too, except after a last line that has none; there `next` becomes
        // size + 1 and ends the loop.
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
        // One look-up serves both cases: a known name yields its PROP, a new one a null slot that
        // must be filled before the value is stored.
        auto [entry, added] = index.try_emplace(key, nullptr);
        if (added) {
            auto created = std::make_unique<PROP>();
            created->propname = name;
            entry->second = created.get();
            // Moving the pointer leaves the PROP where it is, so the address in the index stays
            // good as `props` grows.
            set->props.push_back(std::move(created));
        }
        auto value = std::make_unique<PROPVAL>();
        value->type = PROPVAL::TYPE_STRING;
        // Later TABs belong to the value: "a TAB b TAB c" gives "b TAB c", and "a TAB" gives an
        // empty value.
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
        // The text is known to end with a line feed, so one is found for each line.
        const size_t lineEnd = findIn(text, lineStart, text.size(), '\n');
        size_t nameStart = lineStart;
        while (nameStart < lineEnd && text[nameStart] == '\t') ++nameStart;
        const size_t tab = findIn(text, nameStart, lineEnd, '\t');
        if (tab == lineEnd || tab == nameStart) return "damaged: a line holds no setting";
        lineStart = lineEnd + 1;
    }
    return nullptr;
}
