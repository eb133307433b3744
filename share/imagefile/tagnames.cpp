/*
 * Turns tag numbers into names and tells whether a text names a collectable field. Four constant
 * tables, each closed by a row with null text, hold the data, and compile-time checks confirm
 * their shape. The three listing look-ups scan their table from the top and fall back to a
 * placeholder, which may be written into the caller's buffer. The look-up of collectable tags uses
 * a copy sorted by number, built on its first call, and answers null for a tag it does not hold.
 * The check of field names scans the same collectable table by text.
 */
#include "share/imagefile/tagnames.h"

#include <algorithm>
#include <cstddef>
#include <vector>
#include <cstdio>
#include <strings.h>

// The tables keep external linkage through their declarations in the header;
// being constexpr lets the build check them.

constexpr TagDef tag_def[] = {
    {46, "RW2preview"},
    {254, "NewSubfileType"},
    {255, "SubfileType"},
    {256, "ImageWidth"},
    {257, "ImageLength"},
    {258, "BitsPerSample"},
    {259, "Compression"},
    {262, "PhotometricInterpretation"},
    {263, "Threshholding"},
    {264, "CellWidth"},
    {265, "CellLength"},
    {266, "FillOrder"},
    {270, "ImageDescription"},
    {271, "Make"},
    {272, "Model"},
    {273, "StripOffsets"},
    {274, "Orientation"},
    {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},
    {279, "StripByteCounts"},
    {280, "MinSampleValue"},
    {281, "MaxSampleValue"},
    {282, "XResolution"},
    {283, "YResolution"},
    {284, "PlanarConfiguration"},
    {288, "FreeOffsets"},
    {289, "FreeByteCounts"},
    {290, "GrayResponseUnit"},
    {291, "GrayResponseCurve"},
    {296, "ResolutionUnit"},
    {305, "Software"},
    {306, "DateTimeChanged"},
    {315, "Artist"},
    {316, "HostComputer"},
    {320, "ColorMap"},
    {338, "ExtraSamples"},
    {33432, "Copyright"},
    {269, "DocumentName"},
    {285, "PageName"},
    {286, "XPosition"},
    {287, "YPosition"},
    {292, "T4Options"},
    {293, "T6Options"},
    {297, "PageNumber"},
    {301, "TransferFunction"},
    {317, "Predictor"},
    {318, "WhitePoint"},
    {319, "PrimaryChromaticities"},
    {321, "HalftoneHints"},
    {322, "TileWidth"},
    {323, "TileLength"},
    {324, "TileOffsets"},
    {325, "TileByteCounts"},
    {326, "BadFaxLines"},
    {327, "CleanFaxData"},
    {328, "ConsecutiveBadFaxLines"},
    {330, "SubIFDs"},
    {332, "InkSet"},
    {333, "InkNames"},
    {334, "NumberOfInks"},
    {336, "DotRange"},
    {337, "TargetPrinter"},
    {339, "SampleFormat"},
    {340, "SMinSampleValue"},
    {341, "SMaxSampleValue"},
    {342, "TransferRange"},
    {343, "ClipPath"},
    {344, "XClipPathUnits"},
    {345, "YClipPathUnits"},
    {346, "Indexed"},
    {347, "JPEGTables"},
    {351, "OPIProxy"},
    {400, "GlobalParametersIFD"},
    {401, "ProfileType"},
    {402, "FaxProfile"},
    {403, "CodingMethods"},
    {404, "VersionYear"},
    {405, "ModeNumber"},
    {433, "Decode"},
    {434, "DefaultImageColor"},
    {512, "JPEGProc"},
    {513, "JPEGInterchangeFormat"},
    {514, "JPEGInterchangeFormatLength"},
    {515, "JPEGRestartInterval"},
    {517, "JPEGLosslessPredictors"},
    {518, "JPEGPointTransforms"},
    {519, "JPEGQTables"},
    {520, "JPEGDCTables"},
    {521, "JPEGACTables"},
    {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"},
    {559, "StripRowCounts"},
    {700, "XMP"},
    {32781, "ImageID"},
    {34732, "ImageLayer"},
    {32932, "Wang Annotation"},
    {33445, "MD FileTag"},
    {33446, "MD ScalePixel"},
    {33447, "MD ColorTable"},
    {33448, "MD LabName"},
    {33449, "MD SampleInfo"},
    {33450, "MD PrepDate"},
    {33451, "MD PrepTime"},
    {33452, "MD FileUnits"},
    {33550, "ModelPixelScaleTag"},
    {33723, "IPTC"},
    {33918, "INGR Packet Data Tag"},
    {33919, "INGR Flag Registers"},
    {33920, "IrasB Transformation Matrix"},
    {33922, "ModelTiepointTag"},
    {34264, "ModelTransformationTag"},
    {34377, "Photoshop"},
    {34665, "Exif IFD"},
    {34675, "ICC Profile"},
    {34735, "GeoKeyDirectoryTag"},
    {34736, "GeoDoubleParamsTag"},
    {34737, "GeoAsciiParamsTag"},
    {34853, "GPS IFD"},
    {34908, "HylaFAX FaxRecvParams"},
    {34909, "HylaFAX FaxSubAddress"},
    {34910, "HylaFAX FaxRecvTime"},
    {37724, "ImageSourceData"},
    {40965, "Interoperability IFD"},
    {42112, "GDAL_METADATA"},
    {42113, "GDAL_NODATA"},
    {50215, "Oce Scanjob Description"},
    {50216, "Oce Application Selector"},
    {50217, "Oce Identification Number"},
    {50218, "Oce ImageLogic Characteristics"},
    {50706, "DNGVersion"},
    {50707, "DNGBackwardVersion"},
    {50708, "UniqueCameraModel"},
    {50709, "LocalizedCameraModel"},
    {50710, "CFAPlaneColor"},
    {50711, "CFALayout"},
    {50712, "LinearizationTable"},
    {50713, "BlackLevelRepeatDim"},
    {50714, "BlackLevel"},
    {50715, "BlackLevelDeltaH"},
    {50716, "BlackLevelDeltaV"},
    {50717, "WhiteLevel"},
    {50718, "DefaultScale"},
    {50719, "DefaultCropOrigin"},
    {50720, "DefaultCropSize"},
    {50721, "ColorMatrix1"},
    {50722, "ColorMatrix2"},
    {50723, "CameraCalibration1"},
    {50724, "CameraCalibration2"},
    {50725, "ReductionMatrix1"},
    {50726, "ReductionMatrix2"},
    {50727, "AnalogBalance"},
    {50728, "AsShotNeutral"},
    {50729, "AsShotWhiteXY"},
    {50730, "BaselineExposure"},
    {50731, "BaselineNoise"},
    {50732, "BaselineSharpness"},
    {50733, "BayerGreenSplit"},
    {50734, "LinearResponseLimit"},
    {50735, "CameraSerialNumber"},
    {50736, "LensInfo"},
    {50737, "ChromaBlurRadius"},
    {50738, "AntiAliasStrength"},
    {50740, "DNGPrivateData"},
    {50741, "MakerNoteSafety"},
    {50778, "CalibrationIlluminant1"},
    {50779, "CalibrationIlluminant2"},
    {50780, "BestQualityScale"},
    {50784, "Alias Layer Metadata"},
    {33421, "CFARepeatPatternDim"},
    {33423, "BatteryLevel"},
    {34857, "Interlace"},
    {34858, "TimeZoneOffset"},
    {34859, "SelfTimerMode"},
    {37389, "Noise"},
    {37393, "ImageNumber"},
    {37394, "SecurityClassification"},
    {37395, "ImageHistory"},
    {37398, "TIFF/EPStandardID"},
    {33434, "ExposureTime"},
    {33437, "FNumber"},
    {34850, "ExposureProgram"},
    {34852, "SpectralSensitivity"},
    {34855, "ISOSpeedRatings"},
    {34856, "OECF"},
    {36864, "ExifVersion"},
    {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"},
    {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"},
    {37377, "ShutterSpeedValue"},
    {37378, "ApertureValue"},
    {37379, "BrightnessValue"},
    {37380, "ExposureBiasValue"},
    {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"},
    {37383, "MeteringMode"},
    {37384, "LightSource"},
    {37385, "Flash"},
    {37386, "FocalLength"},
    {37396, "SubjectArea"},
    {37500, "MakerNote"},
    {37510, "UserComment"},
    {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"},
    {37522, "SubSecTimeDigitized"},
    {40960, "FlashpixVersion"},
    {40961, "ColorSpace"},
    {40962, "PixelXDimension"},
    {40963, "PixelYDimension"},
    {40964, "RelatedSoundFile"},
    {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"},
    {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"},
    {41488, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"},
    {41493, "ExposureIndex"},
    {41495, "SensingMethod"},
    {41728, "FileSource"},
    {41729, "SceneType"},
    {41730, "CFAPattern?"},
    {41985, "CustomRendered"},
    {41986, "ExposureMode"},
    {41987, "WhiteBalance"},
    {41988, "DigitalZoomRatio"},
    {41989, "FocalLengthIn35mmFilm"},
    {41990, "SceneCaptureType"},
    {41991, "GainControl"},
    {41992, "Contrast"},
    {41993, "Saturation"},
    {41994, "Sharpness"},
    {41995, "DeviceSettingDescription"},
    {41996, "SubjectDistanceRange"},
    {42016, "ImageUniqueID"},
    {50781, "RawDataUniqueID"},
    {50827, "OriginalRawFileName"},
    {50739, "ShadowScale"},
    {33422, "CFAPattern?"},
    {50829, "ActiveArea"},
    {37399, "SensingMethod"},
    {0, nullptr},
};

// Tag 0 is a real entry here and also the number in the end row, so a scan has to stop on the null
// text and never on the tag value.
constexpr TagDef tag_def_GPS[] = {
    {0, "GPSVersionID"},
    {1, "GPSLatitudeRef"},
    {2, "GPSLatitude"},
    {3, "GPSLongitudeRef"},
    {4, "GPSLongitude"},
    {5, "GPSAltitudeRef"},
    {6, "GPSAltitude"},
    {7, "GPSTimeStamp"},
    {8, "GPSSatellites"},
    {9, "GPSStatus"},
    {10, "GPSMeasureMode"},
    {11, "GPSDOP"},
    {12, "GPSSpeedRef"},
    {13, "GPSSpeed"},
    {14, "GPSTrackRef"},
    {15, "GPSTrack"},
    {16, "GPSImgDirectionRef"},
    {17, "GPSImgDirection"},
    {18, "GPSMapDatum"},
    {19, "GPSDestLatitudeRef"},
    {20, "GPSDestLatitude"},
    {21, "GPSDestLongitudeRef"},
    {22, "GPSDestLongitude"},
    {23, "GPSDestBearingRef"},
    {24, "GPSDestBearing"},
    {25, "GPSDestDistanceRef"},
    {26, "GPSDestDistance"},
    {27, "GPSProcessingMethod"},
    {28, "GPSAreaInformation"},
    {29, "GPSDateStamp"},
    {30, "GPSDifferential"},
    {0, nullptr},
};

// A text of "?" counts as a name: looking up 0x1039 returns "?" and not "[Tag 4153]". Several rows
// share that text, which the build check allows because it compares tags only.
constexpr TagDef tag_def_CRW[] = {
    {0x0, "NullRecord"},
    {0x1, "FreeBytes"},
    {0x32, "CanonColorInfo1"},
    {0x805, "CanonFileDescription"},
    {0x80a, "CanonRawMakeModel"},
    {0x80b, "CanonFirmwareVersion"},
    {0x80c, "ComponentVersion"},
    {0x80d, "ROMOperationMode"},
    {0x810, "OwnerName"},
    {0x815, "CanonImageType"},
    {0x816, "OriginalFileName"},
    {0x817, "ThumbnailFileName"},
    {0x100a, "TargetImageType"},
    {0x1010, "ShutterReleaseMethod"},
    {0x1011, "ShutterReleaseTiming"},
    {0x1016, "ReleaseSetting"},
    {0x101c, "BaseISO"},
    {0x1028, "CanonFlashInfo?"},
    {0x1029, "FocalLength"},
    {0x102a, "CanonShotInfo"},
    {0x102c, "CanonColorInfo2"},
    {0x102d, "CanonCameraSettings"},
    {0x1030, "WhiteSample"},
    {0x1031, "SensorInfo"},
    {0x1033, "CanonCustomFunctions"},
    {0x1038, "CanonPictureInfo"},
    {0x1039, "?"},
    {0x1093, "CanonFileInfo"},
    {0x10a8, "?"},
    {0x10a9, "ColorBalance"},
    {0x10aa, "?"},
    {0x10ae, "ColorTemperature"},
    {0x10b4, "ColorSpace"},
    {0x10b5, "RawJpgInfo"},
    {0x10c0, "?"},
    {0x10c1, "?"},
    {0x1803, "ImageFormat"},
    {0x1804, "RecordID"},
    {0x1806, "SelfTimerTime"},
    {0x1807, "TargetDistanceSetting"},
    {0x180b, "SerialNumber"},
    {0x180e, "TimeStamp"},
    {0x1810, "ImageInfo"},
    {0x1813, "FlashInfo"},
    {0x1814, "MeasuredEV"},
    {0x1817, "FileNumber"},
    {0x1818, "ExposureInfo"},
    {0x1834, "CanonModelID"},
    {0x1835, "DecoderTable"},
    {0x183b, "SerialNumberFormat"},
    {0x2005, "RawData"},
    {0x2007, "JpgFromRaw"},
    {0x2008, "ThumbnailImage"},
    {0x2804, "ImageDescription"},
    {0x2807, "CameraObject"},
    {0x3002, "ShootingRecord"},
    {0x3003, "MeasuredInfo"},
    {0x3004, "CameraSpecification"},
    {0x300a, "ImageProps"},
    {0x300b, "ExifInformation"},
    {0, nullptr},
};

// One row here serves both uses: tagDefinitionEXIF finds its tag and isCollectableFieldName
// accepts its text. The rows are not in tag order, so a binary search needs the sorted copy. Apart
// from 167, which tag_def lacks, the tags also stand in tag_def with the same text, but nothing in
// the build compares the two tables, so a name changed in one does not change in the other.
constexpr TagDef tag_def_EXIF[] = {
    {167, "Actuations"},
    {37378, "ApertureValue"},
    {315, "Artist"},
    {50735, "CameraSerialNumber"},
    {41992, "Contrast"},
    {33432, "Copyright"},
    {41985, "CustomRendered"},
    {306, "DateTimeChanged"},
    {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"},
    {41988, "DigitalZoomRatio"},
    {37380, "ExposureBiasValue"},
    {41986, "ExposureMode"},
    {34850, "ExposureProgram"},
    {33434, "ExposureTime"},
    {37385, "Flash"},
    {33437, "FNumber"},
    {37386, "FocalLength"},
    {41989, "FocalLengthIn35mmFilm"},
    {41991, "GainControl"},
    {42016, "ImageUniqueID"},
    {34855, "ISOSpeedRatings"},
    {37384, "LightSource"},
    {271, "Make"},
    {37383, "MeteringMode"},
    {272, "Model"},
    {37381, "MaxApertureValue"},
    {274, "Orientation"},
    {262, "PhotometricInterpretation"},
    {41993, "Saturation"},
    {41990, "SceneCaptureType"},
    {41729, "SceneType"},
    {41495, "SensingMethod"},
    {41994, "Sharpness"},
    {37377, "ShutterSpeedValue"},
    {305, "Software"},
    {41996, "SubjectDistanceRange"},
    {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"},
    {37522, "SubSecTimeDigitized"},
    {41987, "WhiteBalance"},
    {37500, "MakerNote"},
    {0, nullptr},
};

namespace {

// A repeated tag would make its second row unreachable; catching it when the
// program is built means the look-ups need no run-time check.
template <std::size_t N>
constexpr bool isWellFormed(const TagDef (&rows)[N]) {
    // The scans have no row count and stop only at a null text, so a table without this last row
    // would be read past its end.
    if (rows[N - 1].text != nullptr)
        return false;
    // The bound i + 1 < N leaves out the end row, whose tag 0 would otherwise clash with the real
    // tag 0 in the GPS and CRW tables.
    for (std::size_t i = 0; i + 1 < N; ++i) {
        // A null text before the last row would end every scan early and hide the rows after it.
        if (rows[i].text == nullptr)
            return false;
        // Each row is compared only with the later ones, which covers each pair once. For
        // tag_def_GPS, with 31 names and N = 32, that makes 465 comparisons, all done by the
        // compiler.
        for (std::size_t j = i + 1; j + 1 < N; ++j)
            if (rows[i].tag == rows[j].tag)
                return false;
    }
    return true;
}

// The check can run here because the tables are constexpr. It also fails on a missing end row or a
// null text in the middle, not just on the repeated tag its message speaks of.
static_assert(isWellFormed(tag_def), "tag repeated in tag_def");
static_assert(isWellFormed(tag_def_GPS), "tag repeated in tag_def_GPS");
static_assert(isWellFormed(tag_def_CRW), "tag repeated in tag_def_CRW");
static_assert(isWellFormed(tag_def_EXIF), "tag repeated in tag_def_EXIF");

// Returns the constant text itself, so the pointer stays valid for the whole run. The rows may
// stand in any order; the cost is one comparison per row up to the match, or through the whole
// table for a tag that is not there.
const char *findTag(const TagDef *rows, uint32_t tag) {
    // The text is tested before the tag, so the end row is never taken as a match: tag 0 looked up
    // in tag_def gives null, while in tag_def_GPS it matches the first row, GPSVersionID.
    for (; rows->text != nullptr; ++rows)
        if (rows->tag == tag)
            return rows->text;
    return nullptr;
}

// Supplies the text for a tag that findTag did not find. Only the numbered form touches the
// buffer; its result lives no longer than `buf` and is overwritten by the next numbered
// placeholder made with the same buffer.
const char *unknownTag(uint32_t tag, bool asNumber, TagNameBuf &buf) {
    if (!asNumber)
        return "[Unknown tag]";
    // The number is printed unsigned, so a tag of 4294967295 does not come out as -1. That longest
    // text takes 16 characters and its closing null, which fits the 25 bytes of the buffer;
    // snprintf would cut a longer one.
    std::snprintf(buf.text, sizeof buf.text, "[Tag %u]", static_cast<unsigned>(tag));
    return buf.text;
}

} // namespace

// With asNumber set, 271 gives "Make" and 60000, which has no row, gives "[Tag 60000]" in `buf`.
// The result is never null, so a caller can print it untested.
const char *tagDefinition(uint32_t tag, bool asNumber, TagNameBuf &buf) {
    const char *name = findTag(tag_def, tag);
    return name != nullptr ? name : unknownTag(tag, asNumber, buf);
}

// GPS directories number their tags from 0, and the same small numbers mean other things
// elsewhere: 1 is GPSLatitudeRef here but FreeBytes in the CRW table. Hence the caller has to know
// which kind of directory it is reading.
const char *tagDefinitionGPS(uint32_t tag, TagNameBuf &buf) {
    const char *name = findTag(tag_def_GPS, tag);
    // The fixed true means that an unknown tag is always shown by number, for example "[Tag 31]"
    // for the first number after the last row.
    return name != nullptr ? name : unknownTag(tag, true, buf);
}

// The table is written in hexadecimal, but a missing tag is shown in decimal: 0x2009 becomes "[Tag
// 8201]".
const char *tagDefinitionCRW(uint32_t tag, bool asNumber, TagNameBuf &buf) {
    const char *name = findTag(tag_def_CRW, tag);
    return name != nullptr ? name : unknownTag(tag, asNumber, buf);
}

// Asked for every entry of every file the engine reads, so it is looked up
// in a sorted copy of the table rather than row by row.
const char *tagDefinitionEXIF(uint32_t tag) {
    // The copy is made once, on the first call; the language makes other threads that arrive
    // meanwhile wait for it. Afterwards it is only read, so look-ups need no lock. The copied rows
    // still point at the constant texts, so the returned names do not depend on the vector.
    static const std::vector<TagDef> sorted = [] {
        std::vector<TagDef> rows;
        // The end row is left out, so every row in the copy has a name and the vector's own end
        // takes over as the limit.
        for (const TagDef *row = tag_def_EXIF; row->text != nullptr; ++row)
            rows.push_back(*row);
        // As the build has ruled out repeated tags, no two rows compare equal and the order is
        // fully determined, even though std::sort does not keep equal rows in place.
        std::sort(rows.begin(), rows.end(), [](const TagDef &a, const TagDef &b) { return a.tag < b.tag; });
        return rows;
    }();
    // Finds the first row whose tag is not below the wanted one. This works only while it compares
    // by tag in the same ascending order as the sort above; change both together. With 42 rows it
    // takes at most six comparisons.
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), tag,
                                     [](const TagDef &row, uint32_t wanted) { return row.tag < wanted; });
    // The row found may belong to a higher tag: 273 is not collected and lands on 274, so the tag
    // has to be compared again. The test against end() comes first because a tag above the largest
    // one, 50735, leaves no row to look at.
    return at != sorted.end() && at->tag == tag ? at->text : nullptr;
}

// Scans the table by name; the sorted copy would not help, as it is ordered by number. The whole
// text has to match, so an empty name or one with a trailing space is refused, as is ImageWidth,
// which has a row in tag_def but none in tag_def_EXIF.
bool isCollectableFieldName(const char *name) {
    // strcasecmp must not be given a null pointer, so a null name is answered before the loop.
    if (name == nullptr)
        return false;
    for (const TagDef *row = tag_def_EXIF; row->text != nullptr; ++row)
        if (strcasecmp(row->text, name) == 0)
            return true;
    return false;
}
