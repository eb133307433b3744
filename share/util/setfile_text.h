// Reading the text of a set file into a property set.
//
// A set file holds one "name TAB value" line per value. Each line's value is
// appended to the property of its name (names compared without regard to
// case), so a name that repeats gathers its values in file order, and a name
// met for the first time becomes a new property after those already there.
//
// A settings file is read at start-up and whenever a preset is chosen, and a
// damaged or hand-edited one may hold anything; reading it costs work in
// proportion to its size whatever its lines hold.
#pragma once

#include "share/util/proper.h"

#include <cstdint>
#include <string_view>

// What reading one text cost, for tests that bound it by the text's size.
struct SetFileReadWork {
    uint64_t bytesExamined = 0;    // bytes looked at while splitting the lines
    uint64_t nameComparisons = 0;  // property names compared with a line's name
};

// Reads every line of `text` into `set`. Leading TABs of a line are skipped;
// the name runs to the line's first TAB and ends early at a NUL, the value is
// the rest of the line with each CR made a blank. A line without a TAB or
// without a name is passed over (the writer never makes one). Each value read
// marks the set dirty.
void PropReadText(PROPSET *set, std::string_view text, SetFileReadWork *work = nullptr);

// Why a set file's text is not one the writer made whole, or null when it is.
// Every line the writer makes ends with a line feed and holds a name, a TAB
// and a value, with no NUL: a text cut short, binary bytes or a line without
// its TAB is damaged. PropReadText still reads the lines that can be read.
const char *setFileDamage(std::string_view text);
