// Links between directories that lead nowhere sound: a damaged directory costs
// only itself. The file stays readable with every value read so far and every
// other directory; only IFD0 itself must be sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/jpeg_builder.h"
#include "tests/support/reader_probe.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::Bytes;
using fvtest::OpenFlags;
using fvtest::ReaderProbe;
using fvtest::TiffBuilder;
using fvtest::TiffDir;

constexpr uint32_t kFarPastTheEnd = 0x3A800000u;  // some 980 MB
constexpr uint16_t kEntriesPromised = 500;

const OpenFlags kMacroEngineFlags{true, true, true, false, false};

// The shape of an Android phone's JPEG of 2011: IFD0 with Make, Model and an
// Exif pointer; an Exif directory of 104 garbage entries (types past the
// last known one, counts in the billions, values far past the end of the
// block) whose link to a next directory points far past the end.
Bytes phoneExif(bool big) {
    TiffBuilder b(big);
    TiffDir& ifd0 = b.ifd0();
    ifd0.ascii(271, "HTC").ascii(272, "Desire HD").shortValue(274, 1);
    TiffDir& exif = ifd0.exif();
    uint32_t noise = 12345;
    for (int i = 0; i < 104; ++i) {
        noise = noise * 1103515245u + 12345u;
        const uint16_t tag = static_cast<uint16_t>(noise >> 16);
        switch (i % 3) {
        case 0: exif.rawEntry(tag, static_cast<uint16_t>(14 + (noise & 0x3FF)), noise, noise); break;
        case 1: exif.rawEntry(tag, fvtest::kLong, 0x80000000u | noise, noise); break;
        default: exif.rawEntry(tag, fvtest::kShort, 40, 0x7F000000u | (noise & 0xFFFFFE)); break;
        }
    }
    exif.nextOffset(kFarPastTheEnd);
    return b.build();
}

TEST(ReaderDamagedLinks, PhoneJpegKeepsMakeAndModelPastItsGarbageExifDirectory) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        fvtest::JpegOptions options;
        options.exifTiff = phoneExif(big);
        ReaderProbe probe(fvtest::buildJpeg(options));
        for (const OpenFlags& flags : {OpenFlags{}, kMacroEngineFlags}) {
            ASSERT_TRUE(probe.open(flags, "IMAG0042.jpg")) << probe.reader().errmsg;
            EXPECT_STREQ("HTC", probe.header().Make);
            EXPECT_STREQ("Desire HD", probe.header().Model);
            ASSERT_TRUE(probe.first().exifIFD);
            EXPECT_FALSE(probe.first().exifIFD->next);
            EXPECT_EQ(1u, probe.countInListing("\nWARNING: Next Image File Directory offset "));
            EXPECT_EQ(1u, probe.countInListing(" lies outside the file; not followed.\n")) << probe.listing();
        }
        // The macro engine's fields: Make and Model are there to name folders.
        const fvtest::NamedFields fields = fvtest::namedFieldsOf(probe.reader());
        EXPECT_NE(fields.end(), std::find(fields.begin(), fields.end(), std::make_pair(std::string("Make"),
                                                                                        std::string("HTC"))));
        EXPECT_NE(fields.end(), std::find(fields.begin(), fields.end(),
                                          std::make_pair(std::string("Model"), std::string("Desire HD"))));
    }
}

// How a link of one kind is made to point at `target`, and the label of the
// directory it leads to. Each structure also holds one sound directory of
// another kind, which must be read whatever happens to the damaged one.
struct LinkKind {
    const char* name;
    const char* label;  // nullptr: the walk does not follow this kind
    // The macro engine's walk (quick, collecting) follows only the Exif
    // pointer: no next directory, and GPS and SubIFD pointers are not
    // collectable.
    bool macroEngineFollows;
    bool macroEngineReadsTheSoundOne;
    std::function<void(TiffDir& ifd0, uint32_t target)> point;
    std::function<bool(ReaderProbe&)> soundDirectoryRead;
};

bool exifRead(ReaderProbe& p) {
    return p.first().exifIFD != nullptr && std::string(p.header().DateTimeDigitized) == "2011:05:06 07:08:09";
}

bool gpsRead(ReaderProbe& p) { return p.first().gpsIFD != nullptr; }

void soundExif(TiffDir& ifd0) { ifd0.exif().ascii(36868, "2011:05:06 07:08:09"); }

void soundGps(TiffDir& ifd0) { ifd0.gps().bytes(0, {2, 2, 0, 0}); }

