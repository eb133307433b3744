/*
 * Walks the JPEG's segments up to the first scan and reads the picture table from the directory
 * inside the matching APP2 segment. A malformed or truncated segment ends the walk, and whatever
 * was gathered so far is returned.
 */
#include "tests/support/picture_list.h"

#include <algorithm>

#include "share/imagefile/bytereader.h"

namespace fvtest {

PictureList pictureListOf(const std::vector<uint8_t> &jpeg) {
    PictureList out;
    // The segments before the first scan, each with its marker and length.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // ends at 20.
        const std::size_t end = at + 2 + ((static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3]);
        if (end > jpeg.size())
            break;
        const uint8_t *s = jpeg.data() + at;
        // Four bytes are compared, so the literal's closing NUL must match too.
        if (s[1] == 0xE2 && end - at >= 8 && std::equal(s + 4, s + 8, "MPF")) {
            out.found = true;
            out.tiffAt = at + 8;
            ByteReader r(s + 8, end - at - 8, s[8] == 'M');
            r.seek(r.u32At(4));
            const uint16_t count = r.u16();
            for (uint16_t i = 0; i < count && r.ok(); ++i) {
                const uint16_t tag = r.u16();
                r.skip(2);
                const uint32_t length = r.u32();
                const uint32_t listAt = r.u32();
                if (tag != 0xB002)
                    continue;
                ByteReader list = r.sub(listAt, length);
                // Records take 16 bytes, so a length of 32 yields two pictures.
                for (uint32_t e = 0; e + 16 <= length && list.ok(); e += 16) {
                    list.skip(4);
                    out.sizes.push_back(list.u32());
                    out.offsets.push_back(list.u32());
                    list.skip(4);
                }
            }
        }
        at = end;
    }
    return out;
}

} // namespace fvtest
