// Exif values for the macro language, read through one cached image.
#include <strings.h>

#include <cstdio>
#include <string_view>

#include "share/FVP/macro/macro_dates.h"
#include "share/FVP/macro/macro_defaults.h"
#include "share/FVP/macro/macro_engine.h"

namespace {

// The fields the image reader collects; also the valid {@exif.<Field>} names.
constexpr const char* kCollectableFields[] = {
    "Actuations",         "ApertureValue",   "Artist",
    "CameraSerialNumber", "Contrast",        "Copyright",
    "CustomRendered",     "DateTimeChanged", "DateTimeOriginal",
    "DateTimeDigitized",  "DigitalZoomRatio", "ExposureBiasValue",
    "ExposureMode",       "ExposureProgram", "ExposureTime",
    "Flash",              "FNumber",         "FocalLength",
    "FocalLengthIn35mmFilm", "GainControl",  "ImageUniqueID",
    "ISOSpeedRatings",    "LightSource",     "Make",
    "MeteringMode",       "Model",           "MaxApertureValue",
    "Orientation",        "PhotometricInterpretation", "Saturation",
    "SceneCaptureType",   "SceneType",       "SensingMethod",
    "Sharpness",          "ShutterSpeedValue", "Software",
    "SubjectDistanceRange", "SubSecTime",    "SubSecTimeOriginal",
    "SubSecTimeDigitized", "WhiteBalance",   "MakerNote",
};

// The equal sizes are checked first, so strncasecmp stays inside both views, which need not end in
// a null byte.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Gets the name after mapName, so "SerialNumber" passes as "CameraSerialNumber" and
// "datetimeoriginalmonth" as "DateTimeOriginal".
bool isCollectable(const std::string& name) {
  for (const char* field : kCollectableFields) {
    if (sameName(name, field)) return true;
  }
  return false;
}

// What a macro name resolves to: the field to look up, the form for its date and whether only the
// first word is kept. The form counts only for fields whose name starts with "datetime"; the
// others ignore it.
struct MappedName {
  std::string field;
  DateForm form = DateForm::Stamp;
  bool firstWord = false;
};

// Names compare without regard to case, because the expander passes them lower-cased. A name
// without a row comes back unchanged, and isCollectable then decides whether it is a field at all.
MappedName mapName(const std::string& name) {
  static const struct {
    const char* macro;
    const char* field;
    DateForm form;
  } kDateNames[] = {
      {"datetime", "DateTimeOriginal", DateForm::Stamp},
      {"datetimeoriginalmonth", "DateTimeOriginal", DateForm::Month},
      {"datetimedigitizedmonth", "DateTimeDigitized", DateForm::Month},
      {"datetimechangedmonth", "DateTimeChanged", DateForm::Month},
      {"datetimeoriginalweekday", "DateTimeOriginal", DateForm::Weekday},
      {"datetimedigitizedweekday", "DateTimeDigitized", DateForm::Weekday},
      {"datetimechangedweekday", "DateTimeChanged", DateForm::Weekday},
  };
  for (const auto& row : kDateNames) {
    if (sameName(name, row.macro)) return {row.field, row.form, false};
  }
  if (sameName(name, "MakeFirstWord")) return {"Make", DateForm::Stamp, true};
  if (sameName(name, "SerialNumber")) return {"CameraSerialNumber", DateForm::Stamp, false};
  return {name, DateForm::Stamp, false};
}

// Makes sure the cache holds the fields of the file now at `path`.
const std::vector<ImageField>& fieldsOf(MacroEngine& engine, const std::string& path) {
  CachedImage& cache = engine.image;
  const bool inExpansion = engine.expansionDepth > 0;
  // Within one expansion an image is checked with stat only once, so its Exif macros all read the
  // same field set even if the file changes meanwhile. A call outside an expansion checks the file
  // every time.
  if (inExpansion && engine.imageCheckedThisExpansion && cache.valid && cache.path == path) return cache.fields;
  // Taken before the reader opens the file: if the file is rewritten during the read, a later
  // check finds another identity and reads it again.
  ImageIdentity identity = ImageIdentity::of(path);
  engine.imageCheckedThisExpansion = inExpansion;
  if (cache.valid && cache.path == path && cache.identity == identity) return cache.fields;
  cache.valid = true;
  cache.identity = std::move(identity);
  cache.path = path;
  cache.fields.clear();
  std::string error = "no image reader";
  // A failed read is cached too, as an empty field list under the same identity, so the file is
  // not opened again, nor the failure logged again, until the path or the file changes or the
  // cache is reset.
  if (!engine.reader || !engine.reader->collect(path, cache.fields, error)) {
    cache.fields.clear();
    if (engine.env) engine.env->logLine("Failed to open image file: " + error + " (" + path + ")");
  }
  return cache.fields;
}

}  // namespace

