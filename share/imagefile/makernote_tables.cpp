/*
 * Pairs the tag numbers of camera maker notes with the names they are listed under, as constant
 * data with no state that changes. The row arrays are private to this file; other code reaches
 * them through the MakerTagTable objects at the end, each holding a pointer to one array and its
 * row count. A caller picks the table and calls its nameOf, which compares rows from the first and
 * returns null when none has the tag. There is no end row, so the count alone stops that search.
 */
#include "share/imagefile/makernote_tables.h"

namespace {

// Taking the array by reference lets the compiler deduce N from the rows, so adding or removing a
// row needs no count changed by hand. A plain pointer does not compile here, because its length is
// unknown.
template <unsigned N>
constexpr MakerTagTable tableOf(const MakerTag (&rows)[N]) {
    // Only the address of the rows is kept, not a copy, so the array has to outlive the table. The
    // arrays here have static storage and meet that.
    return {rows, N};
}

// Names may repeat, tags should not: 0x000f and 0x0090 both give CustomFunc, whereas a second row
// for 0x000f would never be reached, as nameOf stops at the first match. Nothing in the build
// checks these arrays for repeats.
const MakerTag kCanonRows[] = {
    {0x0001, "Canon1Tag"},
    {0x0004, "Canon4Tag"},
    {0x0006, "ImageType"},
    {0x0007, "FirmwareVer"},
    {0x0008, "ImgNum"},
    {0x0009, "OwnerName"},
    {0x000c, "Serial"},
    {0x000f, "CustomFunc"},
    {0x0090, "CustomFunc"},
    {0x0093, "Canon93Tag"},
    {0x00a0, "CanonA0Tag"},
};

// The rows need no order, since nameOf compares them one by one; here 0x0100 follows 0x0209.
const MakerTag kOlympusRows[] = {
    {0x0200, "OlympusShootMode"},
    {0x0201, "OlympusQuality"},
    {0x0202, "OlympusMacroMode"},
    {0x0204, "OlympusDigiZoom"},
    {0x0207, "FirmwareVer"},
    {0x0208, "OlympusPicInfo"},
    {0x0209, "OlympusCameraID"},
    {0x0100, "Thumbnail"},
    {0x2020, "Thumbnail2"},
    {0x0101, "ThumbnailOffset"},
    {0x0102, "ThumbnailSize"},
};

const MakerTag kFujifilmRows[] = {
    {0x0000, "FujiVersion"},
    {0x1000, "FujiQuality"},
    {0x1001, "FujiSharpness"},
    {0x1002, "FujiWhiteBal"},
    {0x1003, "FujiColor"},
    {0x1004, "FujiTone"},
    {0x1010, "FujiFlashMode"},
    {0x1011, "FujiFlashStrength"},
    {0x1020, "FujiMacro"},
    {0x1021, "FujiFocusMode"},
    {0x1030, "FujiSlowSync"},
    {0x1031, "FujiPicMode"},
    {0x1100, "FujiBracket"},
    {0x1300, "FujiBlurWarn"},
    {0x1301, "FujiFocusWarn"},
    {0x1302, "FujiAEWarn"},
};

const MakerTag kNikonRows[] = {
    {0x0001, "NikonVersion"},
    {0x0002, "NikonISOUsed"},
    {0x0003, "NikonColorMode1"},
    {0x0004, "NikonQuality"},
    {0x0005, "NikonWhiteBal"},
    {0x0006, "NikonImgSharp"},
    {0x0007, "NikonFocusMode"},
    {0x0008, "NikonFlashSet"},
    {0x0009, "NikonAutoFlash"},
    {0x000b, "NikonWhiteBalBias"},
    {0x000f, "NikonISOSelect"},
    {0x0012, "NikonFlashComp"},
    {0x0013, "NikonISOReq"},
    {0x0018, "NikonFlashBrackComp"},
    {0x0019, "NikonAEBrackComp"},
    {0x001d, "NikonSerial2"},
    {0x0080, "NikonImgAdjust"},
    {0x0081, "NikonToneComp"},
    {0x0082, "NikonLensAdapter"},
    {0x0083, "NikonLensType"},
    {0x0084, "NikonLensRange"},
    {0x0085, "NikonFocusDist"},
    {0x0086, "NikonDigiZoom"},
    {0x0087, "NikonFlashUsed"},
    {0x0088, "NikonAutoFocus"},
    {0x0089, "NikonShootBrack"},
    {0x008d, "NikonColorMode2"},
    {0x008f, "NikonSceneMode"},
    {0x0090, "NikonLighting"},
    {0x0092, "NikonHueAdjust"},
    {0x0094, "NikonSaturate"},
    {0x0095, "NikonNoiseReduce"},
    {0x00a0, "NikonSerial"},
    {0x00a7, "NikonActuations"},
    {0x00a9, "NikonImageOpt"},
    {0x00aa, "NikonSaturate2"},
    {0x00ab, "NikonDigiProg"},
};

// Kept apart from kNikonRows because the two give the same numbers different meanings: 0x0003 is
// NikonQuality here and NikonColorMode1 there, so the rows cannot be merged.
const MakerTag kNikonV1Rows[] = {
    {0x0003, "NikonQuality"},
    {0x0004, "NikonColor"},
    {0x0005, "NikonImgAdjust"},
    {0x0006, "NikonCCDSensitive"},
    {0x0007, "NikonWhiteBal"},
    {0x0008, "NikonFocus"},
    {0x000a, "NikonDigiZoom"},
    {0x000b, "NikonAdapter"},
};

const MakerTag kCasioRows[] = {
    {0x0001, "CasioRecord"},
    {0x0002, "CasioQuality"},
    {0x0003, "CasioFocus"},
    {0x0004, "CasioFlash"},
    {0x0005, "CasioIntensity"},
    {0x0006, "CasioDistance"},
    {0x0007, "CasioWhiteB"},
    {0x000a, "CasioDZoom"},
    {0x000b, "CasioSharp"},
    {0x000c, "CasioContrast"},
    {0x000d, "CasioSaturate"},
    {0x0014, "CasioSensitive"},
};

// Shares no tag with kCasioRows, so looking up 0x2001 in that table, or 0x0001 in this one, gives
// null and not a wrong name.
const MakerTag kCasioQvcRows[] = {
    {0x2001, "CasioASCII1"},
    {0x2002, "CasioASCII2"},
    {0x3006, "CasioASCII3"},
};

const MakerTag kMinoltaRows[] = {
    {0x0000, "MinoltaMakerType"},
    {0x0001, "Minolta1Tag"},
    {0x0003, "Minolta3Tag"},
    {0x0040, "MinoltaCompImgSz"},
    {0x0088, "MinoltaThumbOff"},
    {0x0089, "MinoltaThumbLen"},
    {0x0e00, "MinoltaPIM"},
};

// Several numbers also occur in kOlympusRows under other names, for example 0x0207, which is
// FirmwareVer there and SanyoFirmware here. A wrong choice of table would therefore yield a
// plausible name and not null.
const MakerTag kSanyoRows[] = {
    {0x0100, "SanyoThumb"},
    {0x0200, "SanyoShootMode"},
    {0x0201, "SanyoQuality"},
    {0x0202, "SanyoMacroMode"},
    {0x0204, "SanyoDigiZoom"},
    {0x0207, "SanyoFirmware"},
    {0x0208, "SanyoPicInfo"},
    {0x0209, "SanyoCameraID"},
    {0x020e, "SanyoSeqShot"},
    {0x020f, "SanyoWideRange"},
    {0x0210, "SanyoColorAdjust"},
    {0x0213, "SanyoQuickShot"},
    {0x0214, "SanyoSelfTime"},
    {0x0216, "SanyoVoiceMemo"},
    {0x0217, "SanyoRecShutter"},
    {0x0218, "SanyoFlicker"},
    {0x0219, "SanyoOpticalZoom"},
    {0x021b, "SanyoDigiZoom"},
    {0x021d, "SanyoLightSrc"},
    {0x021e, "SanyoResaved"},
    {0x021f, "SanyoScene"},
    {0x0223, "SanyoFocalDist"},
    {0x0224, "SanyoSeqInterval"},
    {0x0225, "SanyoFlash"},
    {0x0e00, "SanyoPrintIM"},
    {0x0f00, "SanyoDump"},
};

const MakerTag kAsahiRows[] = {
    {0x0008, "AsahiQuality"},
    {0x0009, "AsahiRes"},
    {0x000d, "AsahiFocus"},
    {0x0019, "AsahiWhiteB"},
    {0x001f, "AsahiSaturate"},
    {0x0020, "AsahiContrast"},
    {0x0021, "AsahiSharp"},
};

const MakerTag kLeicaRows[] = {
    {0x0001, "LeicaCompress"},
    {0x0003, "LeicaWhiteBal"},
    {0x0007, "LeicaFocusMode"},
    {0x000f, "LeicaSpotAF"},
    {0x001c, "LeicaMacro"},
    {0x001f, "LeicaAperture"},
    {0x0024, "LeicaFlashEV"},
    {0x002c, "LeicaContrast"},
};

// Overlaps kLeicaRows in many tags but not in every meaning: 0x001f is PanasonicShootMode here and
// LeicaAperture there.
const MakerTag kPanasonicRows[] = {
    {0x0001, "PanasonicQuality"},
    {0x0003, "PanasonicWhiteB"},
    {0x0007, "PanasonicFocus"},
    {0x000f, "PanasonicSpotMode"},
    {0x001a, "PanasonicOIS"},
    {0x001c, "PanasonicMacroMode"},
    {0x001f, "PanasonicShootMode"},
    {0x0020, "PanasonicAudio"},
    {0x0023, "PanasonicWBAdjust"},
    {0x0024, "PanasonicFlashBias"},
    {0x0028, "PanasonicColorEffect"},
    {0x002c, "PanasonicContrast"},
    {0x002d, "PanasonicNoiseReduce"},
};

// Gaps in the numbering are harmless: 0x0013 has no row, so nameOf returns null for it.
const MakerTag kSigmaRows[] = {
    {0x0002, "SigmaSerial"},
    {0x0003, "SigmaDrive"},
    {0x0004, "SigmaResolution"},
    {0x0005, "SigmaAutofocus"},
    {0x0006, "SigmaFocusSet"},
    {0x0007, "SigmaWhiteBal"},
    {0x0008, "SigmaExpMode"},
    {0x0009, "SigmaMeterMode"},
    {0x000a, "SigmaLensRange"},
    {0x000b, "SigmaColor"},
    {0x000c, "SigmaExposure"},
    {0x000d, "SigmaContrast"},
    {0x000e, "SigmaShadow"},
    {0x000f, "SigmaHighlight"},
    {0x0010, "SigmaSaturate"},
    {0x0011, "SigmaSharp"},
    {0x0012, "SigmaFill"},
    {0x0014, "SigmaColorAdj"},
    {0x0015, "SigmaAdjMode"},
    {0x0016, "SigmaQuality"},
    {0x0017, "SigmaFirmware"},
    {0x0018, "SigmaSoftware"},
    {0x0019, "SigmaAutoBrack"},
};

} // namespace

// A const object at namespace scope is normally local to its file; the extern declarations in the
// included header are what make these tables visible elsewhere. A new table needs its declaration
// there too. As tableOf is constexpr and the rows have fixed addresses, the tables are filled
// before any code runs, so they do not depend on the order in which files are initialized.
const MakerTagTable kCanonTags = tableOf(kCanonRows);
const MakerTagTable kOlympusTags = tableOf(kOlympusRows);
const MakerTagTable kFujifilmTags = tableOf(kFujifilmRows);
const MakerTagTable kNikonTags = tableOf(kNikonRows);
const MakerTagTable kNikonV1Tags = tableOf(kNikonV1Rows);
const MakerTagTable kCasioTags = tableOf(kCasioRows);
const MakerTagTable kCasioQvcTags = tableOf(kCasioQvcRows);
const MakerTagTable kMinoltaTags = tableOf(kMinoltaRows);
const MakerTagTable kSanyoTags = tableOf(kSanyoRows);
const MakerTagTable kAsahiTags = tableOf(kAsahiRows);
const MakerTagTable kLeicaTags = tableOf(kLeicaRows);
const MakerTagTable kPanasonicTags = tableOf(kPanasonicRows);
const MakerTagTable kSigmaTags = tableOf(kSigmaRows);
