// The scanner and the value table of the macro language.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "share/FVP/macro/macro_dates.h"
#include "share/FVP/macro/macro_engine.h"
#include "share/FVP/macro/macro_xml.h"
#include "share/util/strutil.h"

namespace {

constexpr int kMaxDepth = 3;
// A value that names macros many times multiplies at every depth; past this
// size the rest of a template is copied as it is, so no expansion can exhaust
// memory. Real names and sidecars stay far below it.
constexpr size_t kMaxExpansion = 1u << 20;
constexpr size_t kMacroTextMax = 99;  // "{@" plus the body
constexpr std::string_view kOpen = "{@";
constexpr std::string_view kItemOpen = "<rdf:li>";
constexpr std::string_view kItemClose = "</rdf:li>";
constexpr std::string_view kListSeparator = "</rdf:li><rdf:li>";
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
  const long v = std::strtol(token.c_str(), &end, 10);
  if (end == token.c_str()) return 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct MacroCall {
  std::string name;  // lower-cased
  int start = 1;
  int length = -1;
  std::string suffix;
};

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
  long long offset = start >= 0 ? static_cast<long long>(start) - 1 : characters + start;
  if (offset < 0) offset = 0;
  if (offset > characters) offset = characters;
  const size_t first = starts[static_cast<size_t>(offset)];
  size_t end = value.size();
  if (length >= 0 && length <= characters - offset) end = starts[static_cast<size_t>(offset + length)];
  value = value.substr(first, end - first);
}

// Text in which some characters are marked as written by the escaping; those
// are never list separators.
struct MarkedText {
  std::string text;
  std::vector<bool> escaped;

  void append(std::string_view piece, bool fromEscaping) {
    text.append(piece);
    escaped.insert(escaped.end(), piece.size(), fromEscaping);
  }
};

// The value as it is written out: "<rdf:li>" and "</rdf:li>" pass, everything
// else is escaped in XML mode; then the suffix, unchanged.
MarkedText writtenValue(const std::string& value, const std::string& suffix, bool xml) {
  MarkedText out;
  size_t i = 0;
  while (i < value.size()) {
    const std::string_view rest(value.data() + i, value.size() - i);
    size_t next = value.size();
    for (std::string_view tag : {kItemOpen, kItemClose}) {
      const size_t at = rest.find(tag);
      if (at != std::string_view::npos) next = std::min(next, i + at);
    }
    const std::string_view plain(value.data() + i, next - i);
    if (xml) {
      // The escaper may write entities; mark what it made so that only the
      // value's own ";" and "," count as separators.
      for (size_t k = 0; k < plain.size();) {
        size_t runEnd = k;
        while (runEnd < plain.size() && plain[runEnd] != ';' && plain[runEnd] != ',') ++runEnd;
        out.append(xmlEscaped(plain.substr(k, runEnd - k)), true);
        if (runEnd < plain.size()) out.append(plain.substr(runEnd, 1), false);
        k = runEnd + 1;
      }
    } else {
      out.append(plain, false);
    }
    if (next == value.size()) break;
    const std::string_view tag = startsWith(value.substr(next), kItemOpen) ? kItemOpen : kItemClose;
    out.append(tag, false);
    i = next + tag.size();
  }
  out.append(suffix, false);
  return out;
}

// Each unescaped ";" or "," becomes an item boundary; white space around the
// separators goes, empty items stay. Inside a macro's braces the commas are
// its arguments, so "{@" up to the next "}" is never split.
std::string splitIntoItems(const MarkedText& in) {
  std::string out;
  bool insideMacro = false;
  size_t i = 0;
  while (i < in.text.size()) {
    const char c = in.text[i];
    if (insideMacro) {
      insideMacro = c != '}';
    } else if (startsWith(std::string_view(in.text).substr(i), kOpen)) {
      insideMacro = true;
    } else if ((c == ';' || c == ',') && !in.escaped[i]) {
      while (!out.empty() && isWhite(out.back())) out.pop_back();
      out.append(kListSeparator);
      ++i;
      while (i < in.text.size() && isWhite(in.text[i])) ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

bool isListField(const std::string& field) {
  return field == "keywords" || field == "catalogsets" || field == "people" ||
         field == "othercategories";
}

class Expander {
 public:
  Expander(MacroEngine& engine, const MacroInput& input) : engine_(engine), input_(input) {}

  void pass(std::string_view templ, int depth, std::string& out) {
    bool vocabularyBuilt = false;
    size_t pos = 0;
    while (pos < templ.size()) {
      const size_t open = templ.find(kOpen, pos);
      if (open == std::string_view::npos) {
        out.append(templ.substr(pos));
        return;
      }
      out.append(templ.substr(pos, open - pos));
      if (out.size() > kMaxExpansion) {
        out.append(templ.substr(open));
        return;
      }
      const size_t close = templ.find('}', open + kOpen.size());
      if (close == std::string_view::npos) {
        out.append(templ.substr(open));
        return;
      }
      const std::string_view literal = templ.substr(open, close + 1 - open);
      const std::string_view body = templ.substr(open + kOpen.size(), close - open - kOpen.size());
      pos = close + 1;
      if (depth == 1) listFlag_ = false;

      std::string value;
      if (!macroValue(body, vocabularyBuilt, value)) {
        out.append(literal);
        continue;
      }
      const MacroCall call = parseBody(body);
      trimBlanks(value);
      applyStartAndLength(value, call.start, call.length);
      if (value.empty()) {
        while (pos < templ.size() && templ[pos] == ' ') ++pos;
        if (startsWith(templ.substr(pos), kEncodedLineBreak)) pos += kEncodedLineBreak.size();
        continue;
      }
      const MarkedText written = writtenValue(value, call.suffix, input_.xml);
      const std::string produced = listFlag_ ? splitIntoItems(written) : written.text;
      if (depth < kMaxDepth) {
        pass(produced, depth + 1, out);
      } else {
        out.append(produced);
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
    if (!input_.xml) cutOnCharacter(value, kMacroValueMax);
    return true;
  }

  std::string exif(const std::string& name) {
    return exifMacroValue(engine_, name, input_.path, kMacroValueMax);
  }

  // The first non-empty Exif date of the image, in the form `suffix` asks.
  std::string anyExifDate(const std::string& suffix) {
    for (const char* field : {"datetimeoriginal", "datetimedigitized", "datetimechanged"}) {
      std::string v = exif(field + suffix);
      if (!v.empty()) return v;
    }
    return {};
  }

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
      if (auto key = quickFieldPropertyName(name)) {
        auto values = env.masterValues(*key);
        if (!values.empty() && values.front()) value = *values.front();
      }
    } else if (startsWith(n, "iptc.")) {
      const std::string field = name.substr(5);
      if (!env.metadataValue(field, value)) return false;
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
  // expansion is plain text; this macro's own output step escapes it once.
  bool newFileName(MacroEnvironment& env, std::string& value) {
    if (engine_.inFilenameNew) return false;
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

std::string expandLocked(MacroEngine& engine, const std::string& templ, const MacroInput& input) {
  struct Depth {
    MacroEngine& engine;
    explicit Depth(MacroEngine& e) : engine(e) {
      if (engine.expansionDepth++ == 0) engine.imageCheckedThisExpansion = false;
    }
    ~Depth() { --engine.expansionDepth; }
  } depth(engine);
  Expander expander(engine, input);
  std::string out;
  expander.pass(templ, 1, out);
  return out;
}
