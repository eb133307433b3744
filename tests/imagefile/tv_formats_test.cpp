// Format recognition and date reading for every kind of file the reader
// takes, from disk, memory and a camera.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "share/imagefile/TV_TIFF.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/memory_camera.h"
#include "tests/support/raw_wrappers.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::Bytes;
using fvtest::TiffBuilder;

// The two times differ only in their last digit, so a reader that took the change time for a
// capture time, or the reverse, fails the comparisons below.
constexpr char kChanged[] = "2024:05:06 07:08:09";
constexpr char kDigitized[] = "2024:05:06 07:08:01";

// A camera-like TIFF structure: IFD0 with make, model and change time, an
// Exif directory with the capture times.
Bytes cameraTiff(bool big, bool dng = false) {
    TiffBuilder b(big);
    auto& ifd0 = b.ifd0();
    ifd0.ascii(271, "Canon").ascii(272, "EOS 5D").shortValue(274, 6).ascii(306, kChanged);
    if (dng) ifd0.bytes(50706, {1, 4, 0, 0});
    // Tags 36867 and 36868 hold the same text, so these files cannot show which of the two was
    // read. Tag 37522 holds the fraction of a second for the digitized time and becomes the ".45"
    // in the date text.
    ifd0.exif().ascii(36867, kDigitized).ascii(36868, kDigitized).ascii(37522, "45");
    return b.build();
}

// One file with what the reader must find in it. `name` is the byte-order mark, used to label
// failures and to build camera paths; `base` is the offset of the TIFF header within the file, 0
// where the file is itself a TIFF.
struct Format {
    const char* name;
    Bytes bytes;
    const char* fileName;
    bool isJPEG;
    int64_t base;
    bool bigEndian;
};

// Builds six files in each byte order, twelve in all, around the same TIFF structure, so one set
// of expected values serves every entry and only the wrapping, base and order differ.
std::vector<Format> formats() {
    std::vector<Format> all;
    for (bool big : {false, true}) {
        const char* order = big ? "MM" : "II";
        all.push_back({order, cameraTiff(big), "IMG_0001.CR2", false, 0, big});
        all.push_back({order, cameraTiff(big, true), "IMG_0001.DNG", false, 0, big});
        fvtest::JpegOptions exif;
        exif.exifTiff = cameraTiff(big);
        // Base 12 is the start marker (2 bytes), the Exif segment's marker (2), its length (2) and
        // the six bytes of "Exif" with two nulls.
        all.push_back({order, fvtest::buildJpeg(exif), "IMG_0001.JPG", true, 12, big});
        fvtest::JpegOptions jfif = exif;
        jfif.jfif = true;
        // Bytes 4 and 5 hold the JFIF segment's length, high byte first, so the base is taken from
        // the built file and not fixed here. A length of 16, for example, gives 4 + 16 + 10 = 30.
        Bytes jfifBytes = fvtest::buildJpeg(jfif);
        // The TIFF header follows the JFIF segment (2 + its length) and the
        // 10 bytes of the Exif segment's head.
        const int64_t jfifBase = 4 + ((jfifBytes[4] << 8) | jfifBytes[5]) + 10;
        all.push_back({order, jfifBytes, "IMG_0001.jpg", true, jfifBase, big});
        all.push_back({order, fvtest::wrapRaf(cameraTiff(big)), "DSCF0001.RAF", false,
                       static_cast<int64_t>(fvtest::kRafTiffOffset), big});
        all.push_back({order, fvtest::wrapMrw(cameraTiff(big)), "PICT0001.MRW", false,
                       static_cast<int64_t>(fvtest::mrwTiffOffset()), big});
    }
    return all;
}

void expectRead(TV_TIFF& reader, const Format& f, const std::string& what) {
    SCOPED_TRACE(what + " " + f.fileName + " " + f.name);
    // A failed ASSERT leaves only this helper, not the test that called it; it is needed here
    // because every line below reads through `header`.
    ASSERT_TRUE(reader.header);
    EXPECT_EQ(f.isJPEG, reader.header->isJPEG);
    EXPECT_EQ(f.base, reader.header->base);
    EXPECT_EQ(f.bigEndian, reader.header->bigEndian);
    EXPECT_STREQ("Canon", reader.header->Make);
    EXPECT_STREQ("EOS 5D", reader.header->Model);
    EXPECT_EQ(6, reader.header->Orientation);
    EXPECT_STREQ(kChanged, reader.header->DateTime);
    EXPECT_STREQ(kDigitized, reader.header->DateTimeDigitized);
}

