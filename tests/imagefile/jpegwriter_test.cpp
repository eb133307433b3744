/*
 * Checks the JPEG writer from both ends: fields go in as JpegExifField lists, and the bytes that
 * come out are parsed again by a small big-endian TIFF reader defined here. writeToMemory runs the
 * writer in a temporary folder and returns the file's bytes, readExif finds the Exif segment and
 * passes its directories to readDirectory, and tagsOf and find feed the assertions. The first
 * tests cover directory order, dropped fields and segment layout, the next ones failures and size
 * limits. The last two have libjpeg, ExifTool and, for a preview taken out of a raw, TV_TIFF read
 * the result.
 */
#include "share/imagefile/JPEGutil.h"

#include "share/imagefile/TV_TIFF.h"

#include "share/imagefile/bytereader.h"
#include "share/imagefile/jpegverify.h"
#include "share/util/childproc.h"
#include "tests/support/costly_files.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/tiff_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

using fvtest::Bytes;

// One directory entry with its value already fetched, whether it lay in the entry or in the data
// area. ReadDir keeps entries in file order and keeps repeated tags, which a map would lose and
// the tests need.
struct ReadEntry {
    uint16_t type = 0;
    uint32_t count = 0;
    // Raw bytes in the file's big-endian order, count times the element size long: a SHORT of 6 is
    // {0, 6}.
    Bytes value;
};
using ReadDir = std::vector<std::pair<uint16_t, ReadEntry>>;

// The Exif segment of a written file, read back independently of the writer.
struct WrittenExif {
    bool present = false;
    ReadDir ifd0, exif;
    // Stays 0 when IFD0 has no pointer entry (34665); 0 can't be a real directory position, as the
    // TIFF header lies there.
    uint32_t exifOffset = 0;
};

// Offsets count from the TIFF header, which is where `tiff` has to start. A directory is a 2-byte
// entry count, 12 bytes per entry, then the 4-byte offset of the next directory.
ReadDir readDirectory(ByteReader &tiff, uint32_t offset) {
    ReadDir dir;
    uint16_t count = tiff.u16At(offset);
    for (uint16_t i = 0; i < count; ++i) {
        // For a directory at 8, entry 0 is at 10 and entry 1 at 22. Within an entry the tag is at
        // +0, the type at +2, the count at +4 and the value or its offset at +8.
        uint64_t at = offset + 2 + 12u * i;
        ReadEntry e;
        uint16_t tag = tiff.u16At(at);
        e.type = tiff.u16At(at + 2);
        e.count = tiff.u32At(at + 4);
        // ASCII takes 1 byte, SHORT 2 and LONG 4; other types are measured as 8 bytes, which fits
        // RATIONAL (5) and SRATIONAL (10). A test that expects a further type in the output has to
        // add its size here.
        unsigned size = e.type == 2 ? 1 : e.type == 3 ? 2 : e.type == 4 ? 4 : 8;
        uint64_t total = uint64_t(size) * e.count;
        // Up to 4 bytes sit in the entry itself, anything longer at an offset: "abc" with its NUL
        // is 4 bytes and is read at +8, while "Canon" with its NUL is 6 and is followed through
        // the offset.
        uint64_t valueAt = total <= 4 ? at + 8 : tiff.u32At(at + 8);
        ByteReader v = tiff.sub(valueAt, total);
        e.value.resize(total);
        v.bytes(e.value.data(), total);
        dir.emplace_back(tag, e);
    }
    // Zero ends the chain of directories. It is expected after the Exif directory as well as after
    // IFD0, so the writer must not chain a thumbnail directory.
    EXPECT_EQ(tiff.u32At(offset + 2 + 12u * count), 0u) << "next-directory offset";
    return dir;
}

