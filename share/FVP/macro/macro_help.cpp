// The macro help text shown by the macro test window.
#include <cstdlib>
#include <cstring>
#include <string>

#include "share/FVP/macro/macro.h"

namespace {

// Holds borrowed pointers, which must stay valid until addEntry has copied the text. Only the note
// may be null.
struct Entry {
  const char* label;
  const char* macro;
  const char* note;
};

// Writes one indented line, for example a tab and then "Prefix: {@prefix}". Nothing is put between
// macro and note, so a note has to bring its own leading blank.
void addEntry(std::string& out, const Entry& e) {
  out += '\t';
  out += e.label;
  out += ": ";
  out += e.macro;
  if (e.note != nullptr) out += e.note;
  out += '\n';
}

constexpr Entry kSimpleTop[] = {
    {"CatalogSets", "{@catalogsets}", nullptr},
    {"Keywords", "{@keywords}", nullptr},
    {"Notes", "{@notes}", nullptr},
};

// The mixed case is for the reader only: parseBody lower-cases the name, so "{@filenameNew}" and
// "{@filenamenew}" are the same macro.
constexpr Entry kSimpleData[] = {
    {"Filename (sample data)", "{@filename}", nullptr},
    {"Extension (sample data)", "{@extension}", nullptr},
    {"FilenameNew (sample data)", "{@filenameNew}", nullptr},
    {"SourcePath (sample data)", "{@SourcePath}", nullptr},
    {"DateTime (datetime of file; sample data)", "{@DateTime}", nullptr},
    {"DateTimeCurrent", "{@DateTimeCurrent}", nullptr},
    {"DateTimeAny", "{@DateTimeAny}", nullptr},
    {"DateTimeMonth (month of file; sample data)", "{@DateTimeMonth}", nullptr},
    {"DateTimeCurrentMonth", "{@DateTimeCurrentMonth}", nullptr},
    {"DateTimeAnyMonth", "{@DateTimeAnyMonth}", nullptr},
    {"DateTimeWeekday (weekday of file; sample data)", "{@DateTimeWeekday}", nullptr},
    {"DateTimeCurrentWeekday", "{@DateTimeCurrentWeekday}", nullptr},
    {"DateTimeAnyWeekday", "{@DateTimeAnyWeekday}", nullptr},
    {"Sequence (sample data)", "{@sequence}", nullptr},
    {"UniqueID (sample data)", "{@uniqueid}", nullptr},
    {"NumberRange (sample data)", "{@numberrange}", nullptr},
    {"Prefix", "{@prefix}", nullptr},
};

constexpr const char* kNotStandard = " [Not standard EXIF]";

// Holds only field names, since helpText builds the macro around them. Each name must be one that
// exifMacroValue accepts, either a collectable field or one that mapName translates, such as
// "SerialNumber"; otherwise the help would offer a macro that expands to "[Unknown macro: ...]".
constexpr struct {
  const char* field;
  const char* note;
} kExifEntries[] = {
    {"Actuations", nullptr},
    {"ApertureValue", nullptr},
    {"Artist", nullptr},
    {"Contrast", nullptr},
    {"Copyright", nullptr},
    {"CustomRendered", nullptr},
    {"DateTimeChanged", nullptr},
    {"DateTime", " [Obsolete -- use DateTimeOriginal]"},
    {"DateTimeOriginal", nullptr},
    {"DateTimeDigitized", nullptr},
    {"DateTimeChangedMonth", kNotStandard},
    {"DateTimeOriginalMonth", kNotStandard},
    {"DateTimeDigitizedMonth", kNotStandard},
    {"DateTimeChangedWeekday", kNotStandard},
    {"DateTimeOriginalWeekday", kNotStandard},
    {"DateTimeDigitizedWeekday", kNotStandard},
    {"DigitalZoomRatio", nullptr},
    {"ExposureBiasValue", nullptr},
    {"ExposureMode", nullptr},
    {"ExposureProgram", nullptr},
    {"ExposureTime", nullptr},
    {"Flash", nullptr},
    {"FNumber", nullptr},
    {"FocalLength", nullptr},
    {"FocalLengthIn35mmFilm", nullptr},
    {"GainControl", nullptr},
    {"ImageUniqueID", nullptr},
    {"ISOSpeedRatings", nullptr},
    {"LightSource", nullptr},
    {"Make", nullptr},
    {"MakeFirstWord", kNotStandard},
    {"MeteringMode", nullptr},
    {"Model", nullptr},
    {"MaxApertureValue", nullptr},
    {"Orientation", nullptr},
    {"PhotometricInterpretation", nullptr},
    {"Saturation", nullptr},
    {"SceneCaptureType", nullptr},
    {"SceneType", nullptr},
    {"SensingMethod", nullptr},
    {"SerialNumber", nullptr},
    {"Sharpness", nullptr},
    {"ShutterSpeedValue", nullptr},
    {"Software", nullptr},
    {"SubjectDistanceRange", nullptr},
    {"SubSecTime", nullptr},
    {"SubSecTimeOriginal", nullptr},
    {"SubSecTimeDigitized", nullptr},
    {"WhiteBalance", nullptr},
};

// The date examples rest on the stamp layout YYYYMMDD_hhmmss with positions counted from 1. In
// "20240131_101500" the underscore is character 9, so the time starts at 10; "3,2" gives "24",
// "5,2" gives "01" and "12,2" gives "15". A change to the layout would make these positions wrong.
constexpr Entry kExamples[] = {
    {"Filename, 1st 4 characters", "{@filename,1,4}", nullptr},
    {"Filename, last 4 characters", "{@filename,-4}", nullptr},
    {"Date", "{@datetimeany,1,8}", nullptr},
    {"Year, 4 digit", "{@datetimeany,1,4}", nullptr},
    {"Year, 2 digit", "{@datetimeany,3,2}", nullptr},
    {"Month", "{@datetimeany,5,2}", nullptr},
    {"Day", "{@datetimeany,7,2}", nullptr},
    {"Time", "{@datetimeany,10}", nullptr},
    {"Hour", "{@datetimeany,10,2}", nullptr},
    {"Minute", "{@datetimeany,12,2}", nullptr},
    {"Second", "{@datetimeany,14,2}", nullptr},
    {"Sequence, 2 digit", "{@sequence,-2}", nullptr},
    {"Sequence, 3 digit", "{@sequence,-3}", nullptr},
    {"Sequence, 4 digit", "{@sequence,-4}", nullptr},
    {"Sequence, 5 digit", "{@sequence,-5}", nullptr},
};

// Whole templates, printed but not expanded here. With file name "IMG_1234" and stamp
// "20240131_101500" the first gives "RQX_20240131_1234", and the third, which leaves out the
// stamp's underscore, "RQX_20240131101500_1234". In the last one the dash is the suffix of the
// subject macro, so it disappears when the subject is empty.
constexpr const char* kExampleNames[] = {
    "RQX_{@datetimeany,1,8}_{@filename,-4}",
    "RQX_{@datetimeany}_{@filename,-4}",
    "RQX_{@datetimeany,1,8}{@datetimeany,10}_{@filename,-4}",
    ("RQX_{@datetimeany,1,4}-{@datetimeany,5,2}-{@datetimeany,7,2} "
     "{@datetimeany,10,2}:{@datetimeany,12,2}:{@datetimeany,14,2}_{@filename,-4}"),
    "RQX_{@datetimeany,1,8}_{@sequence,-4}",
    "{@datetimeany,1,8}-{@qf.subject,1,-1,-}{@sequence,-5}",
};

// Joins the tables in a fixed order under their headings, with a blank line between sections. No
// engine or image is consulted, so the text is the same at every call.
std::string helpText() {
  std::string out = "Simple Macros\n";
  for (const Entry& e : kSimpleTop) addEntry(out, e);
  out += '\n';
  for (const Entry& e : kSimpleData) addEntry(out, e);
  out += "\nEXIF Macros (choose Tools-Examine to see values)\n";
  for (const auto& e : kExifEntries) {
    // Must be a named variable: the Entry borrows its characters until addEntry returns. "Make"
    // becomes "{@exif.Make}".
    const std::string macro = std::string("{@exif.") + e.field + "}";
    addEntry(out, {e.field, macro.c_str(), e.note});
  }
  out += "\nUseful Examples\n";
  for (const Entry& e : kExamples) addEntry(out, e);
  out += "\nExample File Names\n";
  for (const char* pattern : kExampleNames) {
    out += '\t';
    out += pattern;
    out += '\n';
  }
  out += '\n';
  return out;
}

}  // namespace

// Returns a copy from malloc that belongs to the caller, who must release it with free, not
// delete. Null when that allocation fails.
char* MacroGetMacroSample() {
  const std::string text = helpText();
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  // The extra byte copies the closing null along with the text.
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}
