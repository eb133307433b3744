// The scanner and the value table of the macro language.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "share/FVP/macro/macro_dates.h"
#include "share/FVP/macro/macro_engine.h"
#include "share/FVP/macro/macro_marked_text.h"
#include "share/util/strutil.h"

namespace {

// The template is depth 1. A value produced at depth 3 is appended without another scan, so a
// value that names itself ends as literal text instead of recursing forever.
constexpr int kMaxDepth = 3;
// A value that names macros many times multiplies at every depth; past this
// size the rest of a template is copied as it is, so no expansion can exhaust
// memory. Real names and sidecars stay far below it.
constexpr size_t kMaxExpansion = 1u << 20;
// The closing brace is not counted, so a body may have up to 97 bytes.
constexpr size_t kMacroTextMax = 99;  // "{@" plus the body
constexpr std::string_view kOpen = "{@";
constexpr std::string_view kEncodedLineBreak = "&#xA;";
constexpr const char* kSampleDatetime = "YYYYMMDD_hhmmss";

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// atoi without its undefined overflow: leading white space, a sign, digits;
// anything that does not parse counts as 0.
int parseNumber(const std::string& token) {
  errno = 0;
  char* end = nullptr;
  // strtol stops at the first character that is no digit, so "12ab" counts as 12, and it saturates
  // at the limits of long; the tests below narrow that to int.
  const long v = std::strtol(token.c_str(), &end, 10);
  if (end == token.c_str()) return 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The defaults keep the whole value. Start counts from 1, or back from the end when negative; a
// negative length means up to the end.
struct MacroCall {
  std::string name;  // lower-cased
  int start = 1;
  int length = -1;
  std::string suffix;
};

// Only the part before the first comma is lower-cased, so the suffix keeps its case. For
// "prefix,1,-1,_" the result is start 1, length -1 and suffix "_". Tokens after the fourth are
// ignored, so a suffix cannot contain a comma.
MacroCall parseBody(std::string_view body) {
  std::string copy(body);
  const size_t comma = copy.find(',');
  for (size_t i = 0; i < copy.size() && i < comma; ++i) {
    copy[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(copy[i])));
  }
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (pos <= copy.size()) {
    size_t next = copy.find(',', pos);
    if (next == std::string::npos) next = copy.size();
    // Empty tokens are skipped and do not hold their place: in "prefix,,5" the 5 is the start, not
    // the length.
    if (next > pos) tokens.push_back(copy.substr(pos, next - pos));
    pos = next + 1;
  }
  MacroCall call;
  if (!tokens.empty()) call.name = tokens[0];
  if (tokens.size() > 1) call.start = parseNumber(tokens[1]);
  if (tokens.size() > 2) call.length = parseNumber(tokens[2]);
  if (tokens.size() > 3) call.suffix = tokens[3];
  return call;
}

// Only blanks go; tabs and line breaks stay. The end is erased first, so the offset of the first
// character still holds.
void trimBlanks(std::string& value) {
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) {
    value.clear();
    return;
  }
  value.erase(value.find_last_not_of(' ') + 1);
  value.erase(0, first);
}

// Start and length count characters, so a name is never cut inside a UTF-8
// sequence; a byte that begins no valid sequence is one character.
void applyStartAndLength(std::string& value, int start, int length) {
  std::vector<size_t> starts;  // byte offset of every character, then the end
  for (size_t at = 0; at < value.size(); at += utf8CharacterLength(value, at)) starts.push_back(at);
  const long long characters = static_cast<long long>(starts.size());
  starts.push_back(value.size());
  // For "IMG_1234" a start of -4 gives offset 8 - 4 = 4 and leaves "1234". A start of 0 acts like
  // 1, and one beyond either end is clamped, which at the far end leaves an empty value.
  long long offset = start >= 0 ? static_cast<long long>(start) - 1 : characters + start;
  if (offset < 0) offset = 0;
  if (offset > characters) offset = characters;
  const size_t first = starts[static_cast<size_t>(offset)];
  size_t end = value.size();
  // A length past the end keeps the rest, as a negative one does. The extra last entry of starts
  // serves the case where the cut falls exactly at the end.
  if (length >= 0 && length <= characters - offset) end = starts[static_cast<size_t>(offset + length)];
  value = value.substr(first, end - first);
}

// Values the user wrote (presets, the vocabulary, the catalog) may hold list
// item separators; values that come from the card or the image (its names,
// path, Exif fields, dates) are text through and through.
bool mayHoldItemSeparators(const std::string& name) {
  // The names are already lower-cased by parseBody. For the ones listed here, item tags inside the
  // value are escaped like other text in XML mode.
  const std::string_view n = name;
  return !(n == "filename" || n == "filenamenew" || n == "sourcepath" || n == "extension" ||
           n.substr(0, 5) == "exif." || n.substr(0, 8) == "datetime");
}

