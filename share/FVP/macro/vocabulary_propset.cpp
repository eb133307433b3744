// The vocabulary functions over a preset's property set.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "share/FVP/macro/vocabulary.h"
#include "share/util/proper.h"

namespace {

// Copies size() + 1 bytes to include the terminator. Null means either no text or a failed
// allocation.
char* heapText(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  char* copy = static_cast<char*>(std::malloc(text->size() + 1));
  if (copy != nullptr) std::memcpy(copy, text->c_str(), text->size() + 1);
  return copy;
}

}  // namespace

bool VocabGetXMPChunks(PROPSET* propset, const char* key, char** catalogSets, char** keywords) {
  std::vector<std::optional<std::string>> values;
  const char* name = key != nullptr ? key : "";
  const int count = PropCount(propset, name);
  for (int i = 0; i < count; ++i) {
    const char* v = PropGetStr(propset, name, i, nullptr);
    // An unreadable value keeps its place as nullopt; skipping it would let the values after it
    // count as placed.
    values.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
  }
  VocabularyChunks chunks;
  const bool ok = harvestVocabularyChunks(values, chunks);
  // Both outputs are written even when the harvest failed, so the caller has texts to free in
  // either case.
  if (catalogSets != nullptr) *catalogSets = heapText(chunks.catalogSets);
  if (keywords != nullptr) *keywords = heapText(chunks.keywords);
  return ok;
}

bool VocabGetDataForKey(PROPSET* propset, const char* name, char* out, int len) {
  if (name == nullptr) return false;
  const std::optional<std::string> key = quickFieldPropertyName(name);
  if (!key) return false;
  // Tested after the name, so a call without a buffer still tells whether the name holds a ".".
  if (out == nullptr || len <= 0) return true;
  const char* value = PropGetStr(propset, key->c_str(), 0, nullptr);
  std::snprintf(out, static_cast<size_t>(len), "%s", value != nullptr ? value : "");
  return true;
}

// One zeroed byte is an empty string that free() accepts.
char* VocabGetMacroSample() { return static_cast<char*>(std::calloc(1, 1)); }
