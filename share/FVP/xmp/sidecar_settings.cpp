// Develop settings for sidecars, read from Camera Raw settings files and
// Lightroom develop presets into one Camera Raw settings description.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "share/FVP/macro/macro_xml.h"
#include "share/FVP/xmp/sidecar.h"
#include "share/FVP/xmp/sidecar_report.h"
#include "share/shell/shell.h"
#include "share/util/ec.h"
#include "share/util/readfile.h"

namespace {

constexpr const char* kCameraRawNamespace = "http://ns.adobe.com/camera-raw-settings/1.0/";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct SettingsCache {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  std::string block;
};

SettingsCache& settingsCache() {
  static SettingsCache cache;
  return cache;
}

// A line past the reader's limit is a format fault, not a system error; the
// trace names the reader that met it.
bool refuseLongLine(const char* message, const char* function, int line, const char** msg) {
  *msg = message;
  errno = 0;
  ec_push(function, ec_file_name(__FILE__), line, "0", 0, 0);
  return false;
}

// Camera Raw settings file: the description that declares the Camera Raw
// namespace, from that declaration to the end of the description. Reading
// stops at the end of the RDF or the packet even when the description does
// not end there, and whatever is still open is closed, so the block is always
// well-formed. Markup that nothing can make well-formed (a bare "<", an
// unfinished "<!"...) sets `malformed`: the block must not be used.
bool get_CameraRaw(std::FILE* in, std::string& block, const char** msg, bool& found, bool& malformed) {
  SidecarLineReader reader(in);
  XmlTagTracker tags;
  std::string line;
  bool copying = false;
  for (;;) {
    const auto status = reader.next(line);
    if (status == SidecarLineReader::Status::End) break;
    if (status == SidecarLineReader::Status::ReadError) return true;  // the caller tests ferror
    if (status == SidecarLineReader::Status::TooLong)
      return refuseLongLine("error reading Camera Raw defaults XMP file -- line too long", __func__, __LINE__, msg);
    if (!copying) {
      if (!startsAfterWhiteSpace(line, "xmlns:crs=")) continue;
      copying = true;
      found = true;
      const std::string opening = "<rdf:Description rdf:about=\"\"\n";
      block += opening;
      tags.feed(opening);
    } else if (startsAfterWhiteSpace(line, "</rdf:RDF>") ||
               startsAfterWhiteSpace(line, "</x:xmpmeta>")) {
      break;
    }
    const size_t end = tags.feed(line);
    if (tags.broken()) break;
    if (end != std::string::npos) {
      block.append(line, 0, end);
      block += '\n';
      return true;
    }
    block += line;
  }
  if (!copying) return true;
  if (!tags.closable()) {
    malformed = true;
    return true;
  }
  block += tags.closingText();
  return true;
}

// One token of a Lightroom preset with the white space written before it.
struct Token {
  std::string_view text;
  std::string_view spaceBefore;
};

// The tokens of a preset, separated by blanks, tabs and line ends, one at a
// time, so reading costs no more memory than the text itself.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}
  bool next(Token& token) {
    const size_t space = at_;
    while (at_ < text_.size() && isSeparator(text_[at_])) ++at_;
    if (at_ == text_.size()) return false;
    const size_t start = at_;
    while (at_ < text_.size() && !isSeparator(text_[at_])) ++at_;
    token = {text_.substr(start, at_ - start), text_.substr(space, start - space)};
    return true;
  }

 private:
  static bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  std::string_view text_;
  size_t at_ = 0;
};

bool endsWith(std::string_view s, char c) { return !s.empty() && s.back() == c; }

std::string_view withoutLastCharacter(std::string_view s) { return s.substr(0, s.size() - 1); }