// Looks just at the segment right behind SOI: marker at 2, length at 4, signature at 6, TIFF
// header at 12. An Exif segment placed later counts as absent.
WrittenExif readExif(const Bytes &file) {
    WrittenExif out;
    // The size test comes first because the others index up to byte 11. memcmp is given the length
    // 6 since the signature ends in two NULs, where a string compare would stop early.
    if (file.size() < 12 || file[2] != 0xFF || file[3] != 0xE1 || std::memcmp(&file[6], "Exif\0\0", 6) != 0)
        return out;
    out.present = true;
    std::size_t length = (std::size_t(file[4]) << 8) | file[5];
    // The segment length counts its own 2 bytes and the 6 signature bytes but not the marker, so a
    // length of 100 leaves 92 bytes of TIFF. Limiting the reader to those makes an offset into the
    // preview data count as out of range.
    ByteReader tiff(file.data() + 12, length - 8, true);
    EXPECT_EQ(tiff.u16At(0), ('M' << 8) | 'M');
    EXPECT_EQ(tiff.u16At(2), 42);
    out.ifd0 = readDirectory(tiff, tiff.u32At(4));
    // The pointer is a LONG, so its value holds the 4 bytes read here. The Exif directory can be
    // read only after this loop has found it.
    for (auto &[tag, e] : out.ifd0)
        if (tag == 34665)
            out.exifOffset = ByteReader(e.value.data(), 4, true).u32();
    if (out.exifOffset != 0)
        out.exif = readDirectory(tiff, out.exifOffset);
    // Asked last, so that it covers the reads of both directories.
    EXPECT_TRUE(tiff.ok()) << "every offset lies inside the segment";
    return out;
}

// Keeps file order and repeats, so comparing the result with a list checks in one step which tags
// are there, that no others are, and how they are sorted.
std::vector<uint16_t> tagsOf(const ReadDir &dir) {
    std::vector<uint16_t> tags;
    for (auto &[tag, e] : dir)
        tags.push_back(tag);
    return tags;
}

// Returns the first entry with the tag, or null when there is none. The pointer leads into `dir`,
// so the directory must outlive it.
const ReadEntry *find(const ReadDir &dir, uint16_t tag) {
    for (auto &[t, e] : dir)
        if (t == tag)
            return &e;
    return nullptr;
}

// `at` is a byte position. In a rational's value the numerator is at 0 and the denominator at 4.
uint32_t be32(const Bytes &b, std::size_t at) { return ByteReader(b.data(), b.size(), true).u32At(at); }
uint16_t be16(const Bytes &b, std::size_t at) { return ByteReader(b.data(), b.size(), true).u16At(at); }

// The members of a field are tag, TIFF type, number, size in bytes, directory (1 for IFD0, 2 for
// Exif) and text. The size includes the closing NUL, so "Canon" gives 6.
JpegExifField ascii(int tag, const std::string &text, int loc = 1) {
    return {tag, 2, 0, static_cast<int>(text.size() + 1), loc, text};
}
JpegExifField shortValue(int tag, int v, int loc = 1) { return {tag, 3, v, 2, loc, std::to_string(v)}; }
JpegExifField longValue(int tag, int v, int loc = 1) { return {tag, 4, v, 4, loc, std::to_string(v)}; }
// One rational is 8 bytes. The written fraction comes from the text, not from the 100: "1/250"
// reads back as 1 and 250. The directory defaults to Exif here, unlike in the helpers above.
JpegExifField rational(int tag, const std::string &text, int loc = 2) { return {tag, 5, 100, 8, loc, text}; }

