// What reading a file costs is bounded by the file, not by the counts,
// lengths and offsets inside it: each shape claims far more than its file
// holds, and is read with a known verdict while the bytes read and kept stay
// within a small multiple of the file's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "share/imagefile/JPEGutil.h"
#include "share/imagefile/TV_TIFF.h"
#include "tests/support/costly_files.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/memory_camera.h"
#include "tests/support/process_reads.h"
#include "tests/support/reader_probe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::Bytes;

// How a caller of this system opens the file.
enum class Path {
    DateLookup,   // the duplicate key's capture date: getDateTimeString
    MacroFields,  // the macro engine: quick, collecting
    PreviewStep,  // the preview extraction: everything collected, then the preview written with its Exif
    Listing,      // the examine window: the whole structure listed
};

const char* pathName(Path p) {
    switch (p) {
    case Path::DateLookup: return "date look-up";
    case Path::MacroFields: return "macro fields";
    case Path::PreviewStep: return "preview step";
    case Path::Listing: return "listing";
    }
    return "?";
}

// A small multiple of the file's size plus a constant: the most any of
// these files may cost to read, in bytes read and in bytes kept.
uint64_t boundFor(const Bytes& file) { return 4 * static_cast<uint64_t>(file.size()) + (2u << 20); }

// Where the bytes come from: the counting memory source, a disk file, or a
// camera file (each read of the camera recorded by the stand-in camera).
enum class Source { Memory, Disk, Camera };

const char* sourceName(Source s) {
    switch (s) {
    case Source::Memory: return "memory";
    case Source::Disk: return "disk";
    case Source::Camera: return "camera";
    }
    return "?";
}

struct Outcome {
    bool opened = false;
    std::string error;
    TV_ReadCost cost;
    std::string date;        // getDateTimeString's text (date look-up)
    bool previewWritten = false;
    Bytes written;           // the preview file (preview step)
    std::string listing;
    fvtest::NamedFields fields;
    // What the path took from its source, measured outside the reader where
    // there is an outside: the kernel's counts for the disk, the camera's
    // record of its exchanges; the memory source's own counts for memory.
    uint64_t takenBytes = 0;
    uint64_t takenReads = 0;
};

// The path as the engine takes it, on memory or on a file the reader opens
// itself (disk, camera).
Outcome readAs(Path path, const Bytes& bytes, const char* name, Source source = Source::Memory) {
    Outcome out;
    TempFolder folder;
    std::optional<MemoryCamera::Installed> camera;
    std::string where = name;
    if (source == Source::Disk) {
        where = folder.file(name);
        std::ofstream(where, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    } else if (source == Source::Camera) {
        where = std::string("ptp/") + name;
        camera.emplace();
        (*camera)->addFile(where, bytes);
    }
    const fvtest::ProcessReads before = fvtest::processReads();
    {
        const bool largest = path == Path::PreviewStep;
        TV_TIFF reader(nullptr, nullptr, largest, source == Source::Memory ? bytes.data() : nullptr,
                       source == Source::Memory ? static_cast<long>(bytes.size()) : 0);
        if (path == Path::Listing) reader.setListingSink([&](std::string_view piece) { out.listing.append(piece); });
        switch (path) {
        case Path::DateLookup: {
            char text[200] = {};
            out.opened = reader.getDateTimeString(where.c_str(), text, sizeof text);
            out.date = text;
            break;
        }
        case Path::MacroFields:
            out.opened = reader.open(where.c_str(), true, true, true, false, false);
            break;
        case Path::PreviewStep:
            out.opened = reader.open(where.c_str(), true, false, true, false, true);
            break;
        case Path::Listing:
            out.opened = reader.open(where.c_str(), true, false, false, false, false);
            break;
        }
        out.error = reader.errmsg;
        if (reader.header) out.cost = reader.header->cost();
        if (out.opened) out.fields = fvtest::namedFieldsOf(reader);
        if (path == Path::PreviewStep && out.opened) {
            bool isJPEG = false;
            TV_IFD* dir = reader.thumbIFD(isJPEG);
            unsigned long length = 0;
            std::unique_ptr<unsigned char, decltype(&std::free)> data(
                dir != nullptr && isJPEG ? reader.JPEGthumb(dir, length) : nullptr, &std::free);
            if (data) {
                char* buffer = nullptr;
                size_t size = 0;
                FILE* stream = open_memstream(&buffer, &size);
                if (stream != nullptr) {
                    out.previewWritten = reader.writeJPEG(stream, data.get(), length, nullptr);
                    std::fclose(stream);
                    out.written.assign(buffer, buffer + size);
                    std::free(buffer);
                }
            }
        }
        const X_READ_COST cost = x_readCost(reader.xfile.get());
        out.takenBytes = cost.sourceBytes;
        out.takenReads = cost.sourceReads;
    }
    if (source == Source::Disk) {
        const fvtest::ProcessReads taken = fvtest::readsSince(before, fvtest::processReads());
        EXPECT_TRUE(taken.known);
        out.takenBytes = taken.bytes;
        out.takenReads = taken.calls;
    } else if (source == Source::Camera) {
        out.takenBytes = 0;
        for (const MemoryCamera::ReadCall& call : (*camera)->reads()) out.takenBytes += call.count;
        out.takenReads = (*camera)->reads().size();
    }
    return out;
}

struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* fileName;
    Path path;
    bool opens;                 // the verdict: read whole, or stopped at a limit
    std::function<void(const Outcome&)> check = nullptr;
};

