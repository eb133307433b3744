// Small raws laid out as each maker's cameras write them, for tests that
// need what ExifTool finds in a real file of the kind: where the header
// says the Exif and the sensor data lie.  Each is taken at `taken`
// ("YYYY:MM:DD HH:MM:SS", also its Exif DateTimeOriginal) and `seed` picks
// its picture (the sensor data), so two seeds give two different images of
// the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// `extra`, when given, adds entries to its first directory after the others.
Bytes cameraRw2(const std::string& taken, uint32_t seed, const std::function<void(TiffDir&)>& extra = {});

// The same RW2 (no `extra`) whose RawDataOffset is a SHORT `skip` bytes
// into the sensor data, where StripOffsets still names its start; the first
// `skip` bytes of the sensor data are `leadFill`.
Bytes rw2WithShortRawDataOffset(const std::string& taken, uint32_t seed, uint16_t skip, uint8_t leadFill);

// Fujifilm RAF: the header, the JPEG preview carrying the Exif, then the CFA
// header and the CFA data.
Bytes cameraRaf(const std::string& taken, uint32_t seed);

// Minolta MRW: the "\0MRM" blocks with the Exif in the TTW block, then the
// pixel data.
Bytes cameraMrw(const std::string& taken, uint32_t seed);

// Sigma X3F: a full-size JPEG preview whose first segment is its Exif, the
// sensor data and the properties, then the section directory.
Bytes cameraX3f(const std::string& taken, uint32_t seed);
// The same whose sensor section ends in `trailingZeros` more zero bytes,
// which a decoder reads as sensor data.
Bytes cameraX3fEndingInZeros(const std::string& taken, uint32_t seed, size_t trailingZeros);

// Phase One IIQ: a standard TIFF header, then the Phase One block (header
// "IIII" and "CwaR", or "MMMM" and "RawC" big-endian; its directory of
// 16-byte entries; the sensor data first, a sensor calibration of its own
// with a defect list, row offsets, a colour matrix and the model), which
// the Exif maker note names; a small RGB image in IFD0.  `shape` damages the
// block as a card may hold it.
struct IiqShape {
    bool bigEndian = false;
    bool sensorPastEnd = false;          // the sensor data entry claims bytes past the end of the file
    bool sensorShort = false;            // the sensor data entry claims 8 bytes, fewer than the rows need
    bool calibrationValueOutside = false;   // a calibration entry names bytes past the calibration
    bool tagTwice = false;               // the black level listed twice
    uint8_t blackLevel = 0x40;
};
Bytes cameraIiq(const std::string& taken, uint32_t seed, const IiqShape& shape = {});
// Where cameraIiq()'s sensor data starts in the file; it runs 4,096 bytes.
constexpr size_t kIiqSensorAt = 20;

// The tables of a JPEG stream alone, as a JPEG-compressed TIFF keeps them
// in JPEGTables (347): one quantization table of `step` throughout.
Bytes jpegTablesOnly(uint8_t step);
// The strip of a JPEG-compressed 8 x 8 grey TIFF: one abbreviated stream,
// its tables left to JPEGTables.
Bytes abbreviatedJpegStrip();

// An 8 x 8 grey TIFF taken at `taken` (DateTime and the Exif capture
// times), JPEG-compressed (Compression 7): its strip abbreviatedJpegStrip(),
// its JPEGTables jpegTablesOnly(tableStep).
Bytes jpegCompressedTiff(const std::string& taken, uint8_t tableStep);

// A one-strip Group 3 fax page (Compression 3) taken at `taken`, its
// T4Options (292) `t4Options` (bit 0: 2-D coding), its coded strip filled
// with `fill`: the same strip read with other T4Options is another picture.
Bytes faxTiff(const std::string& taken, uint32_t t4Options, uint8_t fill);

// Damaged or crafted files a card may hold: each is shaped so that a reader
// that trusts its fields decides on part of the file, or spends memory and
// reads out of all proportion to the file's size.  `taken` is written as the
// DateTime tag (or the X3F's capture time), so two files of one `seed` and
// two times hold the same picture with other metadata.

// A TIFF whose IFD0 chain holds `directories` directories of one 8 x 8 RGB
// strip each, the last strip filled with `lastFill`, the others with 0x80.
Bytes tiffDirectoryChain(const std::string& taken, size_t directories, uint8_t lastFill);

// A NEF-like raw: a thumbnail strip in IFD0 and the sensor data in a SubIFD,
// the SubIFDs entry written with `subIfdsType` (LONG in a camera's file).
Bytes nefLikeRaw(const std::string& taken, uint32_t seed, uint16_t subIfdsType);

// The same raw whose SubIFDs entry lists two directories in an array that
// lies past the end of the file; the sensor data is still in the file.
Bytes rawWithSubIfdsPastEnd(const std::string& taken, uint32_t seed);

// A TIFF with an 8 x 8 strip image (filled with `fill`) in IFD0 and as many
// SubIFDs entries beside it as a directory may hold, each listing
// `valuesEach` directory offsets from one shared array of zeros.
Bytes subIfdsBomb(const std::string& taken, uint32_t valuesEach, uint8_t fill);

// A TIFF of `strips` strips that all lie in one run of `runBytes` bytes of
// sensor data picked by `seed`: each the whole run, or with `shifted` the
// i-th starting i bytes in (modulo the run) and going to its end.
Bytes overlappingStrips(const std::string& taken, uint32_t strips, size_t runBytes, uint32_t seed, bool shifted);

// An X3F like cameraX3f() with `sensorBytes` of sensor data and a section
// of `zeroBytes` zeros, which the directory names `repeats` times: whole,
// or with `shifted` the i-th time from i bytes in.
Bytes x3fRepeatedZeroSections(const std::string& taken, uint32_t seed, size_t repeats, size_t zeroBytes,
                              size_t sensorBytes = 4096, bool shifted = false);

// A Canon CRW taken at 2024:03:15 10:01:00 whose owner name is `owner`:
// a kind whose picture the comparison does not find, so two of them that
// differ only in the owner cannot be compared.
Bytes cameraCrw(const std::string& owner);

// A Canon EOS 5D JPEG whose Exif dates are all `taken`.
Bytes canonJpeg(const std::string& taken, uint32_t seed);

// A text of the bytes, as the card writers take it.
inline std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace fvtest