bool isListField(const std::string& field) {
  return field == "keywords" || field == "catalogsets" || field == "people" ||
         field == "othercategories";
}

// Serves one expandLocked call. Each value that pass obtains is cut, given its suffix, split if it
// belongs to a list field and then scanned by a nested pass, which appends to the same output. The
// engine and the input are held by reference and must outlive the object.
class Expander {
 public:
  Expander(MacroEngine& engine, const MacroInput& input) : engine_(engine), input_(input) {}

  void pass(const MarkedText& templ, int depth, MarkedText& out) {
    const std::string_view text = templ.text;
    // Local to each pass, so a nested pass harvests the vocabulary again, while the macros of one
    // pass share a single harvest.
    bool vocabularyBuilt = false;
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t open = text.find(kOpen, pos);
      if (open == std::string_view::npos) {
        out.append(templ, pos, text.size());
        return;
      }
      out.append(templ, pos, open);
      // All depths write to the same output, so this measures the whole result so far, not just
      // the part from this template.
      if (out.text.size() > kMaxExpansion) {
        out.append(templ, open, text.size());
        return;
      }
      // The first closing brace ends the macro, so a macro cannot stand inside another one's
      // arguments.
      const size_t close = text.find('}', open + kOpen.size());
      if (close == std::string_view::npos) {
        out.append(templ, open, text.size());
        return;
      }
      const std::string_view body = text.substr(open + kOpen.size(), close - open - kOpen.size());
      pos = close + 1;
      // Cleared only at the top, so the flag reaches into nested values: if a list field holds
      // "{@keywords}", the separators in the vocabulary's keywords are split into items too.
      if (depth == 1) listFlag_ = false;

      std::string value;
      if (!macroValue(body, vocabularyBuilt, value)) {
        out.append(templ, open, pos);
        continue;
      }
      const MacroCall call = parseBody(body);
      // Blanks go before the cut so that start and length count from the first visible character.
      trimBlanks(value);
      applyStartAndLength(value, call.start, call.length);
      // An empty value takes its suffix with it, so "{@prefix,1,-1,_}" leaves no stray underscore.
      // The blanks after the macro and one line break of the template go as well.
      if (value.empty()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (startsWith(text.substr(pos), kEncodedLineBreak) &&
            templ.markupAt(pos, kEncodedLineBreak.size())) {
          pos += kEncodedLineBreak.size();
        }
        continue;
      }
      // The suffix is added after the cut, so the length does not count it. It is value text, and
      // in a list field a suffix of ";" becomes an item boundary.
      MarkedText produced = valueWithSuffix(value, call.suffix, mayHoldItemSeparators(call.name));
      if (listFlag_) produced = splitIntoItems(produced);
      if (depth < kMaxDepth) {
        pass(produced, depth + 1, out);
      } else {
        out.append(produced, 0, produced.text.size());
      }
    }
  }

 private:
  // The value of one macro before trimming and cutting; false when the macro
  // fails and stays literal.
  bool macroValue(std::string_view body, bool& vocabularyBuilt, std::string& value) {
    MacroEnvironment* env = engine_.env.get();
    if (env == nullptr || !env->hasMaster()) return false;
    if (kOpen.size() + body.size() > kMacroTextMax) return false;
    const MacroCall call = parseBody(body);
    if (!vocabularyBuilt) {
      vocabularyBuilt = true;
      engine_.chunks = VocabularyChunks{};
      if (!harvestVocabularyChunks(env->masterValues("Vocabulary"), engine_.chunks)) return false;
    }
    if (!valueForName(*env, call.name, value)) return false;
    // In plain mode this bounds the value before trimming and cutting. In XML mode only the
    // branches that cut for themselves set a limit.
    if (!input_.xml) cutOnCharacter(value, kMacroValueMax);
    return true;
  }

  std::string exif(const std::string& name) {
    return exifMacroValue(engine_, name, input_.path, kMacroValueMax);
  }

  // The first non-empty Exif date of the image, in the form `suffix` asks.
  std::string anyExifDate(const std::string& suffix) {
    // Without a path the first field already gives its bracketed name, so the loop stops there.
    for (const char* field : {"datetimeoriginal", "datetimedigitized", "datetimechanged"}) {
      std::string v = exif(field + suffix);
      if (!v.empty()) return v;
    }
    return {};
  }

  // The order of the tests matters: the known datetime names come before the general prefix that
  // refuses the rest, and "exif.", "qf." and "iptc." before the test for a dot, which hands the
  // name to the catalog. False keeps the macro literal; true with an empty value makes it vanish.
  bool valueForName(MacroEnvironment& env, const std::string& name, std::string& value) {
    const std::string_view n = name;
    if (n == "catalogsets") {
      value = engine_.chunks.catalogSets.value_or("");
    } else if (n == "keywords") {
      value = engine_.chunks.keywords.value_or("");
    } else if (n == "notes" || n == "prefix" || n == "client" || n == "project" || n == "card") {
      if (!env.dataForKey(name, value)) return false;
      cutOnCharacter(value, kShellAnswerMax);
    } else if (n == "filename") {
      value = input_.filename;
    } else if (n == "sourcepath") {
      value = (input_.relPath == nullptr || *input_.relPath == '\0') ? "." : input_.relPath;
    } else if (n == "extension") {
      value = input_.ext;
    } else if (n == "filenamenew") {
      return newFileName(env, value);
    } else if (n == "datetimeany") {
      // Sample data has no path, and anyExifDate would answer it with a bracketed field name
      // instead of the sample stamp.
      if (input_.path == nullptr && input_.datetime == kSampleDatetime) {
        value = input_.datetime;
      } else {
        value = anyExifDate("");
        if (value.empty()) value = input_.datetime;
      }
    } else if (n == "datetimeanymonth" || n == "datetimeanyweekday") {
      const bool month = n == "datetimeanymonth";
      value = anyExifDate(month ? "month" : "weekday");
      if (value.empty()) value = month ? monthNameOf(input_.datetime) : weekdayNameOf(input_.datetime);
    } else if (startsWith(n, "datetimecurrent")) {
      value = currentStamp();
      if (n.find("month") != std::string_view::npos) {
        value = monthNameOf(value);
      } else if (n.find("weekday") != std::string_view::npos) {
        value = weekdayNameOf(value);
      }
    } else if (n == "datetime") {
      value = input_.datetime;
    } else if (n == "datetimemonth") {
      value = monthNameOf(input_.datetime);
    } else if (n == "datetimeweekday") {
      value = weekdayNameOf(input_.datetime);
    } else if (startsWith(n, "datetime")) {
      return false;
    } else if (n == "sequence") {
      value = input_.sequence;
    } else if (n == "uniqueid") {
      value = input_.uniqueid;
    } else if (n == "numberrange") {
      value = input_.numberrange;
    } else if (startsWith(n, "exif.")) {
      value = exif(name.substr(5));
    } else if (startsWith(n, "qf.")) {
      value.clear();
      // A name without a property gives an empty value, not a failure, so the macro vanishes
      // instead of staying literal.
      if (auto key = quickFieldPropertyName(name)) {
        auto values = env.masterValues(*key);
        if (!values.empty() && values.front()) value = *values.front();
      }
    } else if (startsWith(n, "iptc.")) {
      const std::string field = name.substr(5);
      if (!env.metadataValue(field, value)) return false;
      // Read by pass once the value is back, to split it into items.
      if (isListField(field)) listFlag_ = true;
    } else if (n.find('.') != std::string_view::npos) {
      if (!env.catalogValue(name, value)) return false;
      cutOnCharacter(value, kMacroValueMax);
    } else {
      return false;
    }
    return true;
  }

  // {@filenamenew}: the file-naming format expanded for this image. The inner
  // expansion is plain text; it is escaped with this macro's value.
  bool newFileName(MacroEnvironment& env, std::string& value) {
    // The flag sits in the engine because the inner expansion runs in an Expander of its own. It
    // catches a {@filenamenew} that arrives through some value, which the search of the format
    // text below cannot see.
    if (engine_.inFilenameNew) return false;
    // Used only when the property has no values at all; a first value that is not a string gives
    // an empty format. With prefix "AB", stamp "20240131_101500" and file name "IMG_1234" it
    // yields "AB_20240131_1234".
    std::string format = "{@prefix,1,-1,_}{@datetimeany,1,8}_{@filename,-4}";
    const auto values = env.masterValues("NameFormat");
    if (!values.empty()) format = values.front().value_or("");
    if (lowered(format).find("@filenamenew") != std::string::npos) return false;
    MacroInput inner = input_;
    inner.xml = false;
    engine_.inFilenameNew = true;
    value = expandLocked(engine_, format, inner);
    engine_.inFilenameNew = false;
    return true;
  }

  MacroEngine& engine_;
  const MacroInput& input_;
  bool listFlag_ = false;
};

}  // namespace

// Takes no lock itself: the caller must hold the engine's, and newFileName calls this again in the
// middle of an expansion.
std::string expandLocked(MacroEngine& engine, const std::string& templ, const MacroInput& input) {
  // Only the outermost expansion asks for a new check of the image; a nested one keeps using the
  // fields already read. The destructor restores the count on every way out.
  struct Depth {
    MacroEngine& engine;
    explicit Depth(MacroEngine& e) : engine(e) {
      if (engine.expansionDepth++ == 0) engine.imageCheckedThisExpansion = false;
    }
    ~Depth() { --engine.expansionDepth; }
  } depth(engine);
  Expander expander(engine, input);
  MarkedText out;
  expander.pass(MarkedText::allMarkup(templ), 1, out);
  return out.rendered(input.xml);
}
