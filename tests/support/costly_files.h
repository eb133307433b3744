// Files whose counts, lengths and offsets claim far more than the file holds:
// every value spans (nearly) the whole file, directories overlap one table,
// heaps and property lists name one text thousands of times. Each builder
// takes its sizes, so tests make small ones and the benchmark the full ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/tiff_builder.h"

namespace fvtest {

// A big-endian TIFF of `fileBytes` whose table holds `entries` entries of an
// unknown tag, each an UNDEFINED value from offset `entries` to the end of
// the file. `directories` directories (at most 100) overlap that table, each
// starting 12 bytes after the last and chained by their next links: the
// count of each later one is the low half of the value offset before it.
// One directory is the plain "every value the whole file" shape. With
// `valueBytes` other than 0 each value is that long instead.
Bytes overlappingDirectoriesTiff(uint16_t entries, unsigned directories, size_t fileBytes, uint32_t valueBytes = 0);

// overlappingDirectoriesTiff whose every value lies outside the file: each
// entry claims a value running past the end (at most 5,000,000 bytes, the
// most the reader still looks at), so each 12-byte entry is listed as a
// skipped value with its warning. `fileBytes` stays under 4,900,000.
Bytes valuesOutsideTiff(uint16_t entries, unsigned directories, size_t fileBytes);

// A CRW whose root heap holds `entries` Artist (0x0810) entries, all over
// the same text of `textBytes` characters.
Bytes repeatedArtistCrw(unsigned entries, size_t textBytes);

// A CRW whose root heap holds `entries` ShotInfo (0x102A) entries (at most
// 65,535), all over the same value of `valueBytes` bytes, and a raw-data
// value of `paddingBytes` that makes the file that much larger.
Bytes repeatedShotInfoCrw(unsigned entries, size_t valueBytes, size_t paddingBytes = 0);

// A little-endian TIFF whose IFD0 holds Make, Model and `entries`
// ImageDescription entries of `valueBytes` characters each (all the same
// text), an Exif directory with DateTimeDigitized, and a next directory
// with the JPEG `preview` (JPEGInterchangeFormat and its length).
Bytes repeatedDescriptionTiff(unsigned entries, size_t valueBytes, const Bytes& preview);

// A little-endian TIFF of `fileBytes` (at least what it holds) whose IFD0
// and Exif directory each hold `entriesPerDirectory` texts of `textBytes`
// bytes (the closing NUL included), all naming one text (ImageDescription in
// IFD0, ImageUniqueID in the Exif directory), and a next directory with the
// JPEG `preview`.
Bytes repeatedTextsTiff(unsigned entriesPerDirectory, uint32_t textBytes, const Bytes& preview, size_t fileBytes);

// A little-endian TIFF of about `fileBytes` with `directories` chained
// directories, each holding StripOffsets (SHORT values), an XMP packet and a
// maker note, all three over the same region that fills nearly the whole
// file.
Bytes chainedWholeFileDirectoriesTiff(unsigned directories, size_t fileBytes);

// An X3F file whose property list has `properties` rows, all naming the same
// property (CAMMANUF, or `name`) and the same value of `valueChars`
// characters.
Bytes repeatedPropertyX3f(unsigned properties, size_t valueChars, const char* name = "CAMMANUF");

// A Canon maker note (directory at 0, either byte order) of `entries`
// OwnerName entries, each an ASCII value of `valueBytes` at `valueOffset`
// (relative to the TIFF header, where Canon values are read).
Bytes repeatedOwnerNameNote(uint16_t entries, uint32_t valueBytes, uint32_t valueOffset, bool bigEndian);

// A little-endian TIFF: Make Canon, an Exif directory with DateTimeDigitized
// and a maker note made by repeatedOwnerNameNote over a text of
// `valueBytes` characters placed in the file.
Bytes repeatedOwnerNameTiff(uint16_t entries, uint32_t valueBytes);

// Shapes whose every read is small but lies far from the last one, so a
// reader that takes a large window at each miss takes far more from the file
// than it asks for.

// A big-endian TIFF of `fileBytes` shaped as overlappingDirectoriesTiff
// (`directories` directories, at most 100, overlapping one table of
// `entries` entries) whose entries are DateTime texts of 20 bytes, each in
// another 64 KiB stretch of the file than the entry before it, and far from
// the table.
Bytes farValuesTiff(uint16_t entries, unsigned directories, size_t fileBytes);

// A CRW whose root heap holds `entries` TimeStamp (0x180E) entries whose
// values (16 bytes each) take turns among `places` copies lying `distance`
// bytes apart.
Bytes alternatingValuesCrw(uint16_t entries, unsigned places, size_t distance);

// A Panasonic RW2 taken at `taken` whose first directory names one embedded
// JPEG `names` times (tag 46); the JPEG opens with `segments` APP1 segments
// of 64 KiB before its picture, and the sensor data (RawDataOffset) follows
// it. `seed` varies the picture.
Bytes repeatedJpegRw2(const std::string& taken, uint16_t names, unsigned segments, uint32_t seed);

}  // namespace fvtest
