// Strip sizes come from numbers in the file; any of them can be as large as
// its type allows.
#include "share/imagefile/TV_TIFF.h"

#include "tests/support/jpeg_builder.h"
#include "tests/support/tiff_builder.h"

#include <gtest/gtest.h>

namespace {

TEST(StripSizes, HugeGeometryGivesNoStrip) {
    // The second row has ordinary samples, yet one row of pixels takes 0x7FFFFFFF * 3 = 6442450941
    // bytes, already more than 32 bits hold.
    struct Case {
        uint32_t width, length, rowsPerStrip;
        uint16_t samples, bits;
    } cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFE, 0xFFFF, 0xFFFF},
        {0x7FFFFFFF, 2, 0x7FFFFFFE, 3, 8},
        {16, 0x7FFFFFFF, 0x7FFFFFFE, 0xFFFF, 0xFFFF},
    };
    fvtest::TempFolder dir;
    for (const Case &c : cases) {
        fvtest::TiffBuilder tiff(false);
        // Two strip offsets are given but no strip byte counts (tag 279), so the sizes have to be
        // worked out from the geometry.
        tiff.ifd0().longValue(256, c.width).longValue(257, c.length).shorts(258, {c.bits}).shortValue(259, 1)
            .longs(273, {8, 16}).shortValue(277, c.samples).longValue(278, c.rowsPerStrip);
        std::string path = dir.file("huge.tif");
        ASSERT_TRUE(fvtest::writeBytes(path, tiff.build()));
        TV_TIFF reader;
        ASSERT_TRUE(reader.open(path.c_str(), true, false, false, false, false)) << reader.errmsg;
        TV_IFD *first = reader.header->firstIFD.get();
        ASSERT_NE(first, nullptr);
        // Zero means that no strip is given. Both strips are asked for because the last one may
        // hold fewer rows: in the first and third cases, just one.
        EXPECT_EQ(first->getStrip(0, nullptr), 0u) << c.width << "x" << c.length;
        EXPECT_EQ(first->getStrip(1, nullptr), 0u) << c.width << "x" << c.length;
    }
}

} // namespace
