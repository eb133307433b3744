#include "tests/support/camera_raws.h"

#include <cstdio>
#include <ctime>

#include "tests/support/jpeg_builder.h"
#include "tests/support/raw_wrappers.h"
#include "tests/support/x3f_builder.h"

namespace fvtest {
namespace {

constexpr size_t kSensorBytes = 4096;

// Sensor data: noise that only `seed` decides.
Bytes sensorData(uint32_t seed, size_t size = kSensorBytes) {
    Bytes data(size);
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

Bytes previewJpeg(const Bytes& exif, uint32_t seed) {
    JpegOptions options;
    options.width = 48;
    options.height = 32;
    options.exifTiff = exif;
    options.seed = seed;
    return buildJpeg(options);
}

void putLE32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// An X3F image section header: "SECi", version 2.0, type, format, size.
Bytes x3fImageHeader(uint32_t type, uint32_t format, uint32_t columns, uint32_t rows, uint32_t rowSize) {
    Bytes header = {'S', 'E', 'C', 'i'};
    for (uint32_t value : {0x00020000u, type, format, columns, rows, rowSize}) putLE32(header, value);
    return header;
}

// "YYYY:MM:DD HH:MM:SS" as seconds since the epoch, read as UTC.
std::string epochText(const std::string& taken) {
    struct tm parts {};
    if (std::sscanf(taken.c_str(), "%d:%d:%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return "0";
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return std::to_string(static_cast<long long>(timegm(&parts)));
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
    raw.ifd0().subIFD().shortValue(259, 6).blob(513, buildJpeg(options), 514);
    raw.ifd0().subIFD().longValue(256, 64).longValue(257, 32).shortValue(259, 1).blob(273, sensorData(seed), 279);
    raw.ifd0().exif().ascii(36867, taken).ascii(36868, taken);
    return raw.build();
}

Bytes cameraOrf(const std::string& taken, uint32_t seed) {
    TiffBuilder orf(false);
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

Bytes cameraRw2(const std::string& taken, uint32_t seed) {
    const Bytes preview = previewJpeg(exifOf("Panasonic", "DMC-GH4", taken, false), seed);
    // The sensor data follows the whole TIFF structure, so its offset is the
    // structure's size, known once it is laid out.
    const auto layout = [&](uint32_t rawAt) {
        TiffBuilder rw2(false);
        rw2.magic(0x55);
        rw2.ifd0()
            .shortValue(2, 64)
            .shortValue(3, 32)
            .bytes(46, preview, kUndefined)
            .ascii(271, "Panasonic")
            .ascii(272, "DMC-GH4")
            .rawEntry(273, kLong, 1, rawAt)
            .rawEntry(279, kLong, 1, 0)
            .rawEntry(280, kLong, 1, rawAt)
            .ascii(306, taken);
        rw2.ifd0().exif().ascii(36867, taken).ascii(36868, taken);
        return rw2.build();
    };
    const uint32_t rawAt = static_cast<uint32_t>((layout(0).size() + 3) / 4 * 4);
    Bytes rw2 = layout(rawAt);
    rw2.resize(rawAt, 0);
    const Bytes sensor = sensorData(seed);
    rw2.insert(rw2.end(), sensor.begin(), sensor.end());
    return rw2;
}

Bytes cameraRaf(const std::string& taken, uint32_t seed) {
    RafOptions options;
    options.cameraName = "X-T2";
    options.cfaData = sensorData(seed);
    return wrapRaf(exifOf("FUJIFILM", "X-T2", taken, false), options);
}

Bytes cameraMrw(const std::string& taken, uint32_t seed) {
    MrwOptions options;
    options.pixelData = sensorData(seed);
    return wrapMrw(exifOf("KONICA MINOLTA", "DYNAX 7D", taken, true), options);
}

Bytes cameraX3f(const std::string& taken, uint32_t seed) {
    Bytes preview = x3fImageHeader(2, 18, 48, 32, 0);
    const Bytes jpeg = previewJpeg(exifOf("SIGMA", "SIGMA DP2 Merrill", taken, false), seed);
    preview.insert(preview.end(), jpeg.begin(), jpeg.end());
    Bytes sensor = x3fImageHeader(3, 30, 64, 32, 128);
    const Bytes data = sensorData(seed);
    sensor.insert(sensor.end(), data.begin(), data.end());
    X3fProperties properties;
    properties.add("CAMMANUF", "SIGMA").add("CAMMODEL", "SIGMA DP2 Merrill").add("TIME", epochText(taken));
    X3fBuilder x3f;
    x3f.section("IMA2", preview).section("IMAG", sensor).properties(properties);
    return x3f.build();
}

}  // namespace fvtest
