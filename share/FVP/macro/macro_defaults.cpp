/*
 * Answers the macro engine from the running program. ShellMacroEnvironment looks values up in the
 * property sets, the shell and the catalog, and ImageFileFieldReader lists an image's fields
 * through TV_TIFF. Neither keeps data between calls, and values are copied into std::string before
 * they are handed back, so the engine holds no pointer into those stores. The factories at the end
 * return both behind their interfaces.
 */
#include "share/FVP/macro/macro_defaults.h"

#include "share/FVP/catalog/dbif.h"
#include "share/imagefile/TV_TIFF.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"
#include "share/util/proper.h"

namespace {

class ShellMacroEnvironment : public MacroEnvironment {
 public:
  bool hasMaster() override { return getPropSet() != nullptr; }

  // A null value becomes nullopt instead of being skipped, so positions match the property's
  // indexes and a missing value differs from an empty one.
  std::vector<std::optional<std::string>> masterValues(const std::string& name) override {
    std::vector<std::optional<std::string>> values;
    const PROPSET* master = getPropSet();
    const int count = PropCount(master, name.c_str());
    for (int i = 0; i < count; ++i) {
      const char* v = PropGetStr(master, name.c_str(), i, nullptr);
      values.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    return values;
  }

  // The first set that has the field wins, even with an empty text. When the sets exist but none
  // has the field, the result is true with `out` empty; false, with `out` untouched, means there
  // were no sets.
  bool metadataValue(const std::string& field, std::string& out) override {
    PROPSET* sets[3] = {nullptr, nullptr, nullptr};
    if (!getMetadataPropsets(&sets[0], &sets[1], &sets[2])) return false;
    out.clear();
    for (const PROPSET* set : sets) {
      if (const char* v = PropGetStr(set, field.c_str(), 0, nullptr)) {
        out = v;
        break;
      }
    }
    return true;
  }

  bool dataForKey(const std::string& key, std::string& out) override {
    // Room for kShellAnswerMax (499) characters and the ending zero.
    char buffer[500] = {};
    if (getDataForKey(key.c_str(), buffer, sizeof buffer) == nullptr) return false;
    out = buffer;
    return true;
  }

  bool catalogValue(const std::string& name, std::string& out) override {
    // Room for kMacroValueMax (1999) characters and the ending zero.
    char buffer[2000] = {};
    if (!DBGetDataForKey(getPropSet(), name.c_str(), buffer, sizeof buffer, nullptr)) return false;
    out = buffer;
    return true;
  }

  void logLine(const std::string& line) override { logfmt("%s", line.c_str()); }
};

class ImageFileFieldReader : public ImageFieldReader {
 public:
  // Appends to `fields` without clearing it; when the image cannot be opened, only `error` is set.
  bool collect(const std::string& path, std::vector<ImageField>& fields,
               std::string& error) override {
    TV_TIFF reader;
    // Every directory, quick, collecting, maker notes read, only the
    // collectable fields.
    if (!reader.open(path.c_str(), true, true, true, false, false)) {
      error = reader.errmsg != nullptr ? reader.errmsg : "?";
      return false;
    }
    reader.fieldStart();
    const char* name = nullptr;
    const char* value = nullptr;
    int tag = 0, type = 0, val = 0, size = 0, loc = 0;
    while (reader.fieldNext(&name, &value, &tag, &type, &val, &size, &loc)) {
      // Copies both texts before the next fieldNext call replaces the pointers. A field without a
      // name is left out, one without a value is kept as empty.
      if (name != nullptr) fields.push_back({name, value != nullptr ? value : ""});
    }
    reader.close();
    return true;
  }
};

}  // namespace

std::shared_ptr<MacroEnvironment> makeShellMacroEnvironment() {
  return std::make_shared<ShellMacroEnvironment>();
}

std::shared_ptr<ImageFieldReader> makeImageFileFieldReader() {
  return std::make_shared<ImageFileFieldReader>();
}
