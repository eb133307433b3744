// Writes the fuzz targets' seed corpus from the fixture builders:
//   make_fuzz_corpus OUTPUT_FOLDER
// gives OUTPUT_FOLDER/fuzz_NAME/SEED for each target.
#include "tests/support/camera_raws.h"
#include "tests/support/costly_files.h"
#include "tests/support/crw_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/makernote_builder.h"
#include "tests/support/raw_wrappers.h"
#include "tests/support/tiff_builder.h"
#include "tests/support/x3f_builder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using fvtest::Bytes;
using fvtest::MakerNoteBuilder;
using fvtest::MakerStyle;

bool put(const std::filesystem::path &folder, const std::string &name, const Bytes &bytes) {
    std::filesystem::create_directories(folder);
    if (!fvtest::writeBytes((folder / name).string(), bytes)) {
        std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
        return false;
    }
    return true;
}

// The maker-note target reads a make index, a flags byte, then the block.
Bytes makerSeed(uint8_t makeIndex, uint8_t flags, const Bytes &note) {
    Bytes seed = {makeIndex, flags};
    seed.insert(seed.end(), note.begin(), note.end());
    return seed;
}

bool makerNoteSeeds(const std::filesystem::path &out) {
    const auto folder = out / "fuzz_makernote";
    bool ok = true;
    // Values outside the entries are placed at offsets from the start of the
    // fuzz input, which the target treats as the file with tiffBase 0.
    ok &= put(folder, "canon", makerSeed(0, 0x02, MakerNoteBuilder(MakerStyle::Plain, false)
                                                      .addShorts(0x93, {0, 2, 50000})
                                                      .addLong(0x0c, 1234567)
                                                      .addAscii(0x06, "Canon EOS-1D Mark II")
                                                      .build(2)));
    ok &= put(folder, "olympus", makerSeed(1, 0, MakerNoteBuilder(MakerStyle::Olympus, false)
                                                     .addLong(0x101, 5000)
                                                     .addLong(0x102, 20000)
                                                     .addRational(0x204, 10, 20)
                                                     .build(2)));
    ok &= put(folder, "fujifilm", makerSeed(2, 0, MakerNoteBuilder(MakerStyle::Fujifilm, false)
                                                      .addAscii(0x0000, "0130")
                                                      .addShorts(0x1001, {3})
                                                      .build()));
    ok &= put(folder, "nikon_v2", makerSeed(3, 0x03, MakerNoteBuilder(MakerStyle::NikonV2, true)
                                                         .addLong(0xa7, 1234)
                                                         .addAscii(0xa0, "NO 3012345")
                                                         .addBytes(0x01, {0, 2, 1, 0})
                                                         .addRational(0x85, 7, 3)
                                                         .build()));
    ok &= put(folder, "nikon_v1", makerSeed(3, 0, MakerNoteBuilder(MakerStyle::NikonV1, false)
                                                      .addShorts(0x03, {2})
                                                      .build()));
    ok &= put(folder, "casio_qvc", makerSeed(4, 0, MakerNoteBuilder(MakerStyle::CasioQvc, false)
                                                       .addAscii(0x2001, "casio text")
                                                       .build(2)));
    ok &= put(folder, "minolta", makerSeed(5, 1, MakerNoteBuilder(MakerStyle::Plain, true)
                                                     .addShorts(0x00, {1})
                                                     .addLong(0x88, 100)
                                                     .addLong(0x89, 200)
                                                     .build()));
    ok &= put(folder, "sanyo", makerSeed(6, 0, MakerNoteBuilder(MakerStyle::Sanyo, false)
                                                   .addRational(0x223, 300, 10, true)
                                                   .build()));
    ok &= put(folder, "pentax", makerSeed(8, 1, MakerNoteBuilder(MakerStyle::AsahiAoc, true)
                                                    .addShorts(0x08, {1})
                                                    .build()));
    ok &= put(folder, "leica", makerSeed(9, 0, MakerNoteBuilder(MakerStyle::Leica, false)
                                                   .addShorts(0x01, {1})
                                                   .build()));
    ok &= put(folder, "panasonic", makerSeed(10, 0, MakerNoteBuilder(MakerStyle::Panasonic, false)
                                                        .addShorts(0x01, {2})
                                                        .build()));
    ok &= put(folder, "sigma", makerSeed(11, 0, MakerNoteBuilder(MakerStyle::Foveon, false)
                                                    .addAscii(0x02, "SN1234")
                                                    .build(2)));
    return ok;
}

