/*
 * Turns an ordered list of outline values into up to two strings of list items. A value holds its
 * level in the first two characters, a "*" in the third when ticked, and its name from the fifth
 * on. The builder walks the values once, remembers the latest name per level in a table shared by
 * the whole process, and joins those names for a ticked node. Its lock is held for the whole walk,
 * so concurrent builds cannot mix their names.
 */
#include "share/FVP/macro/vocabulary.h"

#include <array>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kLevelSlots = 100;
constexpr size_t kQuickFieldKeyMax = 99;  // the key is built in a 100-byte buffer

struct LevelNames {
  std::mutex mutex;
  std::array<std::string, kLevelSlots> names;
};

LevelNames& levelNames() {
  static LevelNames table;
  return table;
}

// Reads value[0] and value[1] unchecked, so the caller tests the length first. "07" gives 7, "3x"
// gives 3 and "x3" gives 0, which the builder skips.
int levelOf(const std::string& value) {
  const char a = value[0];
  const char b = value[1];
  // atoi over the two characters: digits up to the first non-digit.
  if (a < '0' || a > '9') return 0;
  if (b < '0' || b > '9') return a - '0';
  return (a - '0') * 10 + (b - '0');
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <class ValueAt>
size_t placedCount(size_t count, ValueAt valueAt) {
  if (count < 2) return 0;
  int previous = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string* value = valueAt(i);
    if (value == nullptr || value->size() < 4 || !isDigit((*value)[0]) || !isDigit((*value)[1])) return i;
    const int level = ((*value)[0] - '0') * 10 + ((*value)[1] - '0');
    // With previous starting at 0 the first value must be level 1. Levels 1, 2, 4 return 2,
    // because 4 is more than one step below 2.
    if (level < 1 || level > previous + 1) return i;
    previous = level;
  }
  return count;
}

// Adds the item of a ticked node at `level`: the names of slots 2 up to
// `level`, joined by "|". False, and nothing added, when the chunk would pass
// its limit; the length is counted before anything is built.
bool addItem(std::optional<std::string>& chunk, const std::array<std::string, kLevelSlots>& names, int level) {
  static const size_t kSeparatorLength = std::strlen(kVocabularyItemSeparator);
  size_t length = chunk ? chunk->size() + kSeparatorLength : 0;
  for (int l = 2; l <= level; ++l) length += names[l].size() + (l > 2 ? 1 : 0);
  if (length > kVocabularyChunkMax) return false;
  if (chunk) {
    *chunk += kVocabularyItemSeparator;
  } else {
    // A ticked level 1 node has no names to join, but it still makes the chunk present, with an
    // empty item.
    chunk.emplace();
  }
  for (int l = 2; l <= level; ++l) {
    if (l > 2) *chunk += '|';
    *chunk += names[l];
  }
  return true;
}

}  // namespace

bool buildVocabularyChunks(const std::vector<std::optional<std::string>>& values,
                           VocabularyChunks& chunks) {
  return buildVocabularyChunks(values, values.size(), chunks);
}

bool buildVocabularyChunks(const std::vector<std::optional<std::string>>& values, size_t shown,
                           VocabularyChunks& chunks) {
  LevelNames& table = levelNames();
  std::lock_guard lock(table.mutex);
  std::optional<std::string> building;
  for (size_t index = 0; index < values.size(); ++index) {
    const std::string value = values[index].value_or("?");
    if (value.size() < 4) return false;
    const std::string name = value.substr(4);
    if (name == "Keywords") {
      chunks.catalogSets = std::move(building);
      // A moved-from optional still counts as filled, so without the reset the next item would
      // begin with a separator.
      building.reset();
    }
    const int level = levelOf(value);
    if (level < 1 || level > 99) continue;
    // Stored before the tick is tested, because an unticked node still supplies its name to the
    // ticked nodes below it.
    table.names[level] = name;
    if (value[2] == '*' && index < shown && !addItem(building, table.names, level)) return false;
  }
  chunks.keywords = std::move(building);
  return true;
}

size_t vocabularyPlacedCount(const std::vector<std::string>& values) {
  return placedCount(values.size(), [&](size_t i) { return &values[i]; });
}

size_t vocabularyPlacedCount(const std::vector<std::optional<std::string>>& values) {
  return placedCount(values.size(), [&](size_t i) { return values[i] ? &*values[i] : nullptr; });
}

bool harvestVocabularyChunks(const std::vector<std::optional<std::string>>& values,
                             VocabularyChunks& chunks) {
  return buildVocabularyChunks(values, vocabularyPlacedCount(values), chunks);
}

std::optional<std::string> quickFieldPropertyName(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string key = "qf_" + name.substr(dot + 1);
  if (key.size() > kQuickFieldKeyMax) key.resize(kQuickFieldKeyMax);
  return key;
}

void vocabularyResetLevelNames() {
  LevelNames& table = levelNames();
  std::lock_guard lock(table.mutex);
  for (auto& n : table.names) n.clear();
}