// Each call uses a new folder because the writer refuses a path that already exists. If no file
// was produced, the stream reads nothing and the result is empty, so a test that expects failure
// should look at `ok` and `msgOut`.
Bytes writeToMemory(const std::vector<JpegExifField> &fields, const Bytes &preview, const char *xmpPath,
                    bool *ok = nullptr, const char **msgOut = nullptr) {
    fvtest::TempFolder dir;
    std::string path = dir.file("out.jpg");
    const char *msg = nullptr;
    bool written = writeJPEGFile(path.c_str(), preview.data(), preview.size(), fields, msg, xmpPath);
    if (ok != nullptr)
        *ok = written;
    // Just the pointer is passed on, so callers depend on the message text outliving this call.
    if (msgOut != nullptr)
        *msgOut = msg;
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A JPEG stream without its SOI: a DQT marker whose length of 2 means no content, then EOI. It is
// enough for comparing bytes but holds no image to decode.
const Bytes kPreviewBody = {0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xD9};

// The fields with directory 2 must move to the Exif directory, and the pointer to it must take its
// sorted place in IFD0, here at the end because 34665 is above 274.
TEST(JpegWriter, ExifPointerFollowsTheLowerTagsOfIfd0) {
    std::vector<JpegExifField> fields = {ascii(271, "Canon"), ascii(272, "Canon EOS 5D"), shortValue(274, 6),
                                         rational(33434, "1/250"), rational(33437, "8"),
                                         ascii(36867, "2008:05:01 10:00:00", 2)};
    Bytes file = writeToMemory(fields, kPreviewBody, nullptr);
    WrittenExif exif = readExif(file);
    ASSERT_TRUE(exif.present);
    EXPECT_EQ(tagsOf(exif.ifd0), (std::vector<uint16_t>{271, 272, 274, 34665}));
    EXPECT_EQ(tagsOf(exif.exif), (std::vector<uint16_t>{33434, 33437, 36867}));
    EXPECT_EQ(find(exif.ifd0, 274)->value, (Bytes{0, 6}));
    const ReadEntry *exposure = find(exif.exif, 33434);
    EXPECT_EQ(be32(exposure->value, 0), 1u);
    EXPECT_EQ(be32(exposure->value, 4), 250u);
    const ReadEntry *fnumber = find(exif.exif, 33437);
    // A text without a slash is a whole number, so "8" becomes 8/1.
    EXPECT_EQ(be32(fnumber->value, 0), 8u);
    EXPECT_EQ(be32(fnumber->value, 4), 1u);
    // The model text is longer than 4 bytes: it lies in the data area, and its
    // odd length (13) is followed by a zero byte.
    EXPECT_EQ(std::string(find(exif.ifd0, 272)->value.begin(), find(exif.ifd0, 272)->value.end()),
              std::string("Canon EOS 5D\0", 13));
    EXPECT_EQ(std::string(find(exif.ifd0, 271)->value.begin(), find(exif.ifd0, 271)->value.end()),
              std::string("Canon\0", 6));
}

TEST(JpegWriter, EntriesAreWrittenInTagOrder) {
    // A source whose tags are out of order still gives a valid directory.
    std::vector<JpegExifField> fields = {ascii(306, "2008:05:01 10:00:00"), ascii(271, "Make"),
                                         rational(33437, "4"), rational(33434, "1/4")};
    WrittenExif exif = readExif(writeToMemory(fields, kPreviewBody, nullptr));
    EXPECT_EQ(tagsOf(exif.ifd0), (std::vector<uint16_t>{271, 306, 34665}));
    EXPECT_EQ(tagsOf(exif.exif), (std::vector<uint16_t>{33434, 33437}));
    // The denominator shows that the values moved along with their tags: 33434 is 1/4, whereas
    // 33437 is 4/1 and would give 1 here.
    EXPECT_EQ(be32(find(exif.exif, 33434)->value, 4), 4u);
}

// The pointer has to be sorted in among the other entries; appending it after the copied fields
// would put 34665 behind 50735 and break the ascending order TIFF requires.
TEST(JpegWriter, HighIfd0TagFollowsThePointer) {
    std::vector<JpegExifField> fields = {ascii(271, "abc"), ascii(50735, "SN42"), rational(33434, "1/60")};
    WrittenExif exif = readExif(writeToMemory(fields, kPreviewBody, nullptr));
    EXPECT_EQ(tagsOf(exif.ifd0), (std::vector<uint16_t>{271, 34665, 50735}));
    EXPECT_EQ(find(exif.ifd0, 271)->value, (Bytes{'a', 'b', 'c', 0})); // in the entry itself
}

// An offset taken from the source would point at unrelated bytes in the new file, so such tags
// must go, as must values whose listing text doesn't give the whole value in a form the writer
// handles.
TEST(JpegWriter, LeavesOutOffsetsIntoTheSourceAndWhatItCannotWrite) {
    std::vector<JpegExifField> fields = {
        ascii(271, "Make"),
        longValue(273, 4000),                 // StripOffsets
        longValue(288, 10),                   // FreeOffsets
        longValue(324, 10),                   // TileOffsets
        longValue(330, 9000),                 // SubIFDs
        longValue(513, 5000),                 // JPEGInterchangeFormat
        longValue(514, 1234),                 // its length is no offset: kept
        longValue(34665, 300),                // the source's own Exif pointer
        longValue(34853, 700),                // GPS pointer
        {530, 3, -1, 4, 1, "2 1"},            // two SHORTs in the entry
        {258, 3, 64, 6, 1, "8 8 8"},          // three SHORTs lie elsewhere: left out
        {282, 5, 150, 16, 1, "72/1 72/1"},    // several rationals: left out
        {700, 1, 150, 30, 1, "60 63 120"},    // BYTE: left out
        longValue(40965, 800, 2),             // Interoperability pointer
        rational(37380, "-1/3"),              // not a valid unsigned rational: left out
        {37380, 10, 120, 8, 2, "-1/3"},       // SRATIONAL
    };
    WrittenExif exif = readExif(writeToMemory(fields, kPreviewBody, nullptr));
    ASSERT_TRUE(exif.present);
    EXPECT_EQ(tagsOf(exif.ifd0), (std::vector<uint16_t>{271, 514, 530, 34665}));
    EXPECT_EQ(find(exif.ifd0, 530)->count, 2u);
    // The field's number is -1, so both SHORTs must come from the text "2 1". Together they fill
    // the 4 bytes of the entry.
    EXPECT_EQ(find(exif.ifd0, 530)->value, (Bytes{0, 2, 0, 1}));
    // Tag 37380 was passed twice: the unsigned form with "-1/3" is dropped and the SRATIONAL
    // stays, hence a single entry. The Interoperability pointer 40965 is gone too.
    EXPECT_EQ(tagsOf(exif.exif), (std::vector<uint16_t>{37380}));
    // A negative numerator is stored in two's complement, so the bytes are FF FF FF FF and have to
    // be seen as signed to give -1.
    EXPECT_EQ(static_cast<int32_t>(be32(find(exif.exif, 37380)->value, 0)), -1);
}

TEST(JpegWriter, AsciiIsCutAtItsCount) {
    // The listing text can be longer than the value (a cut text ends in "...").
    std::vector<JpegExifField> fields = {{270, 2, 0, 6, 1, "ABCDEFGH..."}, {305, 2, 0, 3, 1, "xy"}};
    // With a size of 6, five characters and the closing NUL remain of the long text. "xy" with a
    // size of 3 fits exactly and loses nothing.
    WrittenExif exif = readExif(writeToMemory(fields, kPreviewBody, nullptr));
    const ReadEntry *description = find(exif.ifd0, 270);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->count, 6u);
    EXPECT_EQ(description->value, (Bytes{'A', 'B', 'C', 'D', 'E', 0}));
    EXPECT_EQ(find(exif.ifd0, 305)->value, (Bytes{'x', 'y', 0}));
}