TEST(ReaderFormats, EveryFormatFromDiskMemoryAndCamera) {
    fvtest::TempFolder folder;
    MemoryCamera::Installed camera;
    // Digitized time, fraction, slash, change time: "2024:05:06 07:08:01.45/2024:05:06 07:08:09".
    const std::string expected = std::string(kDigitized) + ".45/" + kChanged;
    for (const Format& f : formats()) {
        char text[200];
        // Disk.
        const std::string path = folder.file(f.fileName);
        // Both byte orders use the same file names, so the file is written anew just before it is
        // read.
        ASSERT_TRUE(fvtest::writeBytes(path, f.bytes));
        TV_TIFF disk;
        ASSERT_TRUE(disk.getDateTimeString(path.c_str(), text, sizeof text)) << f.fileName << " " << disk.errmsg;
        EXPECT_EQ(expected, text);
        expectRead(disk, f, "disk");

        // Camera.
        const std::string cameraPath = std::string("ptp/") + f.fileName + f.name;
        // The byte-order mark at the end of the path, as in "ptp/IMG_0001.CR2II", keeps the
        // entries of the two orders apart, since one camera holds them all for the whole loop.
        camera->addFile(cameraPath, f.bytes);
        TV_TIFF cam;
        ASSERT_TRUE(cam.getDateTimeString(cameraPath.c_str(), text, sizeof text)) << cam.errmsg;
        EXPECT_EQ(expected, text);
        expectRead(cam, f, "camera");

        // Memory, with the whole walk and collection.
        TV_TIFF mem(nullptr, nullptr, false, f.bytes.data(), static_cast<long>(f.bytes.size()));
        ASSERT_TRUE(mem.open("memory", true, false, true, false, false)) << mem.errmsg;
        expectRead(mem, f, "memory");
        // "memory" has no dot, and a name without an extension yields "jpg" whatever the bytes
        // are, here even for the raw formats.
        EXPECT_STREQ("jpg", mem.ext);
        EXPECT_STREQ("Canon", mem.header->fields->find("Make"));
        EXPECT_STREQ(kDigitized, mem.header->fields->find("DateTimeOriginal"));
        // DNGVersion is no collectable field, so only the plain walk marks it.
        EXPECT_EQ(std::string(f.fileName).find("DNG") != std::string::npos, disk.header->firstIFD->isDNG);
        EXPECT_FALSE(mem.header->firstIFD->isDNG);
    }
}

TEST(ReaderFormats, DateTextLeavesOutWhatIsEmptyOrRepeated) {
    // `changed` becomes tag 306 and `subsec` tag 37522; null leaves the tag out. A change time
    // equal to the digitized time is not repeated, and without a change time the slash goes too,
    // so a fraction of "7" ends the text as "07:08:01.7".
    struct Case {
        const char* changed;
        const char* subsec;
        const char* expected;
    } cases[] = {
        {kDigitized, nullptr, kDigitized},
        {"2024:05:06 09:00:00", "45", "2024:05:06 07:08:01.45/2024:05:06 09:00:00"},
        {nullptr, "7", "2024:05:06 07:08:01.7"},
    };
    for (const Case& c : cases) {
        TiffBuilder b(false);
        if (c.changed) b.ifd0().ascii(306, c.changed);
        auto& exif = b.ifd0().exif();
        exif.ascii(36868, kDigitized);
        if (c.subsec) exif.ascii(37522, c.subsec);
        fvtest::JpegOptions o;
        o.exifTiff = b.build();
        Bytes jpeg = fvtest::buildJpeg(o);
        TV_TIFF reader(nullptr, nullptr, false, jpeg.data(), static_cast<long>(jpeg.size()));
        char text[200];
        ASSERT_TRUE(reader.getDateTimeString("x", text, sizeof text)) << reader.errmsg;
        EXPECT_STREQ(c.expected, text);
        // The text is cut to the room given.
        char small[5];
        // Five bytes hold four characters and the terminating null. A shortened text still counts
        // as success, so the return value does not tell a caller that something was cut.
        ASSERT_TRUE(reader.getDateTimeString("x", small, sizeof small));
        EXPECT_STREQ("2024", small);
    }
}

