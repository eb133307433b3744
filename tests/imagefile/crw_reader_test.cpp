// The Canon CRW heap reader: the listing of a heap tree, the collected
// fields, and the heaps a hostile file can hold.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "share/imagefile/TV_IFD_CRW.h"
#include "tests/support/crw_builder.h"
#include "tests/support/reader_probe.h"

namespace {

using fvtest::buildCrw;
using fvtest::Bytes;
using fvtest::CrwHeap;
using fvtest::ReaderProbe;

using Fields = fvtest::NamedFields;

Fields fieldsOf(TV_TIFF& reader) { return fvtest::namedFieldsOf(reader); }

// Two zero-terminated strings back to back, 20 bytes for "Canon" and "Canon EOS D60"; the reader
// splits them into Make and Model.
Bytes makeModel(const std::string& make, const std::string& model) {
    Bytes b(make.begin(), make.end());
    b.push_back(0);
    b.insert(b.end(), model.begin(), model.end());
    b.push_back(0);
    return b;
}

// A camera's heap tree in the usual shape: image properties with the
// camera object and the Exif information nested inside.
Bytes cameraCrw() {
    // The order in which entries are added fixes both the order of the listing and the offsets in
    // it, so a change here moves the expected text below.
    CrwHeap cameraObject;
    cameraObject.value(0x080A, makeModel("Canon", "Canon EOS D60")).text(0x0810, "Ann Owner");
    CrwHeap exifInformation;
    // 65535 is -1 as a signed 16-bit value, which is how MeasuredEV is listed. In 0x180E the first
    // number is the seconds since 1970 for 2008-01-02 10:11:12 UTC, and 0xFFFFFF88 is -120 when
    // signed.
    exifInformation.shorts(0x102A, {60, 0, 160, 65535, 3, 4})
        .shorts(0x1029, {0, 50, 1, 2})
        .shorts(0x101C, {200})
        .shorts(0x10AE, {5200})
        .longs(0x180E, {1199268672, 0xFFFFFF88u, 0x80000000u})
        .value(0x1030, Bytes(12, 0));
    CrwHeap imageProps;
    imageProps.text(0x0805, "EOS D60 raw")
        .heap(0x2807, cameraObject)
        .longs(0x1810, {3072, 2048, 1, 90, 8, 12, 0, 99})
        .heap(0x300B, exifInformation);
    CrwHeap root;
    // The bytes 0x39, 0x30 are 0x3039 with the low byte first, listed as file number 12345. That
    // value sits in the entry itself and takes no room in the value area. Heap 0x3005 has no name
    // in the listing and appears as tag 12293.
    root.heap(0x300A, imageProps).inEntry(0x1817, {0x39, 0x30, 0, 0}).heap(0x3005, CrwHeap().shorts(0x1010, {1}));
    return buildCrw(root);
}

TEST(CrwReader, ListsTheHeapTreeAndCollectsCameraFields) {
    ReaderProbe probe(cameraCrw());
    ASSERT_TRUE(probe.open({.collect = true}, "a.crw")) << probe.reader().errmsg;
    // A heap holds its values first and its directory last, and the listed offset is where the
    // heap begins. The root and its first value, ImageProps, therefore both show 26. The
    // description takes 12 bytes with its zero, so CameraObject starts at 38; that heap's 56 bytes
    // and the 32 of ImageInfo lead to 126.
    EXPECT_EQ("a.crw\n"
              "\nFirst Directory Block at offset 26 (3 entries)\n"
              "\nImageProps Directory Block at offset 26 (4 entries)\n"
              "\t\tCanonFileDescription: EOS D60 raw\n"
              "\nCameraObject Directory Block at offset 38 (2 entries)\n"
              "\t\tCanonRawMakeModel: Canon - Canon EOS D60\n"
              "\t\tOwnerName: Ann Owner\n"
              "\t\tImageInfo (size=32):\n"
              "\t\t\tImageWidth: 3072\n\t\t\tImageHeight : 2048\n\t\t\tPixelAspectRatio: 1\n\t\t\tRotation: 90\n"
              "\t\t\tComponentBitDepth: 8\n\t\t\tColorBitDepth: 12\n\t\t\tColorBW: 0\n\t\t\t?: 99\n"
              "\nExifInformation Directory Block at offset 126 (6 entries)\n"
              "\t\tCanonShotInfo (size=12):\n"
              "\t\t\tSize: 60\n\t\t\tAutoISO: 0\n\t\t\tBaseISO: 160\n\t\t\tMeasuredEV: -1\n"
              "\t\t\tTargetAperture: 3\n\t\t\tTargetExposureTime: 4\n"
              "\t\tFocalLength: 0 50mm 1 2\n"
              "\t\tBaseISO: 200\n"
              "\t\tColorTemperature: 5200\n"
              "\t\tTimeStamp:\n\t\t\tDateTimeOriginal: 2008:01:02 10:11:12\n\t\t\tTimeZoneCode: -120\n"
              "\t\t\tTimeZoneInfo: 2147483648\n"
              "\t\tWhiteSample (size=12):\n"
              "\t\tFileNumber: 12345\n"
              "\n[Tag 12293] Directory Block at offset 286 (1 entries)\n"
              "\t\tShutterReleaseMethod: 1\n",
              probe.listing());
    // Only some listed values are collected. The ISO speed is the 200 of the separate entry, not
    // the 160 in the shot information, and the focal length is the second of its four numbers.
    const Fields expected = {{"Make", "Canon"},           {"Model", "Canon EOS D60"},
                             {"Artist", "Ann Owner"},     {"FocalLength", "50"},
                             {"ISOSpeedRatings", "200"},  {"DateTimeOriginal", "2008:01:02 10:11:12"}};
    EXPECT_EQ(expected, fieldsOf(probe.reader()));
}

TEST(CrwReader, CameraListsNameEveryValueAndMarkTheUnknownOnes) {
    std::vector<uint16_t> shot(31);
    // Each value equals its index, so a listed number shows which position the name was matched
    // to.
    for (uint16_t i = 0; i < shot.size(); ++i) shot[i] = i;
    CrwHeap root;
    root.shorts(0x102A, shot).shorts(0x1031, {18, 3096});
    ReaderProbe probe(buildCrw(root));
    ASSERT_TRUE(probe.open({}, "a.crw")) << probe.reader().errmsg;
    const std::string& l = probe.listing();
    EXPECT_NE(std::string::npos, l.find("\t\tCanonShotInfo (size=62):\n\t\t\tSize: 0\n\t\t\tAutoISO: 1\n"));
    // Index 30 has no name and is listed as "?". SensorInfo must follow at once, so nothing is
    // read beyond the 31 values.
    EXPECT_NE(std::string::npos, l.find("\t\t\tNDFilter: 28\n\t\t\tSelf-timer2: 29\n\t\t\t?: 30\n\t\tSensorInfo"));
    EXPECT_NE(std::string::npos, l.find("\t\tSensorInfo (size=4):\n\t\t\tSize: 18\n\t\t\tSensorWidth: 3096\n"));
}

// The length of the root heap of a file built from `root`.
uint32_t rootLength(const CrwHeap& root) { return static_cast<uint32_t>(root.build().size()); }

TEST(CrwReader, DamagedHeapsFailWithTheirReason) {
    CrwHeap inner;
    inner.rawEntry(0x0805, 64, 0);  // 64 bytes from a block of 16
    CrwHeap outsideBlock;
    // The 100 bytes added after the inner heap keep its 64-byte value within the file. The
    // file-size check therefore passes, and only the check against the enclosing block can refuse
    // it.
    outsideBlock.heap(0x300A, inner).value(0x0001, Bytes(100, 0));
    // Each file breaks one rule and must give its own message. The top two bits of a tag say where
    // the data lies: 0x8805 and 0xC805 are 0x0805 with those bits set to 10 and 11, neither of
    // which is accepted. The offset 0xFFFFFFF8 plus 16 would wrap to 8 in 32 bits.
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    } cases[] = {
        {"location bits 10", buildCrw(CrwHeap().rawEntry(0x8805, 4, 0)), "Read error - invalid DataLocation value"},
        {"location bits 11", buildCrw(CrwHeap().rawEntry(0xC805, 4, 0)), "Read error - invalid DataLocation value"},
        {"value past the end of the file", buildCrw(CrwHeap().rawEntry(0x0805, 16, 1000)),
         "Read error - file may be short (reading value)"},
        {"value of 4 GiB", buildCrw(CrwHeap().rawEntry(0x1030, 0xFFFFFFF0u, 0)),
         "Read error - file may be short (reading value)"},
        {"offset that wraps round", buildCrw(CrwHeap().rawEntry(0x0805, 16, 0xFFFFFFF8u)),
         "Read error - file may be short (reading value)"},
        {"value outside its heap but inside the file", buildCrw(outsideBlock),
         "Bad heap - value lies outside its block"},
        {"sub-heap past the end of the file", buildCrw(CrwHeap().rawEntry(0x300A, 64, 0)),
         "Read error - file may be short (reading DirStart)"},
        {"directory offset past the end", [] {
             Bytes b = buildCrw(CrwHeap().shorts(0x1010, {1}));
             // The last four bytes of a heap give the offset of its directory, low byte first.
             // 0xF0 makes it 240, well past the end of this small file.
             b[b.size() - 4] = 0xF0;
             return b;
         }(),
         "Read error - file may be short (reading num_entries)"},
        {"more entries than the block holds", [] {
             Bytes b = buildCrw(CrwHeap().shorts(0x1010, {1}));
             // The one short value takes the first two bytes of the root heap, so its directory,
             // which opens with the entry count, starts at offset 2.
             b[fvtest::kCrwRootOffset + 2] = 0x40;  // entry count 64
             return b;
         }(),
         "Read error - file may be short (reading directory entry)"},
        {"file ends inside the header", Bytes{'I', 'I', 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P'},
         "Read error - file may be short (reading DirStart)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderProbe probe(c.file);
        EXPECT_FALSE(probe.open({.collect = true}, "a.crw"));
        EXPECT_STREQ(c.error, probe.reader().errmsg);
    }
}

TEST(CrwReader, HeapsThatLeadBackOrNestTooDeeplyAreNotFollowed) {
    // A sub-heap naming its own block: offset 0 and the whole length.
    CrwHeap probeShape;
    // Built only to measure it. An entry has the same size whatever length it holds, so the real
    // loop below comes out equally long.
    probeShape.shorts(0x1010, {7}).rawEntry(0x300A, 0, 0);
    CrwHeap loop;
    loop.shorts(0x1010, {7}).rawEntry(0x300A, rootLength(probeShape), 0);
    ReaderProbe looped(buildCrw(loop));
    // A sub-heap that is not followed is no error: the file still opens, with a note in the
    // listing.
    EXPECT_TRUE(looped.open({}, "a.crw")) << looped.reader().errmsg;
    // Only the root itself is listed; the entry that leads back to it adds no second block.
    EXPECT_EQ(1u, looped.countInListing("Directory Block"));
    EXPECT_EQ(1u, looped.countInListing("ImageProps heap block at offset 26 lies outside its enclosing block; not followed"));

    CrwHeap deep;
    deep.shorts(0x1010, {0});
    // Builds from the inside out, each pass wrapping the heap so far in a new one. The result is
    // nested three levels deeper than the limit allows.
    for (int level = 1; level <= TV_IFD_CRW::kMaxHeapDepth + 3; ++level) {
        CrwHeap outer;
        outer.shorts(0x1010, {static_cast<uint16_t>(level)}).heap(0x300A, deep);
        deep = outer;
    }
    ReaderProbe nested(buildCrw(deep));
    EXPECT_TRUE(nested.open({}, "a.crw")) << nested.reader().errmsg;
    // The root counts as depth 0, hence one block more than the limit. Each heap has a single
    // sub-heap, so the refusal is noted just once.
    EXPECT_EQ(static_cast<size_t>(TV_IFD_CRW::kMaxHeapDepth) + 1, nested.countInListing("Directory Block"));
    EXPECT_EQ(1u, nested.countInListing("is nested too deeply; not followed"));
}

TEST(CrwReader, RepeatedSubHeapsCannotMultiplyTheWork) {
    // Every entry of the root names the same middle heap, and every entry of
    // that one the same inner heap: 40 x 40 blocks unless the walk is bounded.
    CrwHeap innermost;
    innermost.shorts(0x1010, {1});
    const uint32_t innerSize = static_cast<uint32_t>(innermost.build().size());
    CrwHeap middle;
    middle.heap(0x300A, innermost);
    // Offset 0 is where the one real inner heap was placed, as the first value. With the 39 raw
    // entries, 40 entries name the same 18 bytes.
    for (int i = 0; i < 39; ++i) middle.rawEntry(0x300A, innerSize, 0);
    const uint32_t middleSize = static_cast<uint32_t>(middle.build().size());
    CrwHeap root;
    root.heap(0x300B, middle);
    // The same again one level up. Followed in full this would be 1 + 40 + 1600 = 1641 blocks.
    for (int i = 0; i < 39; ++i) root.rawEntry(0x300B, middleSize, 0);
    ReaderProbe probe(buildCrw(root));
    EXPECT_TRUE(probe.open({}, "a.crw")) << probe.reader().errmsg;
    // The limit counts blocks over the whole walk, root included, not per heap; the entries beyond
    // it are noted and passed over.
    EXPECT_EQ(static_cast<size_t>(TV_IFD_CRW::kMaxHeapBlocks), probe.countInListing("Directory Block"));
    EXPECT_LT(0u, probe.countInListing("is one heap block too many; not followed"));
}

TEST(CrwReader, ReadingOnlyTheFirstDirectoryIsRefused) {
    ReaderProbe probe(cameraCrw());
    // The file is sound, so the failure comes from the option alone. The message is both kept in
    // errmsg and written to the listing.
    EXPECT_FALSE(probe.open({.all = false}, "a.crw"));
    EXPECT_STREQ("TV_IFD_CRW::read not supported", probe.reader().errmsg);
    EXPECT_EQ("a.crw\nTV_IFD_CRW::read not supported\n", probe.listing());
}

}  // namespace