TEST(JpegWriter, EmptyDirectoriesAreNotWritten) {
    // No Exif fields: IFD0 alone, with no pointer to an empty directory.
    WrittenExif onlyIfd0 = readExif(writeToMemory({ascii(271, "Make")}, kPreviewBody, nullptr));
    EXPECT_EQ(tagsOf(onlyIfd0.ifd0), (std::vector<uint16_t>{271}));
    EXPECT_EQ(onlyIfd0.exifOffset, 0u);
    // Only Exif fields: IFD0 holds just the pointer.
    WrittenExif onlyExif = readExif(writeToMemory({rational(33434, "1/8")}, kPreviewBody, nullptr));
    EXPECT_EQ(tagsOf(onlyExif.ifd0), (std::vector<uint16_t>{34665}));
    EXPECT_EQ(tagsOf(onlyExif.exif), (std::vector<uint16_t>{33434}));
    // Nothing to write: no Exif segment at all.
    Bytes bare = writeToMemory({longValue(273, 8)}, kPreviewBody, nullptr);
    // The single field passed in is a strip offset, which is dropped, so the test covers a list
    // that becomes empty by filtering. The file is then SOI plus the body, 8 bytes in total.
    Bytes expected = {0xFF, 0xD8};
    expected.insert(expected.end(), kPreviewBody.begin(), kPreviewBody.end());
    EXPECT_EQ(bare, expected);
}