// A camera-like TIFF: IFD0 with a strip image, an Exif directory with a
// maker note, a GPS directory, a SubIFD holding a JPEG preview and a
// thumbnail directory in the chain.
Bytes cameraTiff(bool bigEndian, const char *make, const Bytes &note, bool withPreview) {
    fvtest::TiffBuilder tiff(bigEndian);
    fvtest::TiffDir &ifd0 = tiff.ifd0();
    ifd0.shortValue(254, 0).ascii(271, make).ascii(272, "Model 1").shortValue(274, 6)
        .ascii(306, "2008:05:01 10:00:00").stripImage(4, 3, 2);
    ifd0.bytes(700, Bytes{'<', 'x', '/', '>'});
    ifd0.bytes(33723, Bytes{0x1C, 2, 25, 0, 4, 'A', 'l', 'p', 's'}, fvtest::kUndefined);
    fvtest::TiffDir &exif = ifd0.exif();
    exif.rationals(33434, {{1, 250}}).rationals(33437, {{8, 1}}).shorts(34855, {400})
        .ascii(36867, "2008:05:01 10:00:00").ascii(36868, "2008:05:01 10:00:00").ascii(37522, "25")
        .rationals(37380, {{0, 0}}, fvtest::kSRational);
    if (!note.empty())
        exif.bytes(37500, note, fvtest::kUndefined);
    ifd0.gps().bytes(0, Bytes{2, 2, 0, 0}).ascii(1, "N").rationals(2, {{47, 1}, {30, 1}, {0, 1}});
    if (withPreview) {
        fvtest::JpegOptions small;
        small.width = 8;
        small.height = 8;
        fvtest::TiffDir &sub = ifd0.subIFD();
        sub.shortValue(259, 6).blob(513, fvtest::buildJpeg(small), 514);
        ifd0.next().shortValue(259, 6).longValue(256, 8).longValue(257, 8);
    }
    return tiff.build();
}