// Whether the text read so far stands inside a quoted text (a backslash
// there escapes the next character), followed as the text grows.
struct QuoteState {
  bool inside = false;
  bool escaped = false;
  QuoteState after(std::string_view text) const {
    QuoteState s = *this;
    for (const char c : text) {
      if (s.escaped) {
        s.escaped = false;
      } else if (s.inside && c == '\\') {
        s.escaped = true;
      } else if (c == '"') {
        s.inside = !s.inside;
      }
    }
    return s;
  }
};

std::string unquoted(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

class LightroomSettings {
 public:
  explicit LightroomSettings(std::string& block) : block_(block) {}
  int emitted = 0;
  int skippedKeys = 0;

  void read(Tokens& tokens) {
    Token t;
    std::string_view previous;
    bool inSettings = false;
    while (!inSettings && tokens.next(t)) {
      inSettings = t.text == "=" && previous == "settings";
      previous = t.text;
    }
    std::string key;
    while (tokens.next(t)) {
      if (t.text == "},") return;
      if (t.text == "=" && !key.empty()) {
        readValue(tokens, key);
        key.clear();
        continue;
      }
      key = t.text;
    }
  }

 private:
  // Reads the value that starts at the next token.
  void readValue(Tokens& tokens, const std::string& key) {
    Token t;
    if (!tokens.next(t)) return;
    if (t.text.front() == '{') {
      std::vector<std::string> items;
      const std::string_view first = t.text.substr(1);
      bool closed = first == "}," || first == "}";
      if (!closed && !first.empty()) items.emplace_back(endsWith(first, ',') ? withoutLastCharacter(first) : first);
      while (!closed && tokens.next(t)) {
        if (t.text == "}," || t.text == "}") {
          closed = true;
        } else {
          items.emplace_back(endsWith(t.text, ',') ? withoutLastCharacter(t.text) : t.text);
        }
      }
      emitList(key, items);
      return;
    }
    // A value ends at a token that ends with "," outside a quoted text, or at
    // a lone ",".
    std::string value;
    QuoteState quotes;
    for (bool firstToken = true;; firstToken = false) {
      if (!firstToken) {
        if (!tokens.next(t)) break;
        if (t.text == ",") break;
        value += t.spaceBefore;
        quotes = quotes.after(t.spaceBefore);
      }
      if (endsWith(t.text, ',') && !quotes.after(withoutLastCharacter(t.text)).inside) {
        value += withoutLastCharacter(t.text);
        break;
      }
      value += t.text;
      quotes = quotes.after(t.text);
    }
    emitPlain(key, unquoted(value));
  }

  bool accept(const std::string& key) {
    // A key that is no XML name would make the sidecar unreadable.
    if (!isXmlElementName(key)) {
      ++skippedKeys;
      return false;
    }
    // The first occurrence of a key wins.
    return keys_.insert(key).second;
  }

  void emitPlain(const std::string& key, const std::string& value) {
    if (!accept(key)) return;
    block_ += "\t<crs:" + key + ">" + xmlEscaped(value) + "</crs:" + key + ">\n";
    ++emitted;
  }

  void emitList(const std::string& key, const std::vector<std::string>& items) {
    if (items.empty()) {
      emitPlain(key, "");
      return;
    }
    if (!accept(key)) return;
    block_ += "\t<crs:" + key + ">\n\t\t<rdf:Seq>\n";
    for (size_t k = 0; k < items.size(); k += 2) {
      std::string item = unquoted(items[k]);
      if (k + 1 < items.size()) item += ", " + unquoted(items[k + 1]);
      block_ += "\t\t\t<rdf:li>" + xmlEscaped(item) + "</rdf:li>\n";
    }
    block_ += "\t\t</rdf:Seq>\n\t</crs:" + key + ">\n";
    ++emitted;
  }

  std::string& block_;
  std::unordered_set<std::string> keys_;  // the keys emitted so far
};

bool get_Lightroom(std::FILE* in, std::string& block, const char** msg, bool& found,
                   const std::string& path) {
  SidecarLineReader reader(in);
  std::string whole;
  std::string line;
  for (;;) {
    const auto status = reader.next(line);
    if (status == SidecarLineReader::Status::End) break;
    if (status == SidecarLineReader::Status::ReadError) return true;  // the caller tests ferror
    if (status == SidecarLineReader::Status::TooLong)
      return refuseLongLine("error reading Lightroom Develop settings file -- line too long", __func__, __LINE__, msg);
    whole += line;
  }
  block += "<rdf:Description rdf:about=\"\"\n    xmlns:crs=\"";
  block += kCameraRawNamespace;
  block += "\">\n";
  LightroomSettings settings(block);
  Tokens tokens(whole);
  settings.read(tokens);
  block += "</rdf:Description>\n";
  found = settings.emitted > 0;
  if (settings.skippedKeys > 0) {
    sidecarWarning("WARNING: " + std::to_string(settings.skippedKeys) +
                   " develop setting(s) with names unusable in XMP skipped in " + path + "\n");
  }
  return true;
}

}  // namespace