// The expected order is SOI, Exif segment, XMP segment, preview stream. A sidecar that is missing
// or is a folder must not stop the write; the file then simply has no XMP segment.
TEST(JpegWriter, SegmentsAndPreviewInOrder) {
    fvtest::TempFolder dir;
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    std::string sidecar = dir.file("IMG_0001.xmp");
    ASSERT_TRUE(fvtest::writeBytes(sidecar, Bytes(packet.begin(), packet.end())));
    Bytes preview = {0xFF, 0xD8};
    preview.insert(preview.end(), kPreviewBody.begin(), kPreviewBody.end());

    // The preview comes with and without its own SOI, and both must end up with exactly one at the
    // start of the file.
    struct Case {
        const char *name;
        Bytes preview;
        std::string sidecar;
        bool withXmp;
    } cases[] = {
        {"own SOI, sidecar", preview, sidecar, true},
        {"no SOI, sidecar", kPreviewBody, sidecar, true},
        {"missing sidecar", preview, dir.file("absent.xmp"), false},
        {"sidecar is a folder", preview, dir.path(), false},
    };
    for (const Case &c : cases) {
        Bytes file = writeToMemory({ascii(271, "Make")}, c.preview, c.sidecar.c_str());
        ASSERT_GT(file.size(), 12u) << c.name;
        EXPECT_EQ(be16(file, 0), 0xFFD8) << c.name;
        // Skips SOI (2 bytes), the marker (2) and the segment, whose length counts its own two
        // bytes: a length of 40 puts the next segment at 44.
        std::size_t next = 4 + be16(file, 4);
        if (c.withXmp) {
            EXPECT_EQ(be16(file, next), 0xFFE1) << c.name;
            // 31 is the 2 length bytes plus the 29-byte XMP signature, whose closing NUL counts.
            // The 37-byte packet gives 68 and starts 33 bytes after the marker's first byte.
            EXPECT_EQ(be16(file, next + 2), packet.size() + 31) << c.name;
            EXPECT_EQ(std::string(file.begin() + long(next) + 4, file.begin() + long(next) + 33),
                      std::string("http://ns.adobe.com/xap/1.0/\0", 29))
                << c.name;
            EXPECT_EQ(std::string(file.begin() + long(next) + 33, file.begin() + long(next + 33 + packet.size())),
                      packet)
                << c.name;
            // The 2 marker bytes are not part of the length, so a length of 68 moves on by 70.
            next += 2 + be16(file, next + 2);
        }
        // The preview's stream follows, without a second SOI.
        EXPECT_EQ(Bytes(file.begin() + long(next), file.end()), kPreviewBody) << c.name;
    }
}

// The existing file must keep its content, and the refusal must have its own message so that it
// can be told from a write error.
TEST(JpegWriter, NeverReplacesAnExistingFile) {
    fvtest::TempFolder dir;
    std::string path = dir.file("IMG_0001.jpg");
    ASSERT_TRUE(fvtest::writeBytes(path, Bytes{'k', 'e', 'e', 'p'}));
    const char *msg = nullptr;
    EXPECT_FALSE(writeJPEGFile(path.c_str(), kPreviewBody.data(), kPreviewBody.size(), {}, msg, nullptr));
    EXPECT_STREQ(msg, "JPEG file already exists");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), (Bytes{'k', 'e', 'e', 'p'}));

    // Here the target can't be created because its folder doesn't exist, which must be reported as
    // a failure as well.
    EXPECT_FALSE(writeJPEGFile(dir.file("no/such/folder.jpg").c_str(), kPreviewBody.data(), kPreviewBody.size(),
                               {}, msg, nullptr));
}

TEST(JpegWriter, AFailedWriteIsAFailure) {
    // /dev/full is a Linux device that opens normally but fails writes with "no space left", which
    // gives a real write error without filling a disk.
    FILE *full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    JPEGutil writer;
    const char *msg = nullptr;
    Bytes big(1 << 16, 0x55); // more than the stream buffers
    EXPECT_FALSE(writer.writeJPEG(full, big.data(), big.size(), {ascii(271, "Make")}, msg, nullptr));
    ASSERT_NE(msg, nullptr);
    // rfind with position 0 tests for a prefix, so the number in the parentheses is left open.
    EXPECT_EQ(std::string(msg).rfind("Error writing JPEG file (", 0), 0u) << msg;
    // writeJPEG works on a stream that the caller opened, and closing it stays the caller's task.
    std::fclose(full);

    // An empty preview is not written as a JPEG.
    fvtest::TempFolder dir;
    std::string path = dir.file("empty.jpg");
    // The pointer is valid and just the length is 0, so it is the length that has to be rejected.
    EXPECT_FALSE(writeJPEGFile(path.c_str(), big.data(), 0, {}, msg, nullptr));
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a failed write leaves no file behind";
}