const char* limitText() { return TV_Header::kLimitReached; }

// A raw's TIFF structure with real Exif and a JPEG preview in IFD1.
Bytes cameraLikeTiff() {
    fvtest::TiffBuilder b(false);
    fvtest::TiffDir& ifd0 = b.ifd0();
    ifd0.ascii(271, "Canon").ascii(272, "Canon EOS 5D").shortValue(274, 1).ascii(306, "2024:03:04 05:06:08");
    fvtest::TiffDir& exif = ifd0.exif();
    exif.rationals(33434, {{1, 250}}).rationals(33437, {{56, 10}}).ascii(36867, "2024:03:04 05:06:07");
    exif.ascii(36868, "2024:03:04 05:06:07").ascii(37522, "45").shorts(34855, {400});
    ifd0.next().blob(513, fvtest::buildJpeg({}), 514);
    return b.build();
}

Bytes cameraLikeJpeg() {
    fvtest::JpegOptions options;
    options.width = 640;
    options.height = 480;
    options.exifTiff = cameraLikeTiff();
    return fvtest::buildJpeg(options);
}

const std::vector<Case>& cases() {
    static const auto wholeFileValues = [] { return fvtest::overlappingDirectoriesTiff(2000, 1, 128 << 10); };
    static const auto overlapping = [] { return fvtest::overlappingDirectoriesTiff(20000, 20, 256 << 10, 64); };
    static const auto artists = [] { return fvtest::repeatedArtistCrw(500, 64 << 10); };
    static const auto descriptions = [] { return fvtest::repeatedDescriptionTiff(300, 64 << 10, fvtest::buildJpeg({})); };
    static const auto chained = [] { return fvtest::chainedWholeFileDirectoriesTiff(20, 512 << 10); };
    static const auto properties = [] { return fvtest::repeatedPropertyX3f(20000, 1000); };
    static const auto ownerNames = [] { return fvtest::repeatedOwnerNameTiff(5000, 1000); };
    static const std::vector<Case> list = {
        {"camera-like JPEG", cameraLikeJpeg, "IMG_0001.JPG", Path::DateLookup, true,
         [](const Outcome& o) { EXPECT_EQ("2024:03:04 05:06:07.45/2024:03:04 05:06:08", o.date); }},
        {"camera-like raw", cameraLikeTiff, "IMG_0001.NEF", Path::PreviewStep, true,
         [](const Outcome& o) {
             EXPECT_TRUE(o.previewWritten);
             ASSERT_TRUE(std::find(o.fields.begin(), o.fields.end(),
                                   std::make_pair(std::string("Model"), std::string("Canon EOS 5D"))) !=
                         o.fields.end());
         }},
        {"every value the whole file", wholeFileValues, "a.tif", Path::DateLookup, true, nullptr},
        {"every value the whole file", wholeFileValues, "a.tif", Path::PreviewStep, true, nullptr},
        {"every value the whole file", wholeFileValues, "a.tif", Path::Listing, true,
         [](const Outcome& o) {
             // The listing still shows each value's first 11 bytes.
             EXPECT_NE(std::string::npos, o.listing.find("\t[Tag 65000]: ")) << o.listing.substr(0, 400);
         }},
        {"directories overlapping one table", overlapping, "b.tif", Path::DateLookup, false, nullptr},
        {"directories overlapping one table", overlapping, "b.tif", Path::Listing, false,
         [](const Outcome& o) {
             // Its listing passes its own bound first, and says so last.
             EXPECT_NE(std::string::npos, o.listing.find("\n[Listing cut here: ")) << o.listing.substr(o.listing.size() - 400);
         }},
        {"CRW heap of one Artist text named 500 times", artists, "c.crw", Path::PreviewStep, true,
         [](const Outcome& o) {
             size_t artists = 0;
             for (const auto& [name, value] : o.fields) {
                 if (name != "Artist") continue;
                 ++artists;
                 EXPECT_EQ(199u, value.size());
             }
             EXPECT_EQ(500u, artists);
         }},
        {"1 MB-claiming ImageDescription entries and a preview", descriptions, "d.tif", Path::PreviewStep, true,
         [](const Outcome& o) {
             EXPECT_TRUE(o.previewWritten);
             // SOI, then the Exif segment within its 16-bit length.
             ASSERT_GT(o.written.size(), 6u);
             EXPECT_EQ(0xFF, o.written[2]);
             EXPECT_EQ(0xE1, o.written[3]);
             // The segment holds what fitted: the Exif date, Make and Model
             // ahead of the descriptions, and the descriptions after them
             // cut to their text.
             fvtest::ReaderProbe copy(o.written);
             ASSERT_TRUE(copy.open({}, "d.jpg")) << copy.reader().errmsg;
             EXPECT_STREQ("2024:03:04 05:06:07", copy.header().DateTimeDigitized);
             EXPECT_STREQ("Canon", copy.header().Make);
             EXPECT_STREQ("Canon EOS 5D", copy.header().Model);
             EXPECT_EQ(204u, std::strlen(copy.header().ImageDescription));
             EXPECT_GT(copy.countInListing("\tImageDescription: "), 200u);
         }},
        {"chained directories of whole-file strips, XMP and maker notes", chained, "e.tif", Path::PreviewStep, false,
         nullptr},
        {"chained directories of whole-file strips, XMP and maker notes", chained, "e.tif", Path::DateLookup, false,
         nullptr},
        {"X3F property list naming one value 20,000 times", properties, "f.x3f", Path::PreviewStep, false, nullptr},
        {"maker note of 5,000 long OwnerName look-ups", ownerNames, "g.tif", Path::MacroFields, false, nullptr},
    };
    return list;
}

