// The structure listing is bounded by the file: files whose counts and
// offsets name one small value (or nothing) many thousand times list at most
// four times their size plus 1 MiB, ending with one line that says the
// listing was cut and why. Camera files list exactly as before, whole.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "share/imagefile/TV_TIFF.h"
#include "tests/support/camera_raws.h"
#include "tests/support/costly_files.h"
#include "tests/support/crw_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/tiff_builder.h"
#include "tests/support/x3f_builder.h"

namespace {

using fvtest::Bytes;

uint64_t boundFor(const Bytes& file) { return 4 * static_cast<uint64_t>(file.size()) + (1u << 20); }

std::string cutLineFor(const Bytes& file) {
    return "\n[Listing cut here: its text reached the limit of " + std::to_string(boundFor(file)) +
           " bytes for this file of " + std::to_string(file.size()) + " bytes; the rest is not listed.]\n";
}

size_t occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// The display function keeps what it is given here.
std::string gDisplayed;

void keepDisplayed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    if (n > 0) {
        std::string piece(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(piece.data(), piece.size(), format, again);
        piece.resize(static_cast<size_t>(n));
        gDisplayed += piece;
    }
    va_end(again);
    va_end(args);
}

struct Listed {
    bool opened = false;
    std::string error;
    std::string sunk;       // what the per-reader sink received
    std::string displayed;  // what the display function received
};

// Opens the bytes as the examine window does: every directory, not quick,
// nothing collected, maker notes read; the listing goes to both receivers.
Listed listAsTheExamineWindow(const Bytes& bytes, const char* name) {
    Listed out;
    gDisplayed.clear();
    TV_TIFF reader(nullptr, keepDisplayed, false, bytes.data(), static_cast<long>(bytes.size()));
    reader.setListingSink([&](std::string_view piece) { out.sunk.append(piece); });
    out.opened = reader.open(name, true, false, false, false, false);
    out.error = reader.errmsg;
    out.displayed.swap(gDisplayed);
    return out;
}

// A chain of `directories` small directories, each of `entries` RATIONAL
// entries that all name one value of eleven rationals: each 12-byte entry
// reads 88 bytes and lists some 250 characters.
Bytes manySmallDirectoriesTiff(unsigned directories, unsigned entries) {
    fvtest::TiffBuilder b(false);
    b.padding(88);
    fvtest::TiffDir* dir = &b.ifd0();
    for (unsigned d = 0; d < directories; ++d) {
        for (unsigned e = 0; e < entries; ++e) dir->rawEntry(65000, fvtest::kRational, 11, 8);
        if (d + 1 < directories) dir = &dir->next();
    }
    Bytes out = b.build();
    for (size_t i = 8; i < 8 + 88; ++i) out[i] = 0xFF;
    return out;
}

// The listing itself: pieces are handed out whole while they fit with room
// left for the cut line; the first that does not fit is replaced by the cut
// line, and nothing is handed out after it until the next file.
TEST(ListingBound, PiecesAreHandedOutWholeUntilOneDoesNotFitThenOnlyTheCutLine) {
    const std::string line = "\n[Listing cut here: its text reached the limit of 300 bytes for this file of 50 bytes; "
                             "the rest is not listed.]\n";
    const std::string ten(10, 'a');
    const std::string longPiece(700, 'b');  // longer than the listing's own first buffer
    struct Case {
        const char* name;
        uint64_t limit;  // 0: no bound
        std::vector<std::string> pieces;
        std::string expected;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"all fit", 300, {ten, ten}, ten + ten, false},
        {"exactly up to the room left for the cut line", 300,
         {std::string(300 - line.size() - 10, 'c'), ten}, std::string(300 - line.size() - 10, 'c') + ten, false},
        {"one byte past it", 300, {std::string(300 - line.size() - 10, 'c'), ten + "d", ten},
         std::string(300 - line.size() - 10, 'c') + line, true},
        {"a long piece that does not fit is not handed out in part", 300, {ten, longPiece, ten}, ten + line, true},
        {"a long piece that fits", 2000, {ten, longPiece}, ten + longPiece, false},
        {"no bound", 0, {longPiece, longPiece, longPiece}, longPiece + longPiece + longPiece, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        TV_Listing listing;
        listing.sink = [&](std::string_view piece) { out.append(piece); };
        listing.restart();
        if (c.limit == 300) listing.bound(300, 50);
        if (c.limit == 2000) listing.bound(2000, 50);
        for (const std::string& piece : c.pieces) listing.show("%s", piece.c_str());
        EXPECT_EQ(c.expected, out);
        EXPECT_EQ(c.cut, listing.cut());
        EXPECT_EQ(!c.cut, listing.active());
        EXPECT_EQ(out.size(), listing.shown());
        EXPECT_LE(out.size(), c.limit == 0 ? UINT64_MAX : c.limit);
        // The next file starts afresh.
        listing.restart();
        out.clear();
        listing.show("%s", ten.c_str());
        EXPECT_EQ(ten, out);
    }
}

struct Shape {
    const char* name;
    const char* fileName;
    std::function<Bytes()> make;
    // False where another limit already keeps the text within the bound
    // (a maker note's listing counts against the read budget).
    bool cut = true;
};

const std::vector<Shape>& costlyShapes() {
    static const std::vector<Shape> shapes = {
        {"TIFF: three overlapping directories of values outside the file", "a.tif",
         [] { return fvtest::valuesOutsideTiff(5000, 3, 60000); }},
        {"CRW: 600 ShotInfo entries over one value", "b.crw", [] { return fvtest::repeatedShotInfoCrw(600, 512); }},
        {"X3F: 20,000 property rows naming one value", "c.x3f",
         [] { return fvtest::repeatedPropertyX3f(20000, 300, "LENSNAME"); }},
        {"100 chained small directories of RATIONAL lists over one value", "d.tif",
         [] { return manySmallDirectoriesTiff(100, 100); }},
        {"a maker note of 5,000 long OwnerName look-ups", "e.tif",
         [] { return fvtest::repeatedOwnerNameTiff(5000, 1000); }, false},
    };
    return shapes;
}

TEST(ListingBound, CostlyShapesAreCutOnceAtTheirBoundWithTheReasonAndNothingAfter) {
    for (const Shape& s : costlyShapes()) {
        const Bytes bytes = s.make();
        SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(bytes.size()) + " bytes");
        ASSERT_LE(bytes.size(), 1u << 20);
        const Listed l = listAsTheExamineWindow(bytes, s.fileName);
        const std::string cut = cutLineFor(bytes);
        EXPECT_LE(l.sunk.size(), boundFor(bytes));
        EXPECT_EQ(l.sunk, l.displayed);
        if (!s.cut) {
            EXPECT_EQ(std::string::npos, l.sunk.find("[Listing cut here: "));
            continue;
        }
        EXPECT_EQ(1u, occurrences(l.sunk, cut)) << l.sunk.substr(l.sunk.size() > 300 ? l.sunk.size() - 300 : 0);
        EXPECT_TRUE(l.sunk.size() >= cut.size() && l.sunk.compare(l.sunk.size() - cut.size(), cut.size(), cut) == 0)
            << "something follows the cut line";
        // The listing reached its bound: only a last piece that did not fit
        // is left out before the cut line.
        EXPECT_GT(l.sunk.size(), boundFor(bytes) / 2);
    }
}