bool imageFileSeeds(const std::filesystem::path &out) {
    const auto folder = out / "fuzz_imagefile";
    bool ok = true;
    Bytes canonNote = MakerNoteBuilder(MakerStyle::Plain, false).addShorts(0x93, {0, 2, 5}).addLong(0x0c, 7).build();
    Bytes nikonNote = MakerNoteBuilder(MakerStyle::NikonV2, true).addLong(0xa7, 12).addAscii(0xa0, "SN1").build();
    Bytes tiffLE = cameraTiff(false, "Canon", canonNote, true);
    Bytes tiffBE = cameraTiff(true, "NIKON CORPORATION", nikonNote, true);
    ok &= put(folder, "tiff_le", tiffLE);
    ok &= put(folder, "tiff_be", tiffBE);

    fvtest::TiffBuilder dng(false);
    dng.ifd0().bytes(50706, Bytes{1, 4, 0, 0}).ascii(271, "Canon").ascii(50708, "Canon EOS 5D")
        .stripImage(2, 2, 1);
    dng.ifd0().subIFD().shortValue(259, 7).longValue(256, 2).longValue(257, 2);
    ok &= put(folder, "dng", dng.build());

    Bytes exifOnly = cameraTiff(false, "OLYMPUS", MakerNoteBuilder(MakerStyle::Olympus, false)
                                                      .addLong(0x101, 8).addLong(0x102, 4).build(), false);
    fvtest::JpegOptions exifJpeg;
    exifJpeg.width = 8;
    exifJpeg.height = 8;
    exifJpeg.exifTiff = exifOnly;
    ok &= put(folder, "jpeg_exif", fvtest::buildJpeg(exifJpeg));
    fvtest::JpegOptions jfif = exifJpeg;
    jfif.jfif = true;
    jfif.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    ok &= put(folder, "jpeg_jfif_exif", fvtest::buildJpeg(jfif));
    fvtest::JpegOptions plain;
    plain.width = 8;
    plain.height = 8;
    plain.jfif = true;
    ok &= put(folder, "jpeg_jfif", fvtest::buildJpeg(plain));

    // A phone's JPEG with location off: a GPS directory with no entries,
    // then one whose next-directory link is not 0.
    fvtest::TiffBuilder locationOff(false);
    locationOff.ifd0().ascii(271, "HTC").ascii(306, "2014:06:01 12:34:56");
    locationOff.ifd0().exif().ascii(36868, "2014:06:01 12:34:56").child(40965);
    locationOff.ifd0().gps().next().ascii(270, "behind an empty directory");
    fvtest::JpegOptions emptyGps = plain;
    emptyGps.jfif = false;
    emptyGps.exifTiff = locationOff.build();
    ok &= put(folder, "jpeg_empty_gps", fvtest::buildJpeg(emptyGps));

    Bytes small = cameraTiff(true, "FUJIFILM", MakerNoteBuilder(MakerStyle::Fujifilm, false)
                                                   .addShorts(0x1001, {3}).build(), false);
    fvtest::RafOptions raf;
    raf.cfaData = Bytes(8, 1);
    ok &= put(folder, "raf", fvtest::wrapRaf(small, raf));
    fvtest::MrwOptions mrw;
    mrw.pixelData = Bytes(8, 2);
    ok &= put(folder, "mrw", fvtest::wrapMrw(cameraTiff(true, "Minolta Co., Ltd.", {}, false), mrw));
    ok &= put(folder, "text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});

    // A RW2-style file: the preview lies behind tag 46.
    fvtest::TiffBuilder rw2(false);
    rw2.ifd0().ascii(271, "Panasonic").blob(46, fvtest::buildJpeg(plain));
    ok &= put(folder, "rw2", rw2.build());
    return ok;
}

// Canon CRW heap trees and Sigma X3F property lists, for the image reader's
// target and for the one that fuzzes only these two formats.
bool rawHeapSeeds(const std::filesystem::path &out) {
    fvtest::CrwHeap cameraObject;
    cameraObject.value(0x080A, Bytes{'C', 'a', 'n', 'o', 'n', 0, 'E', 'O', 'S', 0}).text(0x0810, "Owner");
    fvtest::CrwHeap exif;
    exif.shorts(0x102A, {60, 0, 160, 3}).shorts(0x1029, {0, 50, 1, 2}).shorts(0x101C, {200})
        .longs(0x180E, {1199268672, 0, 0}).longs(0x1810, {3072, 2048, 1, 90});
    fvtest::CrwHeap props;
    props.text(0x0805, "raw").heap(0x2807, cameraObject).heap(0x300B, exif);
    fvtest::CrwHeap root;
    root.heap(0x300A, props).inEntry(0x1817, {1, 2, 3, 4});
    const Bytes crw = fvtest::buildCrw(root);

    fvtest::X3fProperties list;
    list.add("CAMMANUF", "SIGMA").add("CAMMODEL", "SIGMA DP1").add("TIME", "1199268672").add("ISO", "100");
    const Bytes x3f = fvtest::X3fBuilder().section("IMA2", Bytes(8, 0)).properties(list).build();
    const Bytes x3fOld = fvtest::X3fBuilder().version(2, 0).properties(list).build();

    bool ok = true;
    for (const char *target : {"fuzz_imagefile", "fuzz_rawheaps"}) {
        ok &= put(out / target, "crw", crw);
        ok &= put(out / target, "x3f", x3f);
    }
    ok &= put(out / "fuzz_rawheaps", "x3f_2_0", x3fOld);
    return ok;
}

bool jpegVerifySeeds(const std::filesystem::path &out) {
    const auto folder = out / "fuzz_jpegverify";
    fvtest::JpegOptions baseline;
    baseline.width = 16;
    baseline.height = 16;
    fvtest::JpegOptions progressive = baseline;
    progressive.progressive = true;
    fvtest::JpegOptions gray = baseline;
    gray.grayscale = true;
    gray.jfif = true;
    Bytes good = fvtest::buildJpeg(baseline);
    bool ok = true;
    ok &= put(folder, "baseline", good);
    ok &= put(folder, "progressive", fvtest::buildJpeg(progressive));
    ok &= put(folder, "gray_jfif", fvtest::buildJpeg(gray));
    ok &= put(folder, "cut", fvtest::truncatedInScan(good));
    ok &= put(folder, "bad_huffman", fvtest::withBadHuffmanData(good));
    // Small files whose frame claims far more than their data fills: the
    // decode is refused from the header alone.
    ok &= put(folder, "claims_progressive", fvtest::withFrameClaiming(fvtest::buildJpeg(progressive), 65500, 65500));
    ok &= put(folder, "claims_baseline", fvtest::withFrameClaiming(good, 45000, 45000));
    // Blocks of next to no bits, and scans visiting flat blocks hundreds of
    // times: refused by their blocks, or part way through their scans.
    ok &= put(folder, "sparse_arithmetic",
              fvtest::sparseBlocksJpeg(fvtest::BlockCoding::Arithmetic, true, 4096, 4096, 4096));
    ok &= put(folder, "sparse_one_bit",
              fvtest::sparseBlocksJpeg(fvtest::BlockCoding::OneBitHuffman, false, 4096, 4096, 4096));
    fvtest::JpegOptions scans = gray;
    scans.width = scans.height = 256;
    scans.progressive = scans.optimizeCoding = scans.flat = true;
    scans.refinedBits = 10;
    ok &= put(folder, "many_scans", fvtest::buildJpeg(scans));
    return ok;
}

// The writer target reads records of tag (2 bytes), type, location, value
// size (2), stored value (4), text length and the text; numbers little-endian.
void putField(Bytes &out, uint16_t tag, uint8_t type, uint8_t loc, uint16_t size, int32_t val,
              const std::string &text) {
    auto u = static_cast<uint32_t>(val);
    Bytes head = {uint8_t(tag), uint8_t(tag >> 8), type, loc, uint8_t(size), uint8_t(size >> 8),
                  uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24), uint8_t(text.size())};
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), text.begin(), text.end());
}