TEST(ReaderBounds, EachShapeIsReadWithinItsBoundWithItsVerdict) {
    for (const Case& c : cases()) {
        const Bytes bytes = c.make();
        SCOPED_TRACE(std::string(c.name) + ", " + pathName(c.path) + ", " + std::to_string(bytes.size()) + " bytes");
        ASSERT_LE(bytes.size(), 4u << 20);
        const Outcome o = readAs(c.path, bytes, c.fileName);
        EXPECT_EQ(c.opens, o.opened) << o.error;
        if (!c.opens) {
            EXPECT_STREQ(limitText(), o.error.c_str());
        }
        EXPECT_LE(o.cost.bytesRead, boundFor(bytes));
        EXPECT_LE(o.cost.bytesKept, boundFor(bytes));
        if (c.check) c.check(o);
    }
}


// A case whose camera verdict differs: a camera file is read through one
// small cache, not two windows, so values that take turns between two
// places outrun it there.
struct FarCase {
    Case c;
    bool opensOnCamera;
};

// Files whose every read is small and lies far from the one before: a
// reader that takes a large window at each miss takes many times the file
// while asking for little.
const std::vector<FarCase>& farCases() {
    static const auto farValues = [] { return fvtest::farValuesTiff(2000, 4, 1 << 20); };
    static const auto twoPlaces = [] { return fvtest::alternatingValuesCrw(20000, 2, 128 << 10); };
    static const auto threePlaces = [] { return fvtest::alternatingValuesCrw(20000, 3, 128 << 10); };
    static const auto dateIs = [](const char* date) { return [date](const Outcome& o) { EXPECT_EQ(date, o.date); }; };
    static const auto previewWritten = [](const Outcome& o) { EXPECT_TRUE(o.previewWritten); };
    const char* far = "DateTime values each in another 64 KiB stretch, 4 overlapping directories";
    // Two places each stay in a window of their own, and the heap reads
    // whole, each of its 20,000 look-ups charged; three outrun the windows.
    const char* two = "CRW heap whose 20,000 TimeStamps take turns between two places 128 KiB apart";
    const char* three = "CRW heap whose 20,000 TimeStamps take turns among three places 128 KiB apart";
    static const std::vector<FarCase> list = {
        {{"camera-like JPEG", cameraLikeJpeg, "IMG_0001.JPG", Path::DateLookup, true,
          dateIs("2024:03:04 05:06:07.45/2024:03:04 05:06:08")}, true},
        {{"camera-like raw", cameraLikeTiff, "IMG_0001.NEF", Path::PreviewStep, true, previewWritten}, true},
        {{"camera-like raw", cameraLikeTiff, "IMG_0001.NEF", Path::MacroFields, true}, true},
        {{far, farValues, "far.tif", Path::DateLookup, false}, false},
        {{far, farValues, "far.tif", Path::MacroFields, false}, false},
        {{far, farValues, "far.tif", Path::PreviewStep, false}, false},
        {{two, twoPlaces, "two.crw", Path::DateLookup, true}, false},
        {{two, twoPlaces, "two.crw", Path::PreviewStep, true}, false},
        {{three, threePlaces, "three.crw", Path::DateLookup, false}, false},
        {{three, threePlaces, "three.crw", Path::MacroFields, false}, false},
    };
    return list;
}