void sidecarResetCache() {
  SettingsCache& cache = settingsCache();
  std::lock_guard lock(cache.mutex);
  cache.valid = false;
  cache.path.clear();
  cache.block.clear();
  sidecarResetTemplateCache();
}

const char* get_rdf_crs(const char* path_CRDefaults, const char** msg) {
  static const char kEmpty[] = "";
  const char* ignored = nullptr;
  if (msg == nullptr) msg = &ignored;
  if (path_CRDefaults == nullptr || *path_CRDefaults == '\0') return kEmpty;

  SettingsCache& cache = settingsCache();
  std::lock_guard lock(cache.mutex);
  if (cache.valid && cache.path == path_CRDefaults) return cache.block.c_str();
  cache.valid = false;
  cache.path.clear();
  cache.block.clear();

  const std::string path = path_CRDefaults;
  std::string block = "<!-- Camera Raw Settings inserted by FerrovalePro from file " +
                      xmlCommentText(path) + " -->\n";
  // Every failure: trace it, report the system's reason, empty the cache.
  const auto fail = [msg](const char* expression, int line) -> const char* {
    const int err = errno;
    ec_push("get_rdf_crs", ec_file_name(__FILE__), line, expression, err, 0);
    sidecarFailure(*msg, err);
    return nullptr;
  };
  errno = 0;
  // Never waits on a pipe or reads a device without end.
  std::string problem;
  const int fd = openRegularFile(path, problem);
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) {
    *msg = kSettingsNotRegular;
    errno = 0;
    return fail("in = fopen(path_CRDefaults, \"r\")", __LINE__);
  }
  File in(fd >= 0 ? fdopen(fd, "r") : nullptr);
  if (!in) {
    if (fd >= 0) ::close(fd);
    *msg = "can't open Camera Raw/Develop settings file";
    return fail("in = fopen(path_CRDefaults, \"r\")", __LINE__);
  }
  bool found = false;
  bool malformed = false;
  if (path.find(".lrtemplate") != std::string::npos) {
    if (!get_Lightroom(in.get(), block, msg, found, path)) {
      return fail("get_Lightroom(in, &rdf, msg)", __LINE__);
    }
  } else if (!get_CameraRaw(in.get(), block, msg, found, malformed)) {
    return fail("get_CameraRaw(in, &rdf, msg)", __LINE__);
  }
  if (std::ferror(in.get())) {
    *msg = "error reading Camera Raw/Develop settings file";
    return fail("!ferror(in)", __LINE__);
  }
  if (malformed) {
    // Such settings would make every sidecar unreadable; the sidecars are
    // written without them.
    block.clear();
    sidecarWarning("WARNING: develop settings in " + path + " are not well-formed XML; not used\n");
  } else if (!found) {
    sidecarWarning("WARNING: no develop settings found in " + path + "\n");
  }
  cache.valid = true;
  cache.path = path;
  cache.block = std::move(block);
  return cache.block.c_str();
}