bool jpegWriterSeeds(const std::filesystem::path &out) {
    const auto folder = out / "fuzz_jpegwriter";
    Bytes camera, offsets, longAscii;
    putField(camera, 271, 2, 1, 6, 0, "Canon");
    putField(camera, 272, 2, 1, 13, 0, "Canon EOS 5D");
    putField(camera, 274, 3, 1, 2, 6, "6");
    putField(camera, 530, 3, 1, 4, -1, "2 1");
    putField(camera, 33434, 5, 2, 8, 300, "1/250");
    putField(camera, 33437, 5, 2, 8, 308, "8");
    putField(camera, 37380, 10, 2, 8, 316, "-1/3");
    putField(camera, 34855, 3, 2, 2, 400, "400");
    putField(offsets, 273, 4, 1, 4, 5000, "5000");
    putField(offsets, 330, 4, 1, 4, 900, "900");
    putField(offsets, 34665, 4, 1, 4, 300, "300");
    putField(offsets, 40965, 4, 2, 4, 800, "800");
    putField(offsets, 513, 4, 1, 4, 100, "100");
    putField(longAscii, 270, 2, 1, 300, 0, std::string(201, 'x') + "...");
    putField(longAscii, 50735, 2, 1, 5, 0, "SN1234567");
    bool ok = true;
    ok &= put(folder, "camera", camera);
    ok &= put(folder, "offsets", offsets);
    ok &= put(folder, "long_ascii", longAscii);
    return ok;
}

