/*
 * Checks the bounded byte reader: values in both byte orders, the error state after a read past
 * the end, the range test and views into part of a buffer. Readers are built over small arrays
 * whose bytes make each expected value easy to work out. A failed read gives zero and marks the
 * reader, and the mark stays, so callers can read several values and ask once at the end.
 */
#include "share/imagefile/bytereader.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteReader, ReadsEitherByteOrder) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    struct Case {
        bool big;
        uint16_t u16;
        uint32_t u32;
        uint64_t u64;
    } cases[] = {
        {true, 0x1234, 0x12345678u, 0x123456789ABCDEF0ull},
        {false, 0x3412, 0x78563412u, 0xF0DEBC9A78563412ull},
    };
    for (const Case& c : cases) {
        ByteReader r(bytes, sizeof bytes, c.big);
        EXPECT_EQ(c.u16, r.u16At(0));
        EXPECT_EQ(c.u32, r.u32At(0));
        // The two reads at offset 0 did not move the position, so this one still starts at the
        // first byte and takes all eight.
        EXPECT_EQ(c.u64, r.u64());
        EXPECT_TRUE(r.ok());
    }
}

TEST(ByteReader, SignedAndFloatingValues) {
    const uint8_t minusOne[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The reads below use up exactly these four bytes: two, then one, then one.
    ByteReader r(minusOne, 4, true);
    EXPECT_EQ(-1, r.s16());
    EXPECT_EQ(-1, r.s8());
    EXPECT_EQ(-1, r.s8());
    // 0x3F800000 is 1.0 as an IEEE single.
    const uint8_t one[] = {0x3F, 0x80, 0x00, 0x00};
    ByteReader f(one, 4, true);
    EXPECT_FLOAT_EQ(1.0f, f.f32());
}

TEST(ByteReader, PastTheEndGivesZeroAndAStickyError) {
    const uint8_t bytes[] = {1, 2, 3};
    ByteReader r(bytes, sizeof bytes);
    // Without a byte order argument the low byte comes first, so 1, 2 reads as 0x0201.
    EXPECT_EQ(0x0201, r.u16());
    EXPECT_EQ(0u, r.u32());  // only one byte left
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(0u, r.u8());  // nothing more is read once the end was passed
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(0u, r.remaining());
}

TEST(ByteReader, RangesThatOverflowDoNotFit) {
    // An empty range may start right at the end (10 in 10) but not beyond it (11 in 10).
    // UINT64_MAX + 2 would wrap to 1 and seem to fit, so a plain sum is not enough.
    struct Case {
        uint64_t offset, length, size;
        bool fits;
    } cases[] = {
        {0, 0, 0, true},
        {0, 10, 10, true},
        {10, 0, 10, true},
        {11, 0, 10, false},
        {5, 6, 10, false},
        {UINT64_MAX, 2, 10, false},
        {2, UINT64_MAX, 10, false},
        {UINT64_MAX - 1, 4, UINT64_MAX, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fits, ByteReader::fits(c.offset, c.length, c.size))
            << c.offset << "+" << c.length << " in " << c.size;
    }
}

TEST(ByteReader, SubViewsStayInsideTheirParent) {
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
    ByteReader r(bytes, sizeof bytes, true);
    ByteReader inner = r.sub(4, 4);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(0x04050607u, inner.u32());
    EXPECT_EQ(0u, inner.u8());
    EXPECT_TRUE(inner.failed());

    // The request starts inside the parent but runs far past it; the parent and the new view are
    // both marked as failed.
    ByteReader bad = r.sub(12, 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_TRUE(r.failed());
    EXPECT_TRUE(bad.failed());
    EXPECT_EQ(0u, bad.size());

    ByteReader s(bytes, sizeof bytes);
    // One past the end position of 16 is refused, and the position stays where it was.
    EXPECT_FALSE(s.seek(17));
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(0u, s.position());
    // Filled with nines so that the zero found later must have been written by the failed read.
    uint8_t out[4] = {9, 9, 9, 9};
    ByteReader t(bytes, 2);
    EXPECT_FALSE(t.bytes(out, 4));
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(nullptr, t.view(3));
}

}  // namespace
