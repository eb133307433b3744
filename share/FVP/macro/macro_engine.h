// The macro engine's process-wide state and the pieces its source files share.
// Everything here is used only while `mutex` is held.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "share/FVP/macro/macro.h"
#include "share/FVP/macro/macro_env.h"
#include "share/FVP/macro/vocabulary.h"

// Identifies the file behind an Exif cache entry. Two cards mounted one after
// the other at the same place can hold the same path with other images, so the
// path alone does not say the fields are still right.
struct ImageIdentity {
  bool statOk = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtimeSec = 0;
  long mtimeNsec = 0;
  std::string path;  // compared only when the file could not be examined

  static ImageIdentity of(const std::string& path);
  bool operator==(const ImageIdentity& other) const;
};

struct CachedImage {
  bool valid = false;
  ImageIdentity identity;
  std::string path;  // the path the fields were read from
  std::vector<ImageField> fields;
};

struct MacroEngine {
  MacroEngine();  // reads the shell, the presets, the catalog and the image reader
  std::recursive_mutex mutex;
  std::shared_ptr<MacroEnvironment> env;
  std::shared_ptr<ImageFieldReader> reader;
  CachedImage image;
  VocabularyChunks chunks;
  bool inFilenameNew = false;
  char datetimeBuffer[100] = {};
  // An expansion runs under the lock and cannot see a card change, so the
  // image's identity is taken once per expansion, not once per Exif macro.
  int expansionDepth = 0;
  bool imageCheckedThisExpansion = false;
};

MacroEngine& macroEngine();

// Every value is built in a buffer of this size (at most 1999 characters).
inline constexpr size_t kMacroValueMax = 1999;
// The shell answers into a buffer of 500 bytes.
inline constexpr size_t kShellAnswerMax = 499;

// The Exif value of `name` for the image at `path` (null: no image), at most
// `max` bytes; see doEXIFmacro.
std::string exifMacroValue(MacroEngine& engine, const std::string& name, const char* path,
                           size_t max);

// Cuts `text` to at most `max` bytes without splitting a UTF-8 character.
void cutOnCharacter(std::string& text, size_t max);

// The expansion proper (engine lock held).
std::string expandLocked(MacroEngine& engine, const std::string& templ, const MacroInput& input);
