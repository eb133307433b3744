// The picture index of a multi-picture JPEG: an APP2 segment "MPF\0" holding
// a TIFF structure whose first directory lists every picture of the file
// (tag 0xB002, 16 bytes a picture). A picture's offset counts from the first
// byte of that TIFF header; the first picture's offset is 0. A rewrite that
// moves bytes after the segment must move the offsets with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct JpegPictureIndex {
  struct Picture {
    uint32_t fieldAt;  // where its offset is stored in `tiff`
    uint32_t offset;
    uint32_t size;
  };
  std::vector<uint8_t> tiff;  // the TIFF block as the segment holds it
  bool bigEndian = false;
  std::vector<Picture> pictures;
};

// True when an APP2 payload of `length` bytes starts with the index signature.
bool isJpegPictureIndexSegment(const uint8_t* payload, size_t length);

// Reads the index from the TIFF block that follows the signature. Returns ""
// on success, or why the index cannot be read whole; a block without a
// picture list is an index of no pictures.
std::string readJpegPictureIndex(const uint8_t* tiff, size_t length, JpegPictureIndex& index);

// Adds `delta` to every non-zero picture offset, in `pictures` and in the
// stored block. Returns "" on success, or why not (an offset would fall below
// 1 or past 32 bits), leaving the index as it was.
std::string shiftJpegPictureOffsets(JpegPictureIndex& index, int64_t delta);