// 400 texts of 200 bytes, NUL included, make 80,000 bytes, more than the 65,535 a segment's 16-bit
// length can express. The writer must fail rather than cut the list.
TEST(JpegWriter, TooManyFieldsForOneSegmentFail) {
    std::vector<JpegExifField> fields;
    for (int tag = 1000; tag < 1400; ++tag)
        fields.push_back(ascii(tag, std::string(199, 'x')));
    // Starts as true so that the false expected below can only come from the writer.
    bool ok = true;
    const char *msg = nullptr;
    writeToMemory(fields, kPreviewBody, nullptr, &ok, &msg);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(msg, "Error writing JPEG file (3).");
}

// A raw whose directories name one text thousands of times: only what one
// Exif segment can hold is copied out of the reader, and the written file
// (or the failure) is what the writer makes of every field.
TEST(JpegWriter, FieldsAreCopiedOnlyAsFarAsOneSegmentHolds) {
    struct Case {
        const char *what;
        unsigned perDirectory;
        size_t fileBytes;  // large enough for the reader to keep every text
        bool written;
    };
    // 100 texts in two directories are 200 * 201 = 40,200 bytes plus 2,400 for the entries, which
    // fits one segment. 3,000 in each already make about 1.2 million bytes.
    const Case cases[] = {
        {"100 texts in each directory fit", 100, 0, true},
        {"3,000 texts in each directory cannot", 3000, 1 << 20, false},
        {"33,000 texts in each directory of 4 MiB cannot", 33000, 4 << 20, false},
    };
    constexpr uint32_t kTextBytes = 201;
    const Bytes preview = fvtest::buildJpeg({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fvtest::TempFolder dir;
        const std::string raw = dir.file("TEXTS.NEF");
        ASSERT_TRUE(fvtest::writeBytes(raw, fvtest::repeatedTextsTiff(c.perDirectory, kTextBytes, preview, c.fileBytes)));
        TV_TIFF reader(nullptr, nullptr, true);
        ASSERT_TRUE(reader.open(raw.c_str(), true, false, true, false, true)) << reader.errmsg;

        const std::vector<JpegExifField> fields = jpegFieldsOf(reader);
        std::size_t textBytes = 0;
        for (const JpegExifField &f : fields)
            textBytes += f.value.size();
        // One segment and the one field that passes it.
        EXPECT_LE(textBytes, 65535u + kTextBytes);
        // An entry takes 12 bytes even when its value is tiny, so a segment can't hold more than
        // 65535 / 12 = 5461 of them; one more is allowed for the field that passes the limit.
        EXPECT_LE(fields.size(), 65535u / 12 + 1);

        bool ok = false;
        const char *msg = nullptr;
        const Bytes written = writeToMemory(fields, preview, nullptr, &ok, &msg);
        EXPECT_EQ(ok, c.written) << (msg != nullptr ? msg : "");
        if (!c.written) {
            EXPECT_STREQ(msg, "Error writing JPEG file (3).");
            // A failed write leaves no Exif to count, so the checks below apply to the written
            // case alone.
            continue;
        }
        const WrittenExif exif = readExif(written);
        ASSERT_TRUE(exif.present);
        // The same tag repeats through a directory, 270 in IFD0 and 42016 in Exif, so entries are
        // counted instead of looked up. Requiring the full count of 201 bytes also catches texts
        // that were shortened.
        std::size_t descriptions = 0, ids = 0;
        for (auto &[tag, e] : exif.ifd0)
            descriptions += tag == 270 && e.count == kTextBytes;
        for (auto &[tag, e] : exif.exif)
            ids += tag == 42016 && e.count == kTextBytes;
        EXPECT_EQ(descriptions, c.perDirectory);
        EXPECT_EQ(ids, c.perDirectory);
    }
}

// The written file is a clean JPEG to libjpeg, and ExifTool reads its Exif
// without a warning.
TEST(JpegWriter, ResultDecodesAndExifToolReadsIt) {
    fvtest::TempFolder dir;
    fvtest::JpegOptions options;
    options.width = 64;
    options.height = 48;
    Bytes preview = fvtest::buildJpeg(options);
    // Includes two offsets into the source, 513 and 40965, which must be dropped for the result to
    // read without a warning.
    std::vector<JpegExifField> fields = {ascii(271, "Canon"),          ascii(272, "Canon EOS-1D Mark II"),
                                         shortValue(274, 1),           ascii(306, "2008:05:01 10:00:00"),
                                         longValue(513, 1000),         {530, 3, -1, 4, 1, "2 1"},
                                         rational(33434, "1/250"),     rational(33437, "8"),
                                         shortValue(34855, 400, 2),    ascii(36868, "2008:05:01 10:00:00", 2),
                                         longValue(40965, 900, 2)};
    std::string sidecar = dir.file("s.xmp");
    // The packet sets dc:format, which the Exif fields don't supply, so the Format line in
    // ExifTool's output shows that the XMP segment was read.
    std::string packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                         "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                         "<dc:format>image/jpeg</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>"
                         "<?xpacket end='w'?>";
    ASSERT_TRUE(fvtest::writeBytes(sidecar, Bytes(packet.begin(), packet.end())));
    std::string path = dir.file("out.jpg");
    const char *msg = nullptr;
    ASSERT_TRUE(writeJPEGFile(path.c_str(), preview.data(), preview.size(), fields, msg, sidecar.c_str())) << msg;
    EXPECT_TRUE(checkjpeg(path.c_str()));

    fv::ChildOptions run;
    // Asking for the Warning tag makes ExifTool print any warning on standard output as "Warning:
    // ...", where the test can look for it. The program must be installed at this path, otherwise
    // the test fails.
    run.argv = {"/usr/bin/exiftool", "-S", "-Warning", "-Make", "-Model", "-ExposureTime",
                "-FNumber", "-ISO", "-Format", path};
    run.captureStdout = true;
    fv::ChildResult result = fv::runChild(run);
    ASSERT_TRUE(result.succeeded()) << result.error << result.stderrText;
    const std::string &out = result.stdoutText;
    EXPECT_EQ(out.find("Warning:"), std::string::npos) << out;
    // The line end is part of the searched text, so a longer value that merely starts the same way
    // doesn't match.
    EXPECT_NE(out.find("Make: Canon\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Model: Canon EOS-1D Mark II\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ExposureTime: 1/250\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FNumber: 8.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ISO: 400\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Format: image/jpeg\n"), std::string::npos) << out;
}

} // namespace

