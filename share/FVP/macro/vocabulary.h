// The keyword vocabulary's XMP form: the ticked nodes of the Master's
// "Vocabulary" outline become two list chunks, the catalog sets (nodes before
// the node named "Keywords") and the keywords (nodes after it), and the
// quick-field macros {@qf.name} read the Master's "qf_" properties.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Items of a chunk are separated by this text; the template supplies the
// opening "<rdf:li>" before the first and the closing "</rdf:li>" after the last.
inline constexpr const char* kVocabularyItemSeparator = "</rdf:li>\n<rdf:li>";

// The largest chunk built. Every ticked node repeats the names of the nodes
// above it, so a deep outline of long names could otherwise make a chunk
// thousands of times its own size; a sidecar's whole expansion stops at
// 1 MiB anyway, and real keyword lists stay far below it.
inline constexpr size_t kVocabularyChunkMax = 1u << 20;

struct VocabularyChunks {
  std::optional<std::string> catalogSets;  // nullopt: no item
  std::optional<std::string> keywords;
};

// Builds the chunks from the outline values in order (nullopt stands for a
// value that cannot be read). A value shorter than four characters, or an
// item that would make its chunk longer than kVocabularyChunkMax, stops the
// building with false; the chunks built so far stay in `chunks`. The names of
// the latest node per level are kept process-wide between calls.
bool buildVocabularyChunks(const std::vector<std::optional<std::string>>& values,
                           VocabularyChunks& chunks);
// The same, where only the first `shown` values may add items: the harvest for
// sidecars passes the count the keyword outline places, so a ticked entry the
// user cannot see is never written. Every value still counts for the rest
// (the "Keywords" split, the failure on a value too short).
bool buildVocabularyChunks(const std::vector<std::optional<std::string>>& values, size_t shown,
                           VocabularyChunks& chunks);
// The chunks the sidecars get from a stored vocabulary: the ticked entries
// the keyword outline shows.
bool harvestVocabularyChunks(const std::vector<std::optional<std::string>>& values,
                             VocabularyChunks& chunks);

// How many leading values of a stored vocabulary the keyword outline places:
// up to the first value that is missing, shorter than four characters, or
// whose level (two digits) is not from 1 up to one below the previous value's.
// With fewer than two values the outline shows only its two empty groups and
// places none.
size_t vocabularyPlacedCount(const std::vector<std::string>& values);
size_t vocabularyPlacedCount(const std::vector<std::optional<std::string>>& values);

// The property name of a quick-field macro: "qf_" + the text after the first
// "." of `name`, at most 99 characters; nullopt when `name` holds no ".".
std::optional<std::string> quickFieldPropertyName(const std::string& name);

// Forgets the remembered level names (tests).
void vocabularyResetLevelNames();

struct PROPSET;

// The property-set forms for the windows and the macro test window. The
// chunks (null when absent) and the sample are heap texts; free them with free().
bool VocabGetXMPChunks(PROPSET* propset, const char* key, char** catalogSets, char** keywords);
// The quick-field value of macro name "qf.x": the first value of the property
// "qf_x" into `out` (at most len - 1 characters; empty when absent). False
// when `name` holds no ".".
bool VocabGetDataForKey(PROPSET* propset, const char* name, char* out, int len);
// The vocabulary adds no lines to the macro help text: an empty heap text.
char* VocabGetMacroSample();
