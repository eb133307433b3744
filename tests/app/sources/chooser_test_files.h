// Image files for the chooser tests, built in code.
#pragma once

#include <string>

#include "tests/support/jpeg_builder.h"
#include "tests/support/tiff_builder.h"

namespace chooserfiles {

using fvtest::Bytes;

// A 640 x 480 JPEG carrying an Exif thumbnail (64 x 48 unless given); with `dateTime` its
// IFD0 has that DateTime.
inline Bytes jpegWithThumbnail(const std::string &dateTime = std::string(), uint32_t seed = 1, int thumbWidth = 64,
                               int thumbHeight = 48) {
    fvtest::JpegOptions small;
    small.width = thumbWidth;
    small.height = thumbHeight;
    small.seed = seed;
    fvtest::TiffBuilder exif;
    if (!dateTime.empty()) exif.ifd0().ascii(306, dateTime);
    exif.ifd0().shortValue(274, 1);
    exif.ifd0().next().shortValue(259, 6).blob(513, fvtest::buildJpeg(small), 514);
    fvtest::JpegOptions big;
    big.width = 640;
    big.height = 480;
    big.seed = seed;
    big.exifTiff = exif.build();
    return fvtest::buildJpeg(big);
}

// A TIFF raw whose only picture is a 160 x 120 RGB strip image, red in its
// top half and blue below, with `orientation`.  `claimedWidth` and
// `claimedHeight` (0: the true ones) let ImageWidth/ImageLength promise more.
inline Bytes tiffWithStrip(int orientation, uint32_t claimedWidth = 0, uint32_t claimedHeight = 0) {
    const uint32_t width = 160, height = 120;
    Bytes strip;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool top = y < height / 2;
            strip.push_back(top ? 220 : 0);
            strip.push_back(0);
            strip.push_back(top ? 0 : 220);
        }
    fvtest::TiffBuilder tiff;
    tiff.ifd0()
        .longValue(256, claimedWidth ? claimedWidth : width)
        .longValue(257, claimedHeight ? claimedHeight : height)
        .shorts(258, {8, 8, 8})
        .shortValue(259, 1)
        .shortValue(262, 2)
        .ascii(271, "Testmaker")
        .blobs(273, {strip})
        .shortValue(274, static_cast<uint16_t>(orientation))
        .shortValue(277, 3)
        .longValue(278, height)
        .longValue(279, static_cast<uint32_t>(strip.size()));
    return tiff.build();
}

// A TIFF raw whose only picture is the JPEG preview `jpeg`, in IFD1.
inline Bytes tiffWithJpegPreview(const Bytes &jpeg) {
    fvtest::TiffBuilder tiff;
    tiff.ifd0().ascii(271, "Testmaker").shortValue(274, 1);
    tiff.ifd0().next().shortValue(259, 6).blob(513, jpeg, 514);
    return tiff.build();
}

// The JPEG `options` describe, with an Exif segment (the image reader opens
// no JPEG without one) and no Exif thumbnail, so its whole picture is shown.
inline Bytes jpegWithExif(fvtest::JpegOptions options) {
    fvtest::TiffBuilder exif;
    exif.ifd0().ascii(271, "Testmaker").shortValue(274, 1);
    options.exifTiff = exif.build();
    return fvtest::buildJpeg(options);
}

// A JPEG of `width` x `height` with Exif.
inline Bytes exifJpeg(int width, int height, bool progressive) {
    fvtest::JpegOptions options;
    options.width = width;
    options.height = height;
    options.progressive = progressive;
    return jpegWithExif(options);
}

// A flat progressive picture with Exif, as real encoders write a one-colour
// frame: libjpeg's own progressive script, gray or colour (4:2:0, or 4:4:4
// with `fullChroma`).
inline Bytes flatProgressiveJpeg(int width, int height, bool grayscale, bool fullChroma = false) {
    fvtest::JpegOptions options;
    options.width = width;
    options.height = height;
    options.grayscale = grayscale;
    options.fullChroma = fullChroma;
    options.progressive = options.flat = true;
    return jpegWithExif(options);
}

// A real-size picture: 2048 x 1536.
inline Bytes realSizeJpeg(bool progressive) { return exifJpeg(2048, 1536, progressive); }

// A small real JPEG with Exif whose frame claims `width` x `height`.
inline Bytes claimingJpeg(uint16_t width, uint16_t height, bool progressive) {
    return fvtest::withFrameClaiming(exifJpeg(64, 48, progressive), width, height);
}

}  // namespace chooserfiles
