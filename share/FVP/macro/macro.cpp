/*
 * Gives C and C++ callers their way into the macro engine. Sample expansions pass through
 * macro_process_with_data, which packs its arguments into a MacroInput and calls macroExpand; that
 * takes the engine's lock and runs expandLocked. The functions that install an environment or
 * reader, or reset the state, take the same lock, so none of them can change the engine in the
 * middle of another thread's expansion.
 */
#include "share/FVP/macro/macro.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "share/FVP/macro/macro_defaults.h"
#include "share/FVP/macro/macro_engine.h"

namespace {

std::string textOf(const char* s) { return s != nullptr ? s : ""; }

// A heap copy that free() releases, as the C callers expect.
char* heapCopy(const std::string& text) {
  // The extra byte holds the ending zero that c_str() supplies.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

std::string macroExpand(const std::string& templ, const MacroInput& input) {
  MacroEngine& engine = macroEngine();
  std::lock_guard lock(engine.mutex);
  return expandLocked(engine, templ, input);
}

bool macro_process_with_data(const char* templ, char** processed, const char* filename,
                             const char* datetime, const char* sequence, const char* uniqueid,
                             const char* numberrange, const char* path, const char* ext,
                             const char* relPath, bool xml) {
  if (templ == nullptr || processed == nullptr) return false;
  MacroInput input;
  input.filename = textOf(filename);
  input.datetime = textOf(datetime);
  input.sequence = textOf(sequence);
  input.uniqueid = textOf(uniqueid);
  input.numberrange = textOf(numberrange);
  // Stays a pointer instead of going through textOf, because null means that there is no image.
  input.path = path;
  input.ext = textOf(ext);
  input.relPath = relPath;
  input.xml = xml;
  // Memory can run out in the expansion, which throws, or in heapCopy, which returns null; both
  // end as a null result and false.
  try {
    *processed = heapCopy(macroExpand(templ, input));
  } catch (const std::bad_alloc&) {
    *processed = nullptr;
  }
  return *processed != nullptr;
}

bool macro_process(const char* templ, char** processed) {
  return macro_process_with_data(templ, processed, "ABCD0001", "YYYYMMDD_hhmmss", "123456",
                                 "ABCDEF0123456", "0420-0511", nullptr, "NEF", "[path]", false);
}

void macroSetEnvironment(std::shared_ptr<MacroEnvironment> env) {
  MacroEngine& engine = macroEngine();
  std::lock_guard lock(engine.mutex);
  engine.env = env ? std::move(env) : makeShellMacroEnvironment();
  engine.image = CachedImage{};
}

void macroSetImageFieldReader(std::shared_ptr<ImageFieldReader> reader) {
  MacroEngine& engine = macroEngine();
  std::lock_guard lock(engine.mutex);
  engine.reader = reader ? std::move(reader) : makeImageFileFieldReader();
  // The cached fields came from the previous reader and would otherwise still be served for the
  // same image.
  engine.image = CachedImage{};
}

// The installed environment and reader stay in place; only remembered values go.
void macroResetState() {
  MacroEngine& engine = macroEngine();
  std::lock_guard lock(engine.mutex);
  engine.image = CachedImage{};
  engine.chunks = VocabularyChunks{};
  engine.inFilenameNew = false;
  engine.datetimeBuffer[0] = '\0';
  vocabularyResetLevelNames();
}
