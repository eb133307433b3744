/*
 * Builds one text that lists macro names, each as a label followed by the same name in macro
 * braces. Two tables supply the names, Exif entries with their notes first and IPTC fields after a
 * heading, and their order is the order of the text. The text is put together once, on the first
 * request, and shared from then on.
 */
#include "app/tools/ExamineMacros.h"

namespace {

// The note is appended straight after the macro, so it brings its own leading space. An entry
// without a note uses an empty string, since a null pointer must not be added to a std::string.
struct MacroLine {
    const char *name;
    const char *note;
};

constexpr const char *kNotStandard = " [Not standard EXIF]";

// A name serves as both label and macro, and no prefix is added to it, so it must be spelled here
// exactly as the macro is. That is why the DateTimeAny entries can stand without "exif.".
const MacroLine kExifLines[] = {
    {"exif.Actuations", ""},
    {"exif.ApertureValue", ""},
    {"exif.Artist", ""},
    {"exif.Contrast", ""},
    {"exif.Copyright", ""},
    {"exif.CustomRendered", ""},
    {"exif.DateTime", " [Obsolete -- use DateTimeOriginal]"},
    {"exif.DateTimeChanged", ""},
    {"exif.DateTimeOriginal", ""},
    {"exif.DateTimeDigitized", ""},
    {"DateTimeAny", kNotStandard},
    {"exif.DateTimeChangedMonth", kNotStandard},
    {"exif.DateTimeOriginalMonth", kNotStandard},
    {"exif.DateTimeDigitizedMonth", kNotStandard},
    {"DateTimeAnyMonth", kNotStandard},
    {"exif.DateTimeChangedWeekday", kNotStandard},
    {"exif.DateTimeOriginalWeekday", kNotStandard},
    {"exif.DateTimeDigitizedWeekday", kNotStandard},
    {"DateTimeAnyWeekday", kNotStandard},
    {"exif.DigitalZoomRatio", ""},
    {"exif.ExposureBiasValue", ""},
    {"exif.ExposureMode", ""},
    {"exif.ExposureProgram", ""},
    {"exif.ExposureTime", ""},
    {"exif.Flash", ""},
    {"exif.FNumber", ""},
    {"exif.FocalLength", ""},
    {"exif.FocalLengthIn35mmFilm", ""},
    {"exif.GainControl", ""},
    {"exif.ImageUniqueID", ""},
    {"exif.ISOSpeedRatings", ""},
    {"exif.LightSource", ""},
    {"exif.Make", ""},
    {"exif.MakeFirstWord", kNotStandard},
    {"exif.MeteringMode", ""},
    {"exif.Model", ""},
    {"exif.MaxApertureValue", ""},
    {"exif.Orientation", ""},
    {"exif.PhotometricInterpretation", ""},
    {"exif.Saturation", ""},
    {"exif.SceneCaptureType", ""},
    {"exif.SceneType", ""},
    {"exif.SensingMethod", ""},
    {"exif.SerialNumber", ""},
    {"exif.Sharpness", ""},
    {"exif.ShutterSpeedValue", ""},
    {"exif.Software", ""},
    {"exif.SubjectDistanceRange", ""},
    {"exif.SubSecTime", ""},
    {"exif.SubSecTimeOriginal", ""},
    {"exif.SubSecTimeDigitized", ""},
    {"exif.WhiteBalance", ""},
};

// The metadata-template keys of the Photographer, Content and Rights presets.
const char *const kIptcFields[] = {
    "Address",       "Caption",       "CatalogSets",   "Category",         "City",
    "Copyright",     "CopyrightInfoURL", "CopyrightStatus", "Country",     "Creator",
    "DateCreated",   "DescriptionWriter", "EMail",       "Event",            "Headline",
    "ImageCity",     "ImageCountry",  "ImageState",    "Instructions",     "IntellectualGenre",
    "ISOCountryCode", "JobIdentifier", "JobTitle",     "Keywords",         "Location",
    "OtherCategories", "People",      "Phone",         "PostalCode",       "Provider",
    "RightsUsageTerms", "Scene",      "Source",        "State",            "Status",
    "SubjectCode",   "Title",         "Website",
};

// For "exif.Make" with an empty note this gives a tab, then "exif.Make: {@exif.Make}" and a line
// break.
std::string line(const std::string &name, const char *note) {
    return "\t" + name + ": {@" + name + "}" + note + "\n";
}

std::string buildListing() {
    std::string text;
    for (const MacroLine &m : kExifLines) text += line(m.name, m.note);
    text += "\nIPTC template macros using current templates (may be different from what's in image):\n";
    // The table holds bare field names, so "City" is listed as "IPTC.City".
    for (const char *field : kIptcFields) text += line(std::string("IPTC.") + field, "");
    text += "\n";
    return text;
}

}  // namespace

const std::string &examineMacroListing() {
    // A function-local static is initialised once, even with several threads calling, and the
    // returned reference stays valid after the call.
    static const std::string listing = buildListing();
    return listing;
}
