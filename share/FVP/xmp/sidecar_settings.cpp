// Develop settings for sidecars, read from Camera Raw settings files and
// Lightroom develop presets into one Camera Raw settings description.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "share/FVP/macro/macro_xml.h"
#include "share/FVP/xmp/sidecar.h"
#include "share/FVP/xmp/sidecar_report.h"
#include "share/shell/shell.h"
#include "share/util/ec.h"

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
  std::string text;
  std::string spaceBefore;
};

std::vector<Token> tokenize(const std::string& text) {
  std::vector<Token> tokens;
  std::string space;
  size_t i = 0;
  const auto isSep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < text.size()) {
    if (isSep(text[i])) {
      space += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && !isSep(text[end])) ++end;
    tokens.push_back({text.substr(i, end - i), space});
    space.clear();
    i = end;
  }
  return tokens;
}

bool endsWith(const std::string& s, char c) { return !s.empty() && s.back() == c; }

// A value is complete at a "," only outside a quoted text.
bool quotesBalanced(const std::string& value) {
  bool inside = false;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && inside) {
      ++i;
    } else if (value[i] == '"') {
      inside = !inside;
    }
  }
  return !inside;
}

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

  void read(const std::vector<Token>& tokens) {
    bool inSettings = false;
    std::string previous;
    size_t i = 0;
    for (; i < tokens.size() && !inSettings; ++i) {
      inSettings = tokens[i].text == "=" && previous == "settings";
      previous = tokens[i].text;
    }
    std::string key;
    while (i < tokens.size()) {
      const std::string& t = tokens[i].text;
      if (t == "},") return;
      if (t == "=" && !key.empty()) {
        i = readValue(tokens, i + 1, key);
        key.clear();
        continue;
      }
      key = t;
      ++i;
    }
  }

 private:
  // Reads the value that starts at tokens[i]; returns the index after it.
  size_t readValue(const std::vector<Token>& tokens, size_t i, const std::string& key) {
    if (i >= tokens.size()) return i;
    if (tokens[i].text.front() == '{') {
      std::vector<std::string> items;
      std::string first = tokens[i].text.substr(1);
      ++i;
      bool closed = false;
      if (first == "}," || first == "}") {
        closed = true;
      } else if (!first.empty()) {
        items.push_back(endsWith(first, ',') ? first.substr(0, first.size() - 1) : first);
      }
      for (; !closed && i < tokens.size(); ++i) {
        const std::string& t = tokens[i].text;
        if (t == "}," || t == "}") {
          closed = true;
        } else {
          items.push_back(endsWith(t, ',') ? t.substr(0, t.size() - 1) : t);
        }
      }
      emitList(key, items);
      return i;
    }
    std::string value;
    for (bool firstToken = true; i < tokens.size(); ++i, firstToken = false) {
      const std::string& t = tokens[i].text;
      if (!firstToken && t == ",") {
        ++i;
        break;
      }
      if (!firstToken) value += tokens[i].spaceBefore;
      if (endsWith(t, ',') && quotesBalanced(value + t.substr(0, t.size() - 1))) {
        value += t.substr(0, t.size() - 1);
        ++i;
        break;
      }
      value += t;
    }
    emitPlain(key, unquoted(value));
    return i;
  }

  bool accept(const std::string& key) {
    // A key that is no XML name would make the sidecar unreadable.
    if (!isXmlElementName(key)) {
      ++skippedKeys;
      return false;
    }
    // The first occurrence of a key wins.
    return block_.find("<crs:" + key + ">") == std::string::npos;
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
  settings.read(tokenize(whole));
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
  File in(std::fopen(path_CRDefaults, "re"));
  if (!in) {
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
