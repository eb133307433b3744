// The outside world as the macro engine sees it: the presets and main-window
// values it reads, the catalog look-up, the log, and the image reader that
// supplies Exif fields. Production code installs adapters over the shell
// services, the property store, the catalog and the image reader; tests
// install doubles. Both interfaces are used only under the engine's lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

class MacroEnvironment {
 public:
  virtual ~MacroEnvironment() = default;

  // False when the Master preset's property set is missing: every macro then
  // stays literal.
  virtual bool hasMaster() = 0;

  // Every value of a Master property, in index order (names compare without
  // regard to case). A value that is not a string reads as nullopt.
  virtual std::vector<std::optional<std::string>> masterValues(const std::string& name) = 0;

  // The first value of `field` in the Photographer, then Content, then Rights
  // preset; `out` is empty when no set has it. False when the metadata sets
  // are not available.
  virtual bool metadataValue(const std::string& field, std::string& out) = 0;

  // The main window's answer for "notes", "prefix" and the like; false when the
  // shell has no answer for `key`.
  virtual bool dataForKey(const std::string& key, std::string& out) = 0;

  // The catalog value of a {@table.column} macro; false when the name names no
  // table or is malformed.
  virtual bool catalogValue(const std::string& name, std::string& out) = 0;

  // One line for the application log (not the results view).
  virtual void logLine(const std::string& line) = 0;
};

struct ImageField {
  std::string name;
  std::string value;
};

class ImageFieldReader {
 public:
  virtual ~ImageFieldReader() = default;

  // Collects the Exif fields of the image at `path` into `fields`, in the
  // reader's order, and closes the file again. On failure returns false and
  // sets `error` to the reader's error text.
  virtual bool collect(const std::string& path, std::vector<ImageField>& fields,
                       std::string& error) = 0;
};
