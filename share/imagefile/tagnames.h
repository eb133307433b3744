#pragma once

// Names of the tags the structure listing shows, and the list of collectable
// Exif field names (which is also the list of valid {@exif.<Field>} macros).
//
// Each table is an array of rows ended by a row whose text is null. Tags are
// unique within a table; the build refuses a table that repeats one.

#include <cstdint>

struct TagDef {
    uint32_t tag;
    const char *text;
};

extern const TagDef tag_def[];      // TIFF, Exif, DNG and related tags
extern const TagDef tag_def_GPS[];  // tags of a GPS directory
extern const TagDef tag_def_CRW[];  // block tags of Canon CRW files
extern const TagDef tag_def_EXIF[]; // the collectable fields

// Room for the name of a tag that has no row ("[Tag 4294967295]" at most).
// Each directory keeps its own, so two readers never share a look-up text.
struct TagNameBuf {
    char text[25] = {};
};

// Name of a TIFF/Exif tag for the listing. A tag without a row is
// "[Tag %d]" written into `buf` when `asNumber`, else "[Unknown tag]".
// The result is a constant text or `buf.text`; it stays valid until `buf`
// is used again.
const char *tagDefinition(uint32_t tag, bool asNumber, TagNameBuf &buf);

// Name of a tag in a GPS directory; a tag without a row is "[Tag %d]".
const char *tagDefinitionGPS(uint32_t tag, TagNameBuf &buf);

// Name of a CRW block tag; unknown tags as for tagDefinition.
const char *tagDefinitionCRW(uint32_t tag, bool asNumber, TagNameBuf &buf);

// The collectable name of a tag, or nullptr when the tag is not collected.
const char *tagDefinitionEXIF(uint32_t tag);

// True when `name` is a collectable field name, compared without regard to
// case ("fnumber" is FNumber; "FNumber " is not).
bool isCollectableFieldName(const char *name);