const std::vector<LinkKind>& linkKinds() {
    static const std::vector<LinkKind> kinds = {
        {"next directory", "Next", false, true,
         [](TiffDir& d, uint32_t target) {
             soundExif(d);
             d.nextOffset(target);
         },
         exifRead},
        {"Exif pointer", "EXIF", true, false,
         [](TiffDir& d, uint32_t target) {
             d.rawEntry(34665, fvtest::kLong, 1, target);
             soundGps(d);
         },
         gpsRead},
        {"GPS pointer", "GPS", false, true,
         [](TiffDir& d, uint32_t target) {
             soundExif(d);
             d.rawEntry(34853, fvtest::kLong, 1, target);
         },
         exifRead},
        {"SubIFD pointer", "Sub", false, true,
         [](TiffDir& d, uint32_t target) {
             d.rawEntry(330, fvtest::kLong, 1, target);
             soundExif(d);
         },
         exifRead},
        // The Interoperability directory is listed as a value, never walked.
        {"Interoperability pointer", nullptr, false, false,
         [](TiffDir& d, uint32_t target) {
             d.exif().ascii(36868, "2011:05:06 07:08:09").rawEntry(40965, fvtest::kLong, 1, target);
             soundGps(d);
         },
         [](ReaderProbe& p) { return exifRead(p) && gpsRead(p); }},
    };
    return kinds;
}

// A structure with one damaged link of `kind`.
struct Damage {
    const char* name;
    const char* warning;  // the end of the WARNING line
    // Builds the file; `build(target)` lays the structure out with the link
    // pointing at `target`.
    std::function<Bytes(const std::function<Bytes(uint32_t)>& build, bool big)> make;
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> list = {
        {"target far past the end", " lies outside the file; not followed.\n",
         [](const auto& build, bool) { return build(kFarPastTheEnd); }},
        // A count at the very end of the file that promises 500 entries.
        {"entry table running past the end", " entries) runs past the end of the file; not followed.\n",
         [](const auto& build, bool big) {
             const uint32_t end = static_cast<uint32_t>((build(0).size() + 1) & ~size_t{1});
             Bytes bytes = build(end);
             bytes.resize(end, 0);
             const uint8_t high = kEntriesPromised >> 8, low = kEntriesPromised & 0xFF;
             bytes.push_back(big ? high : low);
             bytes.push_back(big ? low : high);
             bytes.resize(bytes.size() + 12, 0x11);  // one entry's worth
             return bytes;
         }},
        {"loop back to IFD0", " leads to a directory already read; not followed.\n",
         [](const auto& build, bool) { return build(8); }},
    };
    return list;
}

TEST(ReaderDamagedLinks, EachLinkKindAndDamageCostsOnlyItsDirectory) {
    for (const LinkKind& kind : linkKinds()) {
        for (const Damage& damage : damages()) {
            for (bool big : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + damage.name + (big ? ", MM" : ", II"));
                auto build = [&](uint32_t target) {
                    TiffBuilder b(big);
                    b.ifd0().ascii(271, "HTC").ascii(272, "Desire HD");
                    kind.point(b.ifd0(), target);
                    return b.build();
                };
                ReaderProbe probe(damage.make(build, big));
                for (const OpenFlags& flags : {OpenFlags{}, kMacroEngineFlags}) {
                    ASSERT_TRUE(probe.open(flags)) << probe.reader().errmsg << "\n" << probe.listing();
                    EXPECT_STREQ("HTC", probe.header().Make);
                    EXPECT_STREQ("Desire HD", probe.header().Model);
                    const bool macroEngine = flags.collect;
                    if (!macroEngine || kind.macroEngineReadsTheSoundOne) {
                        EXPECT_TRUE(kind.soundDirectoryRead(probe)) << probe.listing();
                    }
                    const size_t warnings = probe.countInListing("WARNING");
                    if (kind.label == nullptr || (macroEngine && !kind.macroEngineFollows)) {
                        EXPECT_EQ(0u, warnings) << probe.listing();
                        continue;
                    }
                    EXPECT_EQ(1u, warnings) << probe.listing();
                    EXPECT_EQ(1u, probe.countInListing(std::string("\nWARNING: ") + kind.label +
                                                       " Image File Directory "))
                        << probe.listing();
                    EXPECT_EQ(1u, probe.countInListing(damage.warning)) << probe.listing();
                }
            }
        }
    }
}

// IFD0 itself is the one directory the file cannot do without.
TEST(ReaderDamagedLinks, AnUnreadableFirstDirectoryStillFailsTheFile) {
    Bytes bytes = TiffBuilder(false).ifd0Offset(kFarPastTheEnd).build();
    ReaderProbe past(bytes);
    EXPECT_FALSE(past.open());
    EXPECT_STREQ("Read error - file may be short (reading entry count)", past.reader().errmsg);
}

}  // namespace
