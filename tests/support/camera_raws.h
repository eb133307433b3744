// Small raws laid out as each maker's cameras write them, for tests that
// need what ExifTool finds in a real file of the kind: where the header
// says the Exif and the sensor data lie.  Each is taken at `taken`
// ("YYYY:MM:DD HH:MM:SS", also its Exif DateTimeOriginal) and `seed` picks
// its picture (the sensor data), so two seeds give two different images of
// the same size.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/tiff_builder.h"

namespace fvtest {

// The JPEG preview a TIFF-based raw carries.
struct RawPreview {
    int width = 48;
    int height = 32;
    int quality = 85;
    bool jfif = false;   // a JFIF segment of its own before its Exif
};

// CR2, NEF, PEF and the like: a standard TIFF header, then a JPEG preview
// and the sensor data, each in a SubIFD.
Bytes cameraTiffRaw(const std::string& make, const std::string& model, const std::string& taken, uint32_t seed,
                    const RawPreview& preview = {});

// Olympus ORF: a TIFF structure whose header reads "IIRO"; the sensor data
// in the strips of IFD0.
Bytes cameraOrf(const std::string& taken, uint32_t seed);

// Panasonic RW2: a TIFF structure whose header reads "IIU\0"; an embedded
// JPEG (JpgFromRaw) and the sensor data, which runs from RawDataOffset (and
// StripOffsets) to the end of the file, StripByteCounts 0 as on many models.
Bytes cameraRw2(const std::string& taken, uint32_t seed);

// Fujifilm RAF: the header, the JPEG preview carrying the Exif, then the CFA
// header and the CFA data.
Bytes cameraRaf(const std::string& taken, uint32_t seed);

// Minolta MRW: the "\0MRM" blocks with the Exif in the TTW block, then the
// pixel data.
Bytes cameraMrw(const std::string& taken, uint32_t seed);

// Sigma X3F: a full-size JPEG preview whose first segment is its Exif, the
// sensor data and the properties, then the section directory.
Bytes cameraX3f(const std::string& taken, uint32_t seed);

// A text of the bytes, as the card writers take it.
inline std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace fvtest