// Every read is charged where it takes bytes from the file, the window's
// fills included, so what a path takes from the disk, a camera or memory
// stays within the file's budget (a preview handed out whole aside), the
// reads of the source within what that budget buys in small windows, and a
// file that reaches the budget is reported as cut, never read in part.
TEST(ReaderBounds, EveryReadIsChargedWhereItLeavesTheFile) {
    for (const FarCase& far : farCases()) {
        const Case& c = far.c;
        const Bytes bytes = c.make();
        const uint64_t budget = x_budgetFor(static_cast<int64_t>(bytes.size()));
        const uint64_t preview = c.path == Path::PreviewStep ? 2 * static_cast<uint64_t>(bytes.size()) + (64u << 10) : 0;
        const uint64_t mostReads = (budget + preview) / kScatteredReadAhead + 16;
        for (Source source : {Source::Memory, Source::Disk, Source::Camera}) {
            SCOPED_TRACE(std::string(c.name) + ", " + pathName(c.path) + ", " + sourceName(source) + ", " +
                         std::to_string(bytes.size()) + " bytes");
            const Outcome o = readAs(c.path, bytes, c.fileName, source);
            const bool opens = source == Source::Camera ? far.opensOnCamera : c.opens;
            EXPECT_EQ(opens, o.opened) << o.error;
            if (!opens) {
                EXPECT_STREQ(limitText(), o.error.c_str());
            }
            if (opens && c.check) c.check(o);
            EXPECT_GT(o.takenBytes, 0u);
            EXPECT_LE(o.takenBytes, budget + preview);
            EXPECT_LE(o.takenReads, mostReads);
        }
    }
}

}  // namespace