ImageIdentity ImageIdentity::of(const std::string& path) {
  ImageIdentity id;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    id.statOk = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeSec = st.st_mtim.tv_sec;
    id.mtimeNsec = st.st_mtim.tv_nsec;
  } else {
    // Without stat data only the path can tell two images apart.
    id.path = path;
  }
  return id;
}

// A failed stat never equals a successful one, so a file that turns up after a failed read is read
// afresh.
bool ImageIdentity::operator==(const ImageIdentity& o) const {
  if (statOk != o.statOk) return false;
  if (!statOk) return path == o.path;
  return device == o.device && inode == o.inode && size == o.size && mtimeSec == o.mtimeSec &&
         mtimeNsec == o.mtimeNsec;
}

// The limit counts bytes. With max 3, "ab" followed by a two-byte character is cut to "ab", since
// byte 3 is a continuation byte and the cut steps back to 2. Three steps are enough for the
// longest UTF-8 sequence.
void cutOnCharacter(std::string& text, size_t max) {
  if (text.size() <= max) return;
  size_t cut = max;
  // Step back over continuation bytes so that no character is split.
  for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++k) {
    --cut;
  }
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = max;  // not UTF-8 anyway
  text.resize(cut);
}

// The field name is checked before the path, so an unknown macro is reported even for sample data
// without an image. A null path gives the macro's own name in brackets.
std::string exifMacroValue(MacroEngine& engine, const std::string& name, const char* path,
                           size_t max) {
  const MappedName mapped = mapName(name);
  std::string value;
  if (!isCollectable(mapped.field)) {
    value = "[Unknown macro: " + mapped.field + "]";
  } else if (path == nullptr) {
    value = "[" + name + "]";
  } else {
    for (const ImageField& f : fieldsOf(engine, path)) {
      // The first match wins if the reader delivers a field twice.
      if (sameName(f.name, mapped.field)) {
        value = f.value;
        break;
      }
    }
    cutOnCharacter(value, max);
    // Without a blank, find returns npos and the whole value stays: "ABC DEF" gives "ABC", and
    // "ABC" stays "ABC".
    if (mapped.firstWord) value = value.substr(0, value.find(' '));
    // A date field that holds no date (Exif's blanks and colons for an
    // unknown date, or any other text) is no date: the capture date is
    // then taken from the next field that gives one.
    if (sameName(std::string_view(mapped.field).substr(0, 8), "datetime") &&
        !formatExifDate(value, mapped.form, value)) {
      value.clear();
    }
  }
  // Needed a second time because the bracketed texts and the formatted dates have not been through
  // the cut above.
  cutOnCharacter(value, max);
  return value;
}

MacroEngine::MacroEngine() : env(makeShellMacroEnvironment()), reader(makeImageFileFieldReader()) {}

MacroEngine& macroEngine() {
  static MacroEngine engine;
  return engine;
}

// A null name drops the cached image, and is tested before the buffer so that such a call needs
// none. Otherwise one byte is kept for the closing null, and the cut on a character boundary is
// done before snprintf copies. An unknown macro still returns true, with its bracketed text in the
// buffer.
bool doEXIFmacro(const char* name, const char* path, char* out, int size) {
  MacroEngine& engine = macroEngine();
  std::lock_guard lock(engine.mutex);
  if (name == nullptr) {
    engine.image = CachedImage{};
    return true;
  }
  if (out == nullptr || size <= 0) return false;
  const std::string value = exifMacroValue(engine, name, path, static_cast<size_t>(size) - 1);
  std::snprintf(out, static_cast<size_t>(size), "%s", value.c_str());
  return true;
}

// The result lies in the engine's own buffer and is overwritten by the next call that finds a
// date, so a caller must copy it before then. Null means no path or no usable date in either
// field.
const char* read_EXIF_datetime(const char* path) {
  if (path == nullptr) return nullptr;
  MacroEngine& engine = macroEngine();
  std::lock_guard lock(engine.mutex);
  for (const char* field : {"DateTimeOriginal", "DateTimeDigitized"}) {
    const std::string value = exifMacroValue(engine, field, path, sizeof engine.datetimeBuffer - 1);
    if (!value.empty()) {
      std::snprintf(engine.datetimeBuffer, sizeof engine.datetimeBuffer, "%s", value.c_str());
      return engine.datetimeBuffer;
    }
  }
  return nullptr;
}