namespace {

// A raw as a camera writes it: IFD0 with a small strip image, the Exif
// directory, a GPS directory and a SubIFD holding the large JPEG preview.
Bytes rawWithPreview(const Bytes &preview) {
    // The raw is little-endian while the writer produces big-endian Exif, so the values have to be
    // converted and can't be copied as raw bytes.
    fvtest::TiffBuilder tiff(false);
    fvtest::TiffDir &ifd0 = tiff.ifd0();
    ifd0.shortValue(254, 1).ascii(271, "Canon").ascii(272, "Canon EOS-1D Mark II").shortValue(274, 8)
        .rationals(282, {{72, 1}}).rationals(283, {{72, 1}}).shortValue(296, 2)
        .ascii(306, "2008:05:01 10:00:00").stripImage(16, 12, 4);
    // -1u has the bit pattern of a signed -1, which with the SRATIONAL type makes the exposure
    // compensation -1/3. The pointer 40965 is there to be left out of the written file.
    fvtest::TiffDir &exif = ifd0.exif();
    exif.rationals(33434, {{1, 250}}).rationals(33437, {{56, 10}}).shorts(34855, {800})
        .bytes(36864, {'0', '2', '2', '1'}, fvtest::kUndefined).ascii(36867, "2008:05:01 10:00:00")
        .ascii(36868, "2008:05:01 10:00:00").rationals(37380, {{-1u, 3}}, fvtest::kSRational)
        .shorts(37383, {5}).rationals(37386, {{50, 1}}).ascii(37520, "12").longValue(40965, 4000)
        .shorts(41986, {0});
    ifd0.gps().bytes(0, Bytes{2, 2, 0, 0}).ascii(1, "N").rationals(2, {{47, 1}, {30, 1}, {0, 1}});
    // Compression 6 is old-style JPEG, with 513 and 514 giving the preview's position and length.
    // This directory competes with the small strip image in IFD0 when the reader chooses a
    // preview.
    fvtest::TiffDir &sub = ifd0.subIFD();
    sub.shortValue(259, 6).blob(513, preview, 514);
    return tiff.build();
}

// Goes the whole way from raw to JPEG: open the raw, choose a preview, fetch its bytes, write them
// with the raw's fields, then read the new file again with TV_TIFF and ExifTool.
TEST(JpegWriter, ExtractedPreviewOfARawReadsCleanly) {
    fvtest::TempFolder dir;
    fvtest::JpegOptions options;
    options.width = 96;
    options.height = 64;
    Bytes preview = fvtest::buildJpeg(options);
    std::string raw = dir.file("IMG_0001.CR2");
    ASSERT_TRUE(fvtest::writeBytes(raw, rawWithPreview(preview)));

    TV_TIFF reader(nullptr, nullptr, true);
    ASSERT_TRUE(reader.open(raw.c_str(), true, false, true, false, true)) << reader.errmsg;
    bool isJPEG = false;
    TV_IFD *chosen = reader.thumbIFD(isJPEG);
    ASSERT_NE(chosen, nullptr);
    ASSERT_TRUE(isJPEG);
    unsigned long length = 0;
    // The caller owns the buffer and must release it with free, so the pointer carries that
    // deleter instead of the default delete.
    std::unique_ptr<unsigned char, void (*)(void *)> data(reader.JPEGthumb(chosen, length), &std::free);
    ASSERT_NE(data, nullptr) << reader.errmsg;
    ASSERT_EQ(length, preview.size());

    std::string out = dir.file("IMG_0001.jpg");
    const char *msg = nullptr;
    // The fields are collected from the reader before it is closed, so the order of these two
    // calls matters.
    ASSERT_TRUE(writeJPEGFile(out.c_str(), data.get(), length, jpegFieldsOf(reader), msg, nullptr)) << msg;
    reader.close();
    EXPECT_TRUE(checkjpeg(out.c_str()));

    // The written file reads back through the same reader as a JPEG with Exif.
    TV_TIFF again;
    ASSERT_TRUE(again.open(out.c_str(), true, false, true, false, true)) << again.errmsg;
    EXPECT_STREQ(again.header->Model, "Canon EOS-1D Mark II");
    EXPECT_EQ(again.header->Orientation, 8);
    std::map<int, std::string> values;
    // Sets the walk over the fields to its start; fieldNext then fills the variables for one field
    // per call until it returns false.
    again.fieldStart();
    const char *name, *value;
    int tag, type, val, size, loc;
    while (again.fieldNext(&name, &value, &tag, &type, &val, &size, &loc))
        values[tag] = value;
    EXPECT_EQ(values[33434], "1/250");
    // The fraction must come through unreduced, as 56/10 and not 28/5.
    EXPECT_EQ(values[33437], "56/10");
    EXPECT_EQ(values[37380], "-1/3");
    // Absence is tested with count because operator[] would insert an empty entry for the tag it
    // looks up.
    EXPECT_EQ(values.count(273), 0u) << "strip offsets of the raw mean nothing here";
    EXPECT_EQ(values.count(330), 0u);
    EXPECT_EQ(values.count(34853), 0u);
    EXPECT_EQ(values.count(40965), 0u);

    fv::ChildOptions run;
    run.argv = {"/usr/bin/exiftool", "-S", "-Warning", "-Error", "-Model", "-ExposureTime", "-ISO",
                "-ExposureCompensation", out};
    run.captureStdout = true;
    fv::ChildResult result = fv::runChild(run);
    ASSERT_TRUE(result.succeeded()) << result.error << result.stderrText;
    EXPECT_EQ(result.stdoutText.find("Warning:"), std::string::npos) << result.stdoutText;
    EXPECT_EQ(result.stdoutText.find("Error:"), std::string::npos) << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("ExposureTime: 1/250\n"), std::string::npos) << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("ISO: 800\n"), std::string::npos) << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("ExposureCompensation: -1/3\n"), std::string::npos) << result.stdoutText;
}

} // namespace
