/*
 * Builds small camera files in memory for tests: raws based on TIFF, raws in their makers' own
 * containers, and TIFFs with unusual structures. Metadata goes through the builder classes, and
 * the picture data comes from sensorData or from a fixed fill byte, so a test can choose which
 * part of two files differs. Offsets that depend on the size of what precedes them are found by
 * laying the structure out twice, or by writing a zero and patching it later. The functions keep
 * no state between calls.
 */
#include "tests/support/camera_raws.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ctime>

#include "tests/support/crw_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/raw_wrappers.h"
#include "tests/support/x3f_builder.h"

namespace fvtest {
namespace {

// Matches the 64 by 32 pixels at two bytes each that the builders declare: 64 * 32 * 2 = 4096.
// Change the declared sizes with it.
constexpr size_t kSensorBytes = 4096;

// Sensor data: noise that only `seed` decides.
Bytes sensorData(uint32_t seed, size_t size = kSensorBytes) {
    Bytes data(size);
    // Xorshift never leaves a state of zero; the + 1 gives seed 0 the state 1 instead.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return data;
}

// The Exif a camera writes: make, model and time in IFD0, the capture time
// in the Exif directory.
Bytes exifOf(const char* make, const char* model, const std::string& taken, bool bigEndian) {
    TiffBuilder tiff(bigEndian);
    tiff.ifd0().ascii(271, make).ascii(272, model).ascii(306, taken);
    tiff.ifd0().exif().ascii(36867, taken).ascii(36868, taken);
    return tiff.build();
}

// The 48 by 32 size is repeated in the header that x3fPreviewSection writes, so the two have to
// change together.
Bytes previewJpeg(const Bytes& exif, uint32_t seed) {
    JpegOptions options;
    options.width = 48;
    options.height = 32;
    options.exifTiff = exif;
    options.seed = seed;
    return buildJpeg(options);
}

// Lowest byte first whatever the host's byte order: 0x00020000 becomes 00 00 02 00.
void putLE32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// An X3F image section header: "SECi", version 2.0, type, format, size.
Bytes x3fImageHeader(uint32_t type, uint32_t format, uint32_t columns, uint32_t rows, uint32_t rowSize) {
    Bytes header = {'S', 'E', 'C', 'i'};
    // With the four letters this makes a header of 4 + 6 * 4 = 28 bytes.
    for (uint32_t value : {0x00020000u, type, format, columns, rows, rowSize}) putLE32(header, value);
    return header;
}

// "YYYY:MM:DD HH:MM:SS" as seconds since the epoch, read as UTC.
std::string epochText(const std::string& taken) {
    struct tm parts {};
    if (std::sscanf(taken.c_str(), "%d:%d:%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return "0";
    // struct tm counts years from 1900 and months from 0, so "1970:01:02 00:00:10" becomes year
    // 70, month 0 and gives "86410". timegm ignores the local time zone, which keeps the result
    // the same on every machine.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return std::to_string(static_cast<long long>(timegm(&parts)));
}

// The time is stored in the Exif of the embedded JPEG here and once more, as epoch seconds, in
// x3fProperties; callers pass the same `taken` to both so that they agree.
Bytes x3fPreviewSection(const std::string& taken, uint32_t seed) {
    Bytes preview = x3fImageHeader(2, 18, 48, 32, 0);
    const Bytes jpeg = previewJpeg(exifOf("SIGMA", "SIGMA DP2 Merrill", taken, false), seed);
    preview.insert(preview.end(), jpeg.begin(), jpeg.end());
    return preview;
}

// The header keeps saying 32 rows of 128 bytes whatever `sensorBytes` is, so only the default 4096
// bytes match it exactly.
Bytes x3fSensorSection(uint32_t seed, size_t sensorBytes) {
    Bytes sensor = x3fImageHeader(3, 30, 64, 32, 128);
    const Bytes data = sensorData(seed, sensorBytes);
    sensor.insert(sensor.end(), data.begin(), data.end());
    return sensor;
}

X3fProperties x3fProperties(const std::string& taken) {
    X3fProperties properties;
    properties.add("CAMMANUF", "SIGMA").add("CAMMODEL", "SIGMA DP2 Merrill").add("TIME", epochText(taken));
    return properties;
}

// `layout(at)` built with `at` the offset where the bytes that follow its
// TIFF structure begin (known once the structure is laid out), then padded
// to it.
template <typename Layout>
Bytes laidOutBefore(const Layout& layout) {
    // The first pass, with 0 as the offset, only measures. A structure of 205 bytes gives (205 +
    // 3) / 4 * 4 = 208, and the resize then adds three zero bytes. This works only if the size of
    // the layout does not depend on the value of `at`, so `at` may be stored in a field but must
    // not decide how many there are.
    const uint32_t at = static_cast<uint32_t>((layout(0u).size() + 3) / 4 * 4);
    Bytes out = layout(at);
    out.resize(at, 0);
    return out;
}

}  // namespace

Bytes cameraTiffRaw(const std::string& make, const std::string& model, const std::string& taken, uint32_t seed,
                    const RawPreview& preview) {
    JpegOptions options;
    options.width = preview.width;
    options.height = preview.height;
    options.quality = preview.quality;
    options.jfif = preview.jfif;
    options.seed = seed;
    TiffBuilder raw(false);
    raw.ifd0().ascii(271, make).ascii(272, model).ascii(306, taken);
    // The preview and the sensor data sit in separate SubIFDs: this one holds a JPEG (compression
    // 6, tags 513 and 514), the next an uncompressed strip. Both come from the same seed, but
    // `preview` shapes the JPEG alone.
    raw.ifd0().subIFD().shortValue(259, 6).blob(513, buildJpeg(options), 514);
    raw.ifd0().subIFD().longValue(256, 64).longValue(257, 32).shortValue(259, 1).blob(273, sensorData(seed), 279);
    raw.ifd0().exif().ascii(36867, taken).ascii(36868, taken);
    return raw.build();
}

Bytes cameraOrf(const std::string& taken, uint32_t seed) {
    TiffBuilder orf(false);
    // Takes the place of TIFF's usual 42. In this little-endian file the bytes are 52 4F, so it
    // begins with "IIRO".
    orf.magic(0x4F52);
    orf.ifd0()
        .longValue(256, 64)
        .longValue(257, 32)
        .shortValue(258, 16)
        .shortValue(259, 1)
        .ascii(271, "OLYMPUS IMAGING CORP.  ")
        .ascii(272, "E-M5")
        .blob(273, sensorData(seed), 279)
        .ascii(306, taken);
    orf.ifd0().exif().ascii(36867, taken).ascii(36868, taken);
    return orf.build();
}

namespace {

// A camera-like RW2 whose RawDataOffset is a LONG at the sensor data, or with
// `shortSkip` a SHORT `shortSkip` bytes into it, its first `shortSkip` bytes
// then filled with `leadFill`.
Bytes rw2Of(const std::string& taken, uint32_t seed, const std::function<void(TiffDir&)>& extra, uint16_t shortSkip,
            uint8_t leadFill) {
    const Bytes preview = previewJpeg(exifOf("Panasonic", "DMC-GH4", taken, false), seed);
    // The sensor data follows the whole TIFF structure, so its offset is the
    // structure's size, known once it is laid out.
    const auto layout = [&](uint32_t rawAt) {
        TiffBuilder rw2(false);
        rw2.magic(0x55);
        // Tag 273 names the true start of the sensor data in both variants; only tag 280 moves.
        // With the data at 2048 and a skip of 16, tag 273 says 2048 and tag 280 says 2064.
        rw2.ifd0()
            .shortValue(2, 64)
            .shortValue(3, 32)
            .bytes(46, preview, kUndefined)
            .ascii(271, "Panasonic")
            .ascii(272, "DMC-GH4")
            .rawEntry(273, kLong, 1, rawAt)
            .rawEntry(279, kLong, 1, 0);
        if (shortSkip == 0) {
            rw2.ifd0().rawEntry(280, kLong, 1, rawAt);
        } else {
            // A SHORT holds 16 bits, so rawAt + shortSkip has to stay below 65536 for the offset
            // to survive the cast. The preview lies before the sensor data and counts towards
            // that.
            rw2.ifd0().shortValue(280, static_cast<uint16_t>(rawAt + shortSkip));
        }
        rw2.ifd0().ascii(306, taken);
        // Called once for each of the two layout passes, so it must add the same entries both
        // times; otherwise the measured offset no longer fits the second structure.
        if (extra) extra(rw2.ifd0());
        rw2.ifd0().exif().ascii(36867, taken).ascii(36868, taken);
        return rw2.build();
    };
    // Only the offsets' values change between the passes, not the number or type of the entries,
    // so the size measured with 0 holds for the real offset too.
    const uint32_t rawAt = static_cast<uint32_t>((layout(0).size() + 3) / 4 * 4);
    Bytes rw2 = layout(rawAt);
    rw2.resize(rawAt, 0);
    Bytes sensor = sensorData(seed);
    // Marks the bytes that a reader starting at the SHORT offset would skip. The min keeps a skip
    // larger than the sensor data from writing past its end.
    std::fill_n(sensor.begin(), std::min<size_t>(shortSkip, sensor.size()), leadFill);
    rw2.insert(rw2.end(), sensor.begin(), sensor.end());
    return rw2;
}

}  // namespace

// A skip of 0 selects the LONG offset and leaves the sensor noise untouched, which makes the fill
// byte irrelevant.
Bytes cameraRw2(const std::string& taken, uint32_t seed, const std::function<void(TiffDir&)>& extra) {
    return rw2Of(taken, seed, extra, 0, 0);
}

// `skip` should be above 0: with 0, rw2Of falls back to the LONG form and the file equals that of
// cameraRw2 without extras.
Bytes rw2WithShortRawDataOffset(const std::string& taken, uint32_t seed, uint16_t skip, uint8_t leadFill) {
    return rw2Of(taken, seed, {}, skip, leadFill);
}

// The model is given twice, in the container's options and in the Exif, and the two should stay
// equal.
Bytes cameraRaf(const std::string& taken, uint32_t seed) {
    RafOptions options;
    options.cameraName = "X-T2";
    options.cfaData = sensorData(seed);
    return wrapRaf(exifOf("FUJIFILM", "X-T2", taken, false), options);
}

// The Exif is big-endian here, unlike that of the RAF and X3F files.
Bytes cameraMrw(const std::string& taken, uint32_t seed) {
    MrwOptions options;
    options.pixelData = sensorData(seed);
    return wrapMrw(exifOf("KONICA MINOLTA", "DYNAX 7D", taken, true), options);
}

Bytes cameraX3f(const std::string& taken, uint32_t seed) { return cameraX3fEndingInZeros(taken, seed, 0); }

Bytes cameraX3fEndingInZeros(const std::string& taken, uint32_t seed, size_t trailingZeros) {
    Bytes sensor = x3fSensorSection(seed, kSensorBytes);
    // The zeros go inside the IMAG section, after the noise, so files with the same seed but
    // different `trailingZeros` share the first part of their sensor data and differ in the
    // section's length.
    sensor.resize(sensor.size() + trailingZeros, 0);
    X3fBuilder x3f;
    x3f.section("IMA2", x3fPreviewSection(taken, seed)).section("IMAG", sensor).properties(x3fProperties(taken));
    return x3f.build();
}

namespace {

// Numbers of a Phase One block in its byte order.
struct PhaseOneWriter {
    bool bigEndian;
    Bytes out;

    void u32(uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            // Picks the byte to write next: 0x400 comes out as 00 00 04 00 in big-endian order and
            // as 00 04 00 00 in little-endian order.
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    // Appends `bytes` padded to 4 and returns where they start.
    uint32_t value(const Bytes& bytes) {
        const uint32_t at = static_cast<uint32_t>(out.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
        // Rounds up to a multiple of 4: 30 bytes added at offset 12 end at 42, and two zeros bring
        // the size to 44.
        out.resize((out.size() + 3) / 4 * 4, 0);
        return at;
    }
};

// The sensor calibration: its own header, a defect list and its directory
// of 12-byte entries.
Bytes iiqSensorCalibration(bool bigEndian, bool valueOutside) {
    PhaseOneWriter calibration{bigEndian, {}};
    const char* head = bigEndian ? "MMMM\0\0\0\x01" : "IIII\x01\0\0\0";
    // Copied by length, because the literal contains zero bytes and cannot be treated as a C
    // string.
    calibration.out.assign(head, head + 8);
    calibration.u32(0);   // the directory's place, set below
    const Bytes defects = {0x10, 0, 0x20, 0, 0x81, 0, 0, 0, 0x11, 0, 0x21, 0, 0x83, 0, 0, 0};
    const uint32_t defectsAt = calibration.value(defects);
    const uint32_t directory = static_cast<uint32_t>(calibration.out.size());
    calibration.u32(1);
    calibration.u32(0);
    calibration.u32(0x400);
    // The structure has 12 bytes of head, 16 of defects, 8 before the entry and 12 for the entry,
    // 48 together. With `valueOutside` the entry claims 16 + 64 = 80 bytes from offset 12, which
    // ends at 92, well past the end of the calibration.
    calibration.u32(static_cast<uint32_t>(defects.size()) + (valueOutside ? 64 : 0));
    calibration.u32(defectsAt);
    PhaseOneWriter place{bigEndian, {}};
    place.u32(directory);
    // Overwrites the zero written at byte 8, now that the directory's place is known. A separate
    // writer gives the number the right byte order.
    std::copy(place.out.begin(), place.out.end(), calibration.out.begin() + 8);
    return calibration.out;
}

// The Phase One block, its offsets from its own first byte.
Bytes iiqBlock(const std::string& taken, uint32_t seed, const IiqShape& shape) {
    PhaseOneWriter block{shape.bigEndian, {}};
    const char* head = shape.bigEndian ? "MMMMRawC" : "IIIICwaR";
    block.out.assign(head, head + 8);
    block.u32(0);   // the directory's place, set below
    const Bytes sensor = sensorData(seed);
    const uint32_t sensorAt = block.value(sensor);
    const Bytes calibration = iiqSensorCalibration(shape.bigEndian, shape.calibrationValueOutside);
    const uint32_t calibrationAt = block.value(calibration);
    PhaseOneWriter rows{shape.bigEndian, {}};
    // One start offset per row, 0 to 3968 in steps of 128, the bytes in a row of 64 two-byte
    // pixels.
    for (uint32_t row = 0; row < 32; ++row) rows.u32(row * 128);
    const uint32_t rowsAt = block.value(rows.out);
    PhaseOneWriter matrix{shape.bigEndian, {}};
    // 0x3F800000 is 1.0 as a 32-bit float, so the nine values form an identity matrix.
    for (uint32_t bits : {0x3F800000u, 0u, 0u, 0u, 0x3F800000u, 0u, 0u, 0u, 0x3F800000u}) matrix.u32(bits);
    const uint32_t matrixAt = block.value(matrix.out);
    const std::string model = "IQ180, Factory Firmware: 1.01";
    const uint32_t modelAt = block.value(Bytes(model.begin(), model.end() + 1));

    // Written as four 32-bit numbers, 16 bytes an entry. In the table below, 4-byte values stand
    // in `value` themselves, and the larger ones are reached through an offset into the block.
    struct Entry {
        uint32_t tag, format, size, value;
    };
    const uint32_t epoch = static_cast<uint32_t>(std::stoul(epochText(taken)));
    // `sensorShort` makes the sensor entry claim 8 bytes instead of 4096 and wins over
    // `sensorPastEnd`, which adds 1 << 20 for a claim of 1052672 bytes, far beyond the block. The
    // data itself stays complete in both cases, so only the claimed size changes.
    std::vector<Entry> entries = {
        {0x10f, 1,
         shape.sensorShort ? 8u : static_cast<uint32_t>(sensor.size()) + (shape.sensorPastEnd ? 1u << 20 : 0u),
         sensorAt},
        {0x100, 4, 4, 0},
        {0x106, 4, 36, matrixAt},
        {0x108, 4, 4, 64},
        {0x109, 4, 4, 32},
        {0x10e, 4, 4, 1},
        {0x110, 1, static_cast<uint32_t>(calibration.size()), calibrationAt},
        {0x112, 4, 4, epoch},
        {0x21c, 4, static_cast<uint32_t>(rows.out.size()), rowsAt},
        {0x21d, 4, 4, shape.blackLevel},
        {0x301, 1, static_cast<uint32_t>(model.size() + 1), modelAt},
    };
    // The second entry's value is one higher than the first, so a test can tell which of the two a
    // reader used.
    if (shape.tagTwice) entries.push_back({0x21d, 4, 4, shape.blackLevel + 1u});
    // Taken after the last value() call, so that the directory follows the data and its offsets
    // are known.
    const uint32_t directory = static_cast<uint32_t>(block.out.size());
    block.u32(static_cast<uint32_t>(entries.size()));
    block.u32(0);
    for (const Entry& entry : entries) {
        for (uint32_t field : {entry.tag, entry.format, entry.size, entry.value}) block.u32(field);
    }
    PhaseOneWriter place{shape.bigEndian, {}};
    place.u32(directory);
    std::copy(place.out.begin(), place.out.end(), block.out.begin() + 8);
    return block.out;
}

}  // namespace

// The block goes directly behind the 8-byte TIFF header, at a place known before anything is laid
// out, so one pass is enough. Its inner offsets count from its own start and need no shift. The
// maker note entry (37500) gives kBlockAt and the block's size.
Bytes cameraIiq(const std::string& taken, uint32_t seed, const IiqShape& shape) {
    constexpr uint32_t kBlockAt = 8;
    const Bytes block = iiqBlock(taken, seed, shape);
    TiffBuilder iiq(shape.bigEndian);
    // Reserves the room that the copy below fills. Without it the copy would overwrite the
    // directories and their values.
    iiq.padding(block.size());
    iiq.ifd0().ascii(271, "Phase One").ascii(272, "IQ180").ascii(306, taken).stripImage(8, 8, 8, 0x60);
    iiq.ifd0()
        .exif()
        .ascii(36867, taken)
        .ascii(36868, taken)
        .rawEntry(37500, kUndefined, static_cast<uint32_t>(block.size()), kBlockAt);
    Bytes out = iiq.build();
    std::copy(block.begin(), block.end(), out.begin() + kBlockAt);
    return out;
}

Bytes jpegTablesOnly(uint8_t step) {
    // SOI, a DQT segment of one 8-bit table numbered 0, then EOI.
    constexpr uint8_t kHead[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    // Filling with `step` first sets the 64 table values at once; the head and the end marker then
    // overwrite both ends. The size is 7 + 64 + 2 = 73 bytes, and the segment length 0x43 is 67:
    // two length bytes, the table number and 64 values.
    Bytes tables(sizeof kHead + 64 + 2, step);
    std::copy(std::begin(kHead), std::end(kHead), tables.begin());
    tables[tables.size() - 2] = 0xFF;
    tables[tables.size() - 1] = 0xD9;
    return tables;
}

// Has no quantisation table (marker FF DB) of its own; jpegCompressedTiff supplies one in tag 347
// beside it.
Bytes abbreviatedJpegStrip() {
    return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
            0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34, 0x56, 0xFF, 0xD9};
}

// The strip is the same in every file, so two files that differ only in `tableStep` have equal
// strip bytes but different tables, and so describe different pictures.
Bytes jpegCompressedTiff(const std::string& taken, uint8_t tableStep) {
    TiffBuilder tiff(false);
    tiff.ifd0()
        .longValue(256, 8)
        .longValue(257, 8)
        .shortValue(258, 8)
        .shortValue(259, 7)
        .shortValue(262, 1)
        .ascii(271, "Canon")
        .blob(273, abbreviatedJpegStrip(), 279)
        .shortValue(277, 1)
        .longValue(278, 8)
        .ascii(306, taken)
        .bytes(347, jpegTablesOnly(tableStep), kUndefined);
    tiff.ifd0().exif().ascii(36867, taken).ascii(36868, taken);
    return tiff.build();
}

// The 96-byte strip is plain fill, not an encoded image. Files with the same `fill` but different
// `t4Options` therefore hold equal strip data and differ in how tag 292 says to read it.
Bytes faxTiff(const std::string& taken, uint32_t t4Options, uint8_t fill) {
    TiffBuilder tiff(false);
    tiff.ifd0()
        .longValue(256, 64)
        .longValue(257, 16)
        .shortValue(258, 1)
        .shortValue(259, 3)
        .shortValue(262, 0)
        .blob(273, Bytes(96, fill), 279)
        .shortValue(277, 1)
        .longValue(278, 16)
        .longValue(292, t4Options)
        .ascii(306, taken);
    tiff.ifd0().exif().ascii(36867, taken).ascii(36868, taken);
    return tiff.build();
}

Bytes tiffDirectoryChain(const std::string& taken, size_t directories, uint8_t lastFill) {
    TiffBuilder tiff(false);
    TiffDir* directory = &tiff.ifd0();
    directory->ascii(306, taken);
    // With three directories the first two get the fill 0x80 and the third `lastFill`, so a
    // difference shows only at the chain's end. With 0 the loop does not run, and IFD0 holds just
    // the time.
    for (size_t i = 1; i <= directories; ++i) {
        directory->stripImage(8, 8, 8, i == directories ? lastFill : 0x80);
        // Skipped for the last directory, since calling next() there would add one more to the
        // chain.
        if (i < directories) directory = &directory->next();
    }
    return tiff.build();
}

// `subIfdsType` sets the field type of the SubIFDs entry; the small image in IFD0 and the sensor
// data behind the entry do not depend on it.
Bytes nefLikeRaw(const std::string& taken, uint32_t seed, uint16_t subIfdsType) {
    TiffBuilder raw(false);
    raw.ifd0().ascii(271, "NIKON CORPORATION").ascii(272, "NIKON D700").ascii(306, taken).stripImage(16, 8, 8);
    raw.ifd0().subIFD().longValue(256, 64).longValue(257, 32).shortValue(259, 1).blob(273, sensorData(seed), 279);
    raw.ifd0().subIFDsType(subIfdsType);
    raw.ifd0().exif().ascii(36867, taken);
    return raw.build();
}

Bytes rawWithSubIfdsPastEnd(const std::string& taken, uint32_t seed) {
    TiffBuilder raw(false);
    raw.ifd0().ascii(271, "NIKON CORPORATION").ascii(272, "NIKON D700").ascii(306, taken).stripImage(16, 8, 8);
    // Two LONGs take 8 bytes, too many for the entry's own value field, so the last number is read
    // as the offset of an array, and it lies almost 2 GiB into a small file.
    raw.ifd0().rawEntry(330, kLong, 2, 0x7FFFFFF0u);
    // The sensor data, where only the lost SubIFD pointed.
    raw.ifd0().blob(0xC6FF, sensorData(seed));
    raw.ifd0().exif().ascii(36867, taken);
    return raw.build();
}

// Many entries share one array, so a small file describes a huge number of values. With
// `valuesEach` 1000 the loop writes 4086 entries that name 4086000 values between them, while the
// array itself takes 4000 bytes. `valuesEach` must be at least 2, because a single LONG would be
// stored in the entry and not be an offset.
Bytes subIfdsBomb(const std::string& taken, uint32_t valuesEach, uint8_t fill) {
    constexpr size_t kEntriesPerDirectory = 4096;
    Bytes out = laidOutBefore([&](uint32_t arrayAt) {
        TiffBuilder tiff(false);
        tiff.ifd0().ascii(306, taken).stripImage(8, 8, 8, fill);
        // stripImage writes 9 entries, the time one.
        for (size_t i = 10; i < kEntriesPerDirectory; ++i) tiff.ifd0().rawEntry(330, kLong, valuesEach, arrayAt);
        return tiff.build();
    });
    // Adds the shared array, all zeros, exactly at the offset the entries were given.
    out.resize(out.size() + static_cast<size_t>(valuesEach) * 4, 0);
    return out;
}

// The file ends with the offsets array, the byte counts array and one run of noise that the strips
// share. `strips` must be at least 2 for the two entries to refer to arrays, and `runBytes` must
// not be 0 when `shifted` is set, as it is then a divisor.
Bytes overlappingStrips(const std::string& taken, uint32_t strips, size_t runBytes, uint32_t seed, bool shifted) {
    Bytes out = laidOutBefore([&](uint32_t arraysAt) {
        TiffBuilder tiff(false);
        tiff.ifd0()
            .longValue(256, 1024)
            .longValue(257, static_cast<uint32_t>(runBytes / 1024))
            .shortValue(258, 8)
            .shortValue(259, 1)
            .shortValue(262, 1)
            .rawEntry(273, kLong, strips, arraysAt)
            .ascii(306, taken)
            .rawEntry(279, kLong, strips, arraysAt + 4 * strips);
        return tiff.build();
    });
    // Skips both arrays, 4 bytes per strip in each: with three strips the run starts 24 bytes
    // after the laid-out structure.
    const uint32_t runAt = static_cast<uint32_t>(out.size() + 8 * static_cast<size_t>(strips));
    out.reserve(runAt + runBytes);
    // Unshifted, each strip covers the whole run. Shifted, strip i starts i bytes later and is i
    // bytes shorter: with a run of 4096 the lengths are 4096, 4095, 4094 and so on. Each strip
    // thus ends where the run ends, and the remainder keeps the length from reaching 0.
    for (uint32_t i = 0; i < strips; ++i) putLE32(out, runAt + (shifted ? static_cast<uint32_t>(i % runBytes) : 0));
    for (uint32_t i = 0; i < strips; ++i)
        putLE32(out, static_cast<uint32_t>(runBytes - (shifted ? i % runBytes : 0)));
    const Bytes run = sensorData(seed, runBytes);
    out.insert(out.end(), run.begin(), run.end());
    return out;
}

Bytes x3fRepeatedZeroSections(const std::string& taken, uint32_t seed, size_t repeats, size_t zeroBytes,
                              size_t sensorBytes, bool shifted) {
    X3fBuilder x3f;
    x3f.section("IMA2", x3fPreviewSection(taken, seed))
        .section("IMAG", x3fSensorSection(seed, sensorBytes))
        .section("IMAG", Bytes(zeroBytes, 0));
    // Starts at 1 because the first all-zero section is already there: `repeats` 4 adds three
    // more, shifted by 1, 2 and 3 when asked. Values of 0 and 1 give the same file.
    for (size_t i = 1; i < repeats; ++i) x3f.sameBytesAs("IMAG", 2, shifted ? static_cast<uint32_t>(i) : 0);
    x3f.properties(x3fProperties(taken));
    return x3f.build();
}

// Builds the heaps from the inside out, each filled before it is handed to its parent. Only
// `owner` varies; the time and the 2000 bytes of image data are constants, so files with different
// owners have equal picture data.
Bytes cameraCrw(const std::string& owner) {
    CrwHeap cameraObject;
    cameraObject.text(0x0810, owner);
    CrwHeap exifInformation;
    exifInformation.longs(0x180E, {1710496860, 0, 0});
    CrwHeap imageProps;
    imageProps.text(0x0805, "EOS D60 raw").heap(0x2807, cameraObject).heap(0x300B, exifInformation);
    CrwHeap root;
    root.heap(0x300A, imageProps).value(0x2005, Bytes(2000, 0x5A));
    return buildCrw(root);
}

// Carries the same Exif tags that exifOf writes, in big-endian order, but around a JPEG of the
// builder's default size instead of the small preview.
Bytes canonJpeg(const std::string& taken, uint32_t seed) {
    TiffBuilder tiff(true);
    tiff.ifd0().ascii(271, "Canon").ascii(272, "Canon EOS 5D").ascii(306, taken);
    tiff.ifd0().exif().ascii(36867, taken).ascii(36868, taken);
    JpegOptions options;
    options.exifTiff = tiff.build();
    options.seed = seed;
    return buildJpeg(options);
}

}  // namespace fvtest
