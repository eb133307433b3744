#pragma once

// Raw containers around a TIFF structure: Fuji RAF and Minolta MRW.

#include "tests/support/jpeg_builder.h"

#include <cstddef>
#include <string>

namespace fvtest {

// Where the RAF wrapper puts things: the embedded JPEG starts at 148, so the
// TIFF header of its Exif segment lies at 160.
constexpr std::size_t kRafJpegOffset = 148;
constexpr std::size_t kRafTiffOffset = 160;

struct RafOptions {
    std::string cameraName = "FinePix S5Pro";
    Bytes cfaData = Bytes(64, 0x5A); // stands in for the sensor data
    Bytes beforeCfaHeader;           // bytes between the JPEG and the CFA header
    bool cfaDataBeforeHeader = false; // the header places the CFA data at those bytes
};

// A RAF file whose embedded JPEG preview carries `tiff` as its Exif segment.
Bytes wrapRaf(const Bytes &tiff, const RafOptions &options = {});

struct MrwOptions {
    int padBlocks = 0;              // extra "\0PAD" blocks before the TTW block
    uint16_t redGain = 0x0100;      // the first white balance gain of the WBG block
    Bytes pixelData = Bytes(64, 0x3C);
};

// An MRW file: "\0MRM" with PRD, WBG and RIF blocks, then the TTW block that
// holds `tiff`, then the pixel data.
Bytes wrapMrw(const Bytes &tiff, const MrwOptions &options = {});

// The file position of the TIFF header inside an MRW made by wrapMrw.
std::size_t mrwTiffOffset(const MrwOptions &options = {});

} // namespace fvtest
