/*
 * Parses the picture list out of a TIFF block and moves the offsets it stores. Reading keeps a
 * copy of the block together with the position of each offset field, so shifting can patch the
 * copy in place, in the block's own byte order. Shifting therefore needs an index that a
 * successful read filled.
 */
#include "share/imagefile/jpeg_picture_index.h"

#include <cstring>

#include "share/imagefile/bytereader.h"

namespace {

constexpr uint8_t kSignature[4] = {'M', 'P', 'F', 0};
constexpr uint16_t kPictureListTag = 0xB002;
constexpr uint16_t kUndefined = 7;
constexpr uint32_t kPictureEntryLength = 16;

void store32(uint8_t* at, uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    // For 0x01020304 the big-endian shifts 24, 16, 8, 0 store 01 02 03 04; the little-endian ones
    // store 04 03 02 01.
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    at[i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace

bool isJpegPictureIndexSegment(const uint8_t* payload, size_t length) {
  return length >= sizeof kSignature && std::memcmp(payload, kSignature, sizeof kSignature) == 0;
}

std::string readJpegPictureIndex(const uint8_t* tiff, size_t length, JpegPictureIndex& index) {
  index = JpegPictureIndex{};
  ByteReader r(tiff, length);
  const uint8_t order0 = r.u8();
  const uint8_t order1 = r.u8();
  if (r.failed() || order0 != order1 || (order0 != 'I' && order0 != 'M')) return "no TIFF header";
  r.setBigEndian(order0 == 'M');
  if (r.u16() != 42) return "no TIFF header";
  const uint32_t directory = r.u32();
  if (!r.seek(directory)) return "its directory lies outside the segment";
  const uint16_t count = r.u16();
  bool listed = false;
  uint32_t listCount = 0;
  uint32_t listAt = 0;
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    const uint16_t tag = r.u16();
    const uint16_t type = r.u16();
    const uint32_t valueCount = r.u32();
    const uint32_t valueAt = r.u32();
    // The failure test comes first so that a half-read entry is never taken for the list.
    if (r.failed() || tag != kPictureListTag) continue;
    if (listed) return "it lists the pictures twice";
    if (type != kUndefined) return "its picture list has the wrong type";
    listed = true;
    listCount = valueCount;
    listAt = valueAt;
  }
  if (r.failed()) return "its directory runs past the segment";
  index.bigEndian = r.bigEndian();
  // Copied before the list is looked at, so a block without a list still comes back whole, with no
  // pictures.
  index.tiff.assign(tiff, tiff + length);
  if (!listed) return "";
  if (listCount % kPictureEntryLength != 0) return "its picture list is not made of whole entries";
  // A list of one entry or more never fits the four bytes of the tag itself.
  ByteReader list = r.sub(listAt, listCount);
  for (uint32_t at = 0; at < listCount && list.ok(); at += kPictureEntryLength) {
    list.u32();  // attributes
    const uint32_t size = list.u32();
    const uint32_t offset = list.u32();
    list.u32();  // the dependent pictures
    // The offset field follows two 4-byte fields: with the list at 50, the second entry (`at` 16)
    // has its offset stored at 74.
    index.pictures.push_back({listAt + at + 8, offset, size});
  }
  if (r.failed() || list.failed()) {
    // The last entry pushed may hold values from failed reads, so the whole index is dropped.
    index = JpegPictureIndex{};
    return "its picture list lies outside the segment";
  }
  return "";
}

std::string shiftJpegPictureOffsets(JpegPictureIndex& index, int64_t delta) {
  // Checks every offset before the second loop changes one, so a refusal leaves the index
  // untouched. An offset of 1000 moved by -1000 is refused, since 0 marks a picture that is never
  // shifted.
  for (const JpegPictureIndex::Picture& p : index.pictures) {
    const int64_t moved = static_cast<int64_t>(p.offset) + delta;
    if (p.offset != 0 && (moved < 1 || moved > static_cast<int64_t>(UINT32_MAX))) {
      return "a picture's offset would leave 32 bits";
    }
  }
  for (JpegPictureIndex::Picture& p : index.pictures) {
    if (p.offset == 0) continue;
    p.offset = static_cast<uint32_t>(static_cast<int64_t>(p.offset) + delta);
    store32(index.tiff.data() + p.fieldAt, p.offset, index.bigEndian);
  }
  return "";
}