// An APP1 segment: marker, length, payload.
Bytes app1(const std::string &payload) {
    Bytes s = {0xFF, 0xE1, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// JPEGs a sidecar is merged into, with old XMP packets among and after the
// tables, where only a walk up to the scan finds them.
bool xmpJpegSeeds(const std::filesystem::path &out) {
    const auto folder = out / "fuzz_xmpjpeg";
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><old/></x:xmpmeta>";
    const Bytes xmp = app1(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + packet);
    const Bytes extended = app1(std::string("http://ns.adobe.com/xmp/extension/") + '\0' + std::string(32, 'A') +
                                std::string("\0\0\0\x04\0\0\0\0", 8) + "<x/>");
    fvtest::JpegOptions small;
    small.width = 8;
    small.height = 8;
    const Bytes plain = fvtest::buildJpeg(small);
    fvtest::JpegOptions early = small;
    early.xmp = packet;
    Bytes between = {0x00, 0x11, 0xFF, 0x00, 0xFF, 0xD0};
    between.insert(between.end(), xmp.begin(), xmp.end());
    bool ok = put(folder, "packet_before_tables", fvtest::buildJpeg(early));
    ok &= put(folder, "packet_after_dqt", fvtest::withBytesBeforeMarker(plain, 0xC0, xmp));
    ok &= put(folder, "packet_after_sof", fvtest::withBytesBeforeMarker(plain, 0xC4, xmp));
    ok &= put(folder, "two_packets", fvtest::withBytesBeforeMarker(fvtest::buildJpeg(early), 0xDA, xmp));
    ok &= put(folder, "extended_after_tables", fvtest::withBytesBeforeMarker(fvtest::buildJpeg(early), 0xC4, extended));
    ok &= put(folder, "bytes_between_segments", fvtest::withBytesBeforeMarker(plain, 0xDA, between));
    // A multi-picture file whose index the merge moves: packets on both
    // sides of the index, big-endian.
    fvtest::MultiPictureOptions index;
    index.bigEndian = true;
    index.afterIndex = xmp;
    ok &= put(folder, "multi_picture_index", fvtest::multiPictureJpeg(fvtest::buildJpeg(early), {}, plain, index));
    // A phone's JPEG whose packet describes the file itself: Extended XMP
    // and a gain map after the picture, placed by the index.
    fvtest::PhoneJpegOptions phone;
    phone.extendedBytes = 2000;
    ok &= put(folder, "phone_gain_map", fvtest::phoneJpeg(phone).file);
    // A 360 camera's photo sphere whose segment goes on after the packet's
    // trailer with NUL bytes and blanks.
    fvtest::JpegOptions sphere = small;
    sphere.xmp = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + fvtest::sphereCameraPacket() +
                 "\n<?xpacket end=\"r\"?>" + std::string("\0\0 \n\0", 5);
    ok &= put(folder, "photo_sphere_padded", fvtest::buildJpeg(sphere));
    // Indexes that place the second picture past the end of the file (an
    // editor dropped it) and where no picture starts.
    const Bytes multi = fvtest::multiPictureJpeg(plain, {}, plain);
    ok &= put(folder, "picture_past_the_end", Bytes(multi.begin(), multi.end() - static_cast<std::ptrdiff_t>(plain.size())));
    // The second entry's offset (little-endian, 50 bytes into the index's
    // TIFF header) one byte early: on the first picture's end marker.
    Bytes misplaced = multi;
    for (std::size_t at = 2; at + 58 < misplaced.size(); ++at) {
        if (misplaced[at] == 'M' && misplaced[at + 1] == 'P' && misplaced[at + 2] == 'F' && misplaced[at + 3] == 0) {
            uint8_t *offset = &misplaced[at + 4 + 50];
            uint32_t value = uint32_t(offset[0]) | uint32_t(offset[1]) << 8 | uint32_t(offset[2]) << 16 |
                             uint32_t(offset[3]) << 24;
            --value;
            for (int i = 0; i < 4; ++i)
                offset[i] = static_cast<uint8_t>(value >> (8 * i));
            break;
        }
    }
    ok &= put(folder, "picture_where_none_starts", misplaced);
    return ok;
}

} // namespace

// Camera files of every kind whose picture the same-image test locates.
bool imageDataSeeds(const std::filesystem::path &out) {
    const auto folder = out / "fuzz_imagedata";
    const std::string taken = "2024:03:15 10:01:00";
    fvtest::TiffBuilder tiff(false);
    tiff.ifd0().ascii(271, "Nikon").stripImage(16, 8, 4);
    tiff.ifd0().subIFD().shortValue(259, 6).blob(513, fvtest::buildJpeg({}), 514);
    bool ok = put(folder, "jpeg", fvtest::buildJpeg({}));
    ok &= put(folder, "tiff", tiff.build());
    ok &= put(folder, "orf", fvtest::cameraOrf(taken, 1));
    ok &= put(folder, "rw2", fvtest::cameraRw2(taken, 1));
    ok &= put(folder, "raf", fvtest::cameraRaf(taken, 1));
    ok &= put(folder, "mrw", fvtest::cameraMrw(taken, 1));
    ok &= put(folder, "x3f", fvtest::cameraX3f(taken, 1));
    ok &= put(folder, "iiq", fvtest::cameraIiq(taken, 1));
    fvtest::IiqShape bigEndianIiq;
    bigEndianIiq.bigEndian = true;
    ok &= put(folder, "iiq_big_endian", fvtest::cameraIiq(taken, 1, bigEndianIiq));
    ok &= put(folder, "tiff_jpeg_tables", fvtest::jpegCompressedTiff(taken, 2));
    // Metadata among and after the segments a decoder reads, a second
    // picture after the end marker, and places a decoder reads that the
    // walk may not take for the picture.
    const fvtest::Bytes plain = fvtest::buildJpeg({});
    ok &= put(folder, "jpeg_xmp_after_frame", fvtest::withMetadataAt(plain, fvtest::JpegMetadataPlace::XmpAfterFrame));
    ok &= put(folder, "jpeg_app13_between_tables",
              fvtest::withMetadataAt(plain, fvtest::JpegMetadataPlace::IptcBetweenTables));
    ok &= put(folder, "jpeg_byte_past_end", fvtest::withMetadataAt(plain, fvtest::JpegMetadataPlace::BytePastEnd));
    fvtest::Bytes twoPictures = plain;
    twoPictures.insert(twoPictures.end(), plain.begin(), plain.end());
    ok &= put(folder, "jpeg_second_picture", twoPictures);
    ok &= put(folder, "fax_tiff", fvtest::faxTiff(taken, 1, 0x5A));
    fvtest::RafOptions cfaBeforeHeader;
    cfaBeforeHeader.beforeCfaHeader = fvtest::Bytes(256, 0x11);
    cfaBeforeHeader.cfaDataBeforeHeader = true;
    fvtest::TiffBuilder rafExif(false);
    rafExif.ifd0().ascii(271, "FUJIFILM").ascii(306, taken);
    ok &= put(folder, "raf_cfa_before_header", fvtest::wrapRaf(rafExif.build(), cfaBeforeHeader));
    ok &= put(folder, "rw2_short_raw_data_offset", fvtest::rw2WithShortRawDataOffset(taken, 1, 64, 0x11));
    // Damaged or crafted shapes, scaled down to stay small in the tree: with
    // libFuzzer's -max_len of 1 MiB or more, mutations grow them back.
    ok &= put(folder, "chain_65_directories", fvtest::tiffDirectoryChain(taken, 65, 0x81));
    ok &= put(folder, "subifds_slong", fvtest::nefLikeRaw(taken, 1, fvtest::kSLong));
    ok &= put(folder, "subifds_past_end", fvtest::rawWithSubIfdsPastEnd(taken, 1));
    ok &= put(folder, "subifds_bomb", fvtest::subIfdsBomb(taken, 1u << 14, 0x80));
    ok &= put(folder, "strips_repeated", fvtest::overlappingStrips(taken, 1u << 13, 32u << 10, 1, false));
    ok &= put(folder, "strips_shifted", fvtest::overlappingStrips(taken, 1u << 13, 32u << 10, 1, true));
    ok &= put(folder, "x3f_repeated_sections", fvtest::x3fRepeatedZeroSections(taken, 1, 997, 64u << 10));
    ok &= put(folder, "x3f_shifted_sections", fvtest::x3fRepeatedZeroSections(taken, 1, 997, 64u << 10, 4096, true));
    return ok;
}

// Compact files whose fields claim far more than the file holds, so the
// fuzzers start from the shapes that cost the reader most: values spanning
// the whole file, directories overlapping one table, texts named thousands
// of times, maker notes of long look-ups. Each is a few KB to some tens of KB;
// fuzz with a -max_len above their size (README.md).
bool costlySeeds(const std::filesystem::path &out) {
    const auto image = out / "fuzz_imagefile";
    bool ok = put(image, "costly_whole_values", fvtest::overlappingDirectoriesTiff(1000, 1, 16 << 10));
    ok &= put(image, "costly_overlapping", fvtest::overlappingDirectoriesTiff(2000, 40, 32 << 10));
    fvtest::JpegOptions tiny;
    tiny.width = 8;
    tiny.height = 8;
    ok &= put(image, "costly_descriptions", fvtest::repeatedDescriptionTiff(100, 1000, fvtest::buildJpeg(tiny)));
    ok &= put(image, "costly_chained", fvtest::chainedWholeFileDirectoriesTiff(10, 32 << 10));
    ok &= put(image, "costly_owner_names", fvtest::repeatedOwnerNameTiff(2000, 1000));
    const auto heaps = out / "fuzz_rawheaps";
    ok &= put(heaps, "costly_artists", fvtest::repeatedArtistCrw(300, 4096));
    ok &= put(heaps, "costly_properties", fvtest::repeatedPropertyX3f(4000, 300));
    // Shapes whose structure listing passes its bound: values outside the
    // file, one ShotInfo named 600 times, 8,000 rows of one property.
    ok &= put(image, "listing_outside_values", fvtest::valuesOutsideTiff(5000, 3, 60000));
    ok &= put(heaps, "listing_shotinfo", fvtest::repeatedShotInfoCrw(600, 512));
    ok &= put(heaps, "listing_rows", fvtest::repeatedPropertyX3f(8000, 300, "LENSNAME"));
    // Canon, little-endian, values at offset 2 of the input (the note's own
    // start), each look-up 1,000 bytes.
    ok &= put(out / "fuzz_makernote", "costly_owner_names",
              makerSeed(0, 0x00, fvtest::repeatedOwnerNameNote(4000, 1000, 2, false)));
    return ok;
}

// Files whose every read is small and far from the one before, larger than
// the file layer takes whole (64 KiB), so the windows and their charges are
// what the fuzzers exercise: values each in another 64 KiB stretch, heap
// values taking turns among three places, one JPEG of long APP segments
// named many times, maker-note look-ups taking turns among three places.
bool farSeeds(const std::filesystem::path &out) {
    const auto image = out / "fuzz_imagefile";
    bool ok = put(image, "far_values", fvtest::farValuesTiff(600, 2, 256 << 10));
    const auto heaps = out / "fuzz_rawheaps";
    ok &= put(heaps, "far_heap_values", fvtest::alternatingValuesCrw(3000, 3, 40 << 10));
    ok &= put(out / "fuzz_imagedata", "far_repeated_jpeg", fvtest::repeatedJpegRw2("2024:03:15 10:01:00", 60, 2, 1));
    // Canon, little-endian: 3,000 OwnerName look-ups of 16 bytes among three
    // places 40 KiB apart in the input.
    constexpr uint32_t kDistance = 40 << 10;
    Bytes note = fvtest::repeatedOwnerNameNote(3000, 16, 0, false);
    const size_t noteEnd = 2 + note.size();
    for (size_t i = 0; i < 3000; ++i) {
        const uint32_t offset = static_cast<uint32_t>(noteEnd + (i % 3) * kDistance);
        for (int b = 0; b < 4; ++b) note[2 + 12 * i + 8 + b] = static_cast<uint8_t>(offset >> (8 * b));
    }
    Bytes seed = makerSeed(0, 0x00, note);
    seed.resize(noteEnd + 2 * kDistance + 16, 'O');
    ok &= put(out / "fuzz_makernote", "far_owner_names", seed);
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    bool ok = makerNoteSeeds(out);
    ok &= imageFileSeeds(out);
    ok &= jpegVerifySeeds(out);
    ok &= jpegWriterSeeds(out);
    ok &= xmpJpegSeeds(out);
    ok &= rawHeapSeeds(out);
    ok &= imageDataSeeds(out);
    ok &= costlySeeds(out);
    ok &= farSeeds(out);
    return ok ? 0 : 1;
}
