// The macro language: {@name[,start[,length[,suffix]]]} in folder names, file
// names and XMP templates is replaced by values of the image being ingested,
// the presets, the keyword vocabulary, its Exif fields, the catalog or the
// clock. The engine keeps process-wide state (a cached image, the vocabulary
// chunks, a date buffer) behind one lock; worker threads still call it under
// the control block's thread lock so that it keeps its place in the lock order.
#pragma once

#include <memory>
#include <string>

#include "share/FVP/macro/macro_env.h"

// Expands `templ` into a new heap text stored through `processed` (which must
// hold a null pointer; free the result with free()). A macro that cannot be
// expanded stays literally in the result. False only when an argument is
// missing or memory runs out. With `xml` every value is escaped for XML once,
// whole, after its cut, its suffix and its list items were made on the text.
bool macro_process_with_data(const char* templ, char** processed, const char* filename,
                             const char* datetime, const char* sequence, const char* uniqueid,
                             const char* numberrange, const char* path, const char* ext,
                             const char* relPath, bool xml);

// The same with sample data (file name "ABCD0001", date "YYYYMMDD_hhmmss" and
// so on, no image), for the macro test window and the preset editors.
bool macro_process(const char* templ, char** processed);

// The value of one Exif field of the image at `path` into `out` (at most
// size - 1 characters). A null `name` drops the cached image. Always true
// except for a null `out`.
bool doEXIFmacro(const char* name, const char* path, char* out, int size);

// The capture time of the image at `path` as "%Y%m%d_%H%M%S" in a process-wide
// buffer, or null when the image has none (or `path` is null).
const char* read_EXIF_datetime(const char* path);

// The macro help text; free the result with free().
char* MacroGetMacroSample();

// The C++ form of macro_process_with_data for callers that hold std::strings.
struct MacroInput {
  std::string filename;
  std::string datetime;
  std::string sequence;
  std::string uniqueid;
  std::string numberrange;
  const char* path = nullptr;     // image whose Exif fields are read; null: none
  std::string ext;
  const char* relPath = nullptr;  // source-relative folder; null or empty reads "."
  bool xml = false;
};
std::string macroExpand(const std::string& templ, const MacroInput& input);

// Installs what the engine reads from outside (tests). By default the engine
// reads the shell services, the property store, the catalog and the image
// reader; null puts that default back. Installing either drops the cached image.
void macroSetEnvironment(std::shared_ptr<MacroEnvironment> env);
void macroSetImageFieldReader(std::shared_ptr<ImageFieldReader> reader);

// Forgets every cached value and the vocabulary level names (tests).
void macroResetState();
