#pragma once

// Tag names of the maker-note directories, one table per make (internal to
// the maker-note reader).

#include <cstdint>

struct MakerTag {
    uint16_t tag;
    const char *name;
};

struct MakerTagTable {
    const MakerTag *rows;
    unsigned count;
    const char *nameOf(uint16_t tag) const {
        for (unsigned i = 0; i < count; ++i)
            if (rows[i].tag == tag)
                return rows[i].name;
        return nullptr;
    }
};

extern const MakerTagTable kCanonTags, kOlympusTags, kFujifilmTags, kNikonTags, kNikonV1Tags, kCasioTags,
    kCasioQvcTags, kMinoltaTags, kSanyoTags, kAsahiTags, kLeicaTags, kPanasonicTags, kSigmaTags;