TEST(ReaderFormats, UnrecognisedAndDamagedHeaders) {
    fvtest::JpegOptions plain;
    plain.jfif = true;
    const Bytes jfifOnly = fvtest::buildJpeg(plain);
    Bytes badMagic = TiffBuilder(false).magic(0x55).build();
    {
        TiffBuilder b(false);
        // The orientation entry shows later whether the walk went on past the wrong magic number.
        b.magic(0x55).ifd0().shortValue(274, 3);
        badMagic = b.build();
    }
    struct Case {
        const char* name;
        Bytes bytes;
        // Passed as the fourth argument of open. It decides the outcome for a JFIF file without
        // Exif: with collecting on the file opens and merely has no directory, with it off the
        // same bytes fail with the byte-order message.
        bool collect;
        bool ok;
        const char* error;  // when !ok
        // Checked for failures as well: bytes without any known marker count as a JPEG, while a
        // TIFF header that is too short or has no directory does not.
        bool isJPEG;
    } cases[] = {
        {"short", {'I', 'I', 42, 0, 8}, false, false, "Read error - file may be short (reading header)", false},
        {"text", Bytes(std::begin("Hello, this is text"), std::end("Hello, this is text")), false, false,
         "Bad header - invalid byte-order designation", true},
        {"jfif collect", jfifOnly, true, true, nullptr, true},
        {"jfif", jfifOnly, false, false, "Bad header - invalid byte-order designation", true},
        {"no ifd0", TiffBuilder(true).ifd0Offset(0).build(), false, false, "Bad header - missing Image File Directory",
         false},
        {"bad magic", badMagic, false, true, nullptr, false},
        {"exif without if", {0xFF, 0xD8, 0xFF, 0xE1, 0, 20, 'E', 'x', 'X', 'X', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0},
         false, false, "Bad header - doesn't start with recognizable markers", true},
        // Segments and blocks whose length leads past the end of the file:
        // the read there finds nothing.
        {"jfif segment past the end",
         {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
          0xFF, 0xE2, 0x70, 0x00, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F'},
         false, false, "read error", true},
        {"mrw block past the end",
         {0, 'M', 'R', 'M', 0, 0, 0, 0x40, 0, 'P', 'R', 'D', 0x10, 0, 0, 0, 1, 2, 3, 4}, false, false, "read error",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TV_TIFF reader(nullptr, nullptr, false, c.bytes.data(), static_cast<long>(c.bytes.size()));
        std::string listing;
        reader.setListingSink([&](std::string_view piece) { listing += piece; });
        EXPECT_EQ(c.ok, reader.open("f", true, false, c.collect, false, false));
        if (!c.ok) {
            EXPECT_STREQ(c.error, reader.errmsg);
        }
        // Bytes that were read but refused still leave a header behind, unlike a file that could
        // not be opened at all, so callers can ask what kind of file it seemed to be.
        ASSERT_TRUE(reader.header);
        EXPECT_EQ(c.isJPEG, reader.header->isJPEG);
        // 0x55 is 85 in decimal. A wrong magic number is only noted in the listing; open succeeds
        // and the directory is read, as the orientation of 3 proves.
        if (std::string(c.name) == "bad magic") {
            EXPECT_NE(std::string::npos, listing.find("Magic number (85) not TIFF standard\n"));
            EXPECT_EQ(3, reader.header->Orientation);
        }
        if (std::string(c.name) == "jfif collect") {
            EXPECT_FALSE(reader.header->firstIFD);
            EXPECT_STREQ("", reader.header->DateTime);
        }
    }
}

// One reader goes through every open here, so each step also checks that neither the error nor the
// header of the step before it lingers.
TEST(ReaderFormats, ExtensionAndReopeningAfterAFailedCameraOpen) {
    MemoryCamera::Installed camera;
    camera->addFile("ptp/IMG_0002.CR2", cameraTiff(false));
    camera->addFile("ptp/README", cameraTiff(true));
    TV_TIFF reader;
    EXPECT_FALSE(reader.open("ptp/IMG_9999.CR2", true, false, false, false, false));
    EXPECT_STREQ("Can't open file", reader.errmsg);
    // No header exists after a file that cannot be opened, so it must be tested before use even
    // when the reader itself is valid.
    EXPECT_FALSE(reader.header);
    ASSERT_TRUE(reader.open("ptp/IMG_0002.CR2", true, false, false, false, false)) << reader.errmsg;
    // The extension is kept in lower case, though the path has "CR2".
    EXPECT_STREQ("cr2", reader.ext);
    ASSERT_TRUE(reader.open("ptp/README", true, false, false, false, false)) << reader.errmsg;
    EXPECT_STREQ("jpg", reader.ext);
    // The file before this one was little-endian, so a header left over from it would show here.
    EXPECT_TRUE(reader.header->bigEndian);
    EXPECT_FALSE(reader.open("/nonexistent/fv/file.nef", true, false, false, false, false));
    EXPECT_STREQ("Can't open file", reader.errmsg);
}

TEST(ReaderFormats, FieldsStayReadableAfterClose) {
    fvtest::TempFolder folder;
    const std::string path = folder.file("a.tif");
    ASSERT_TRUE(fvtest::writeBytes(path, cameraTiff(false)));
    TV_TIFF reader;
    ASSERT_TRUE(reader.open(path.c_str(), true, true, true, false, false));
    reader.close();
    // close shuts the file but keeps the `xfile` object, the header and the collected fields; only
    // cleanup below drops the header and ends the field list.
    EXPECT_FALSE(reader.xfile->isOpen());
    EXPECT_STREQ("EOS 5D", reader.header->Model);
    reader.fieldStart();
    const char* name = nullptr;
    const char* value = nullptr;
    // Null may be passed for each output that is not wanted. After fieldStart the first field is
    // Make, from the lowest tag (271) in the first directory.
    ASSERT_TRUE(reader.fieldNext(&name, &value, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Make", name);
    EXPECT_STREQ("Canon", value);
    reader.cleanup();
    EXPECT_FALSE(reader.header);
    EXPECT_FALSE(reader.fieldNext(&name, &value, nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

namespace {

// Stores `v` in four bytes from `at`, lowest byte first, whatever the host's own order: 2640
// (0x0A50) becomes 50 0A 00 00. The caller must leave room, as `at + 3` is not checked against the
// size.
void putLE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ReaderFormats, X3FHeaderIsListed) {
    Bytes x3f(300, 0);
    std::memcpy(x3f.data(), "FOVb", 4);
    putLE32(x3f, 4, (2u << 16) | 1u);  // version 2.1
    for (int i = 0; i < 16; ++i) x3f[8 + i] = static_cast<uint8_t>(0xA0 + i);
    putLE32(x3f, 28, 2640);
    putLE32(x3f, 32, 1760);
    putLE32(x3f, 36, 90);
    // No terminator is copied: the buffer starts out as zeros, so the byte after the eight letters
    // already ends the label.
    std::memcpy(x3f.data() + 40, "Sunlight", 8);
    x3f[72] = 1;   // exposure adjust
    x3f[73] = 11;  // an unknown kind is passed over
    const float half = 0.5f;
    uint32_t bits;
    // Copying the bytes gives the float's bit pattern without a conversion; a cast would turn 0.5
    // into 0. The result goes to offset 104, the value that belongs to the kind byte at 72.
    std::memcpy(&bits, &half, 4);
    putLE32(x3f, 104, bits);
    putLE32(x3f, 296, 240);  // directory pointer in the last four bytes
    TV_TIFF reader(nullptr, nullptr, false, x3f.data(), static_cast<long>(x3f.size()));
    std::string listing;
    reader.setListingSink([&](std::string_view piece) { listing += piece; });
    EXPECT_TRUE(reader.open("a.x3f", true, false, false, false, false)) << reader.errmsg;
    // The section directory that follows is listed by the X3F module.
    EXPECT_EQ("a.x3f\nX3F\nFile Format Version: 2.1\nUnique Identifier: a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n"
              "Image Columns: 2640\nImage Rows: 1760\nRotation: 90\nWhite Balance Label: Sunlight\n"
              "Exposure adjust: 0.500000\nDirectoryoffset = 240\n",
              listing.substr(0, listing.find("Directory Section")));

    // Only the pointer changes, so the failure can come from nothing else: a directory offset of 0
    // means there is no directory.
    putLE32(x3f, 296, 0);
    TV_TIFF noDirectory(nullptr, nullptr, false, x3f.data(), static_cast<long>(x3f.size()));
    EXPECT_FALSE(noDirectory.open("a.x3f", true, false, false, false, false));
    EXPECT_STREQ("Bad header - missing DirectoryPointer", noDirectory.errmsg);
}

TEST(ReaderFormats, CrwHeaderIsRecognised) {
    // After the byte-order mark comes the header length, 0x1A or 26, which is already more than
    // the 14 bytes present.
    Bytes crw = {'I', 'I', 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
    TV_TIFF reader(nullptr, nullptr, false, crw.data(), static_cast<long>(crw.size()));
    EXPECT_FALSE(reader.open("a.crw", true, false, false, false, false));
    // The root heap would start past the end of this file.
    EXPECT_STREQ("Read error - file may be short (reading DirStart)", reader.errmsg);
    EXPECT_FALSE(reader.header->bigEndian);
}

TEST(ReaderFormats, RunningOutOfMemoryIsReportedNotThrown) {
    const Bytes tiff = cameraTiff(false);
    TV_TIFF reader(nullptr, nullptr, false, tiff.data(), static_cast<long>(tiff.size()));
    int pieces = 0;
    reader.setListingSink([&](std::string_view) {
        // Throws once, in the middle of the walk, to act as an allocation that fails there. The
        // exception passes through the reader's own code, and open must turn it into a false
        // result and a message. With fewer than five pieces listed nothing would be thrown and the
        // test would fail.
        if (++pieces == 5) throw std::bad_alloc();
    });
    EXPECT_FALSE(reader.open("a.tif", true, false, true, false, false));
    EXPECT_STREQ("Out of memory", reader.errmsg);
}

}  // namespace