TEST(ListingBound, TheCutStopsTheListingOnlyNotTheReadersVerdict) {
    // Values outside the file cost an entry each; the walk goes on past the
    // cut and ends as the other paths end it.
    const Bytes outside = fvtest::valuesOutsideTiff(5000, 3, 60000);
    const Listed l = listAsTheExamineWindow(outside, "a.tif");
    TV_TIFF plain(nullptr, nullptr, false, outside.data(), static_cast<long>(outside.size()));
    const bool opened = plain.open("a.tif", true, false, false, false, false);
    EXPECT_EQ(opened, l.opened);
    EXPECT_EQ(std::string(plain.errmsg), l.error);
    // And the same for a file whose walk is sound throughout.
    const Bytes rows = fvtest::repeatedPropertyX3f(20000, 300, "LENSNAME");
    EXPECT_TRUE(listAsTheExamineWindow(rows, "c.x3f").opened);
}

std::string writeTemp(const std::string& name, const Bytes& bytes) {
    const std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return std::string();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written ? path : std::string();
}

TEST(ListingBound, AReaderOpenedAgainListsTheNextFileWhole) {
    const std::string costly = writeTemp("listing_bound_costly.crw", fvtest::repeatedShotInfoCrw(600, 512));
    const std::string camera =
        writeTemp("listing_bound_camera.cr2", fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", "2024:03:04 05:06:07", 1));
    ASSERT_FALSE(costly.empty());
    ASSERT_FALSE(camera.empty());
    std::string fresh;
    {
        TV_TIFF reader;
        reader.setListingSink([&](std::string_view piece) { fresh.append(piece); });
        ASSERT_TRUE(reader.open(camera.c_str(), true, false, false, false, false)) << reader.errmsg;
    }
    std::string listing;
    TV_TIFF reader;
    reader.setListingSink([&](std::string_view piece) { listing.append(piece); });
    reader.open(costly.c_str(), true, false, false, false, false);
    EXPECT_EQ(1u, occurrences(listing, "\n[Listing cut here: "));
    listing.clear();
    ASSERT_TRUE(reader.open(camera.c_str(), true, false, false, false, false)) << reader.errmsg;
    EXPECT_EQ(fresh, listing);
    EXPECT_EQ(std::string::npos, listing.find("[Listing cut here: "));
    std::remove(costly.c_str());
    std::remove(camera.c_str());
}

// Files as cameras write them: each is listed whole, with no cut line.
TEST(ListingBound, CameraFilesOfEveryKindAreListedWhole) {
    struct Control {
        const char* name;
        const char* fileName;
        Bytes bytes;
        const char* lastLine;  // the walk's own last words
    };
    fvtest::JpegOptions jpeg;
    jpeg.width = 640;
    jpeg.height = 480;
    jpeg.exifTiff = fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", "2024:03:04 05:06:07", 2);
    const std::vector<Control> controls = {
        {"CR2", "a.cr2", fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", "2024:03:04 05:06:07", 1),
         "\nNumber of Sub IFDs: 0\n"},
        {"JPEG", "a.jpg", fvtest::buildJpeg(jpeg), "\nNumber of Sub IFDs: 0\n"},
        {"ORF", "a.orf", fvtest::cameraOrf("2024:03:04 05:06:07", 3), "\nNumber of Sub IFDs: 0\n"},
        {"RW2", "a.rw2", fvtest::cameraRw2("2024:03:04 05:06:07", 4), "\nNumber of Sub IFDs: 0\n"},
        {"RAF", "a.raf", fvtest::cameraRaf("2024:03:04 05:06:07", 5), "\nNumber of Sub IFDs: 0\n"},
        {"MRW", "a.mrw", fvtest::cameraMrw("2024:03:04 05:06:07", 6), "\nNumber of Sub IFDs: 0\n"},
        {"X3F", "a.x3f", fvtest::cameraX3f("2024:03:04 05:06:07", 7), "\tTIME = 1709528767\n"},
        {"CRW with one ShotInfo", "a.crw", fvtest::repeatedShotInfoCrw(1, 512), "\t\t\t?: -2\n"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        const Listed l = listAsTheExamineWindow(c.bytes, c.fileName);
        EXPECT_TRUE(l.opened) << l.error;
        EXPECT_EQ(std::string::npos, l.sunk.find("[Listing cut here: "));
        EXPECT_EQ(0u, l.sunk.find(std::string(c.fileName) + "\n"));
        const std::string last = c.lastLine;
        EXPECT_TRUE(l.sunk.size() > last.size() && l.sunk.compare(l.sunk.size() - last.size(), last.size(), last) == 0)
            << l.sunk.substr(l.sunk.size() > 200 ? l.sunk.size() - 200 : 0);
        EXPECT_EQ(l.sunk, l.displayed);
    }
}

}  // namespace
