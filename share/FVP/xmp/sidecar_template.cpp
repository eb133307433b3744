#include "share/FVP/xmp/sidecar_template.h"

#include "share/FVP/xmp/xml_chars.h"
#include "share/FVP/xmp/xml_tags.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kDescription = "rdf:Description";

// Prefixes of the camera's own data and of old develop settings.
bool isDroppedPrefix(std::string_view prefix) {
  return prefix == "crs" || prefix == "exif" || prefix == "aux" || prefix == "tiff" || prefix == "xapMM";
}

struct Attribute {
  std::string_view space;  // the white space before it, as written
  std::string_view name;
  std::string_view text;   // name="value", as written
};

struct StartTag {
  std::string_view name;
  std::vector<Attribute> attributes;
  std::string_view trailing;  // white space before ">" or "/>"
  bool empty = false;
  size_t end = 0;  // just after the tag
};

// The start tag at `at` of a well-formed text.
StartTag readStartTag(std::string_view t, size_t at) {
  StartTag tag;
  size_t i = at + 1;
  while (i < t.size() && !isXmlSpace(t[i]) && t[i] != '>' && t[i] != '/') ++i;
  tag.name = t.substr(at + 1, i - at - 1);
  for (;;) {
    const size_t spaceStart = i;
    while (i < t.size() && isXmlSpace(t[i])) ++i;
    const std::string_view space = t.substr(spaceStart, i - spaceStart);
    if (i >= t.size() || t[i] == '>' || t[i] == '/') {
      tag.trailing = space;
      tag.empty = i < t.size() && t[i] == '/';
      tag.end = std::min(t.size(), i + (tag.empty ? 2 : 1));
      return tag;
    }
    const size_t nameStart = i;
    while (i < t.size() && t[i] != '=' && !isXmlSpace(t[i])) ++i;
    const std::string_view name = t.substr(nameStart, i - nameStart);
    while (i < t.size() && t[i] != '"' && t[i] != '\'') ++i;
    const char quote = i < t.size() ? t[i] : '"';
    const size_t close = t.find(quote, i + 1);
    i = close == std::string_view::npos ? t.size() : close + 1;
    tag.attributes.push_back({space, name, t.substr(nameStart, i - nameStart)});
  }
}

class TemplateReader {
 public:
  TemplateReader(std::string_view templ, const std::string& settings, std::string& doc)
      : t_(templ), settings_(settings), doc_(doc) {}

  TemplateShape run() {
    size_t i = 0;
    while (i < t_.size()) {
      const size_t lt = t_.find('<', i);
      if (lt == std::string_view::npos) {
        text(t_.substr(i));
        break;
      }
      text(t_.substr(i, lt - i));
      const std::string_view rest = t_.substr(lt);
      if (rest.substr(0, 4) == "<!--") {
        i = through(lt, "-->");
        markup(t_.substr(lt, i - lt));
      } else if (rest.substr(0, 9) == "<![CDATA[") {
        i = through(lt, "]]>");
        markup(t_.substr(lt, i - lt));
        kept();
      } else if (rest.substr(0, 2) == "<?") {
        i = through(lt, "?>");
        if (rest.substr(0, 9) == "<?xpacket") {
          i = dropped(i);
        } else {
          markup(t_.substr(lt, i - lt));
        }
      } else if (rest.substr(0, 2) == "</") {
        i = through(lt, ">");
        endTag(lt, i);
      } else {
        const StartTag tag = readStartTag(t_, lt);
        i = tag.end;
        if (!startTag(tag, lt, i)) return TemplateShape::DescriptionBeforePacket;
      }
    }
    return TemplateShape::Ok;
  }

 private:
  size_t through(size_t at, std::string_view end) const {
    const size_t found = t_.find(end, at);
    return found == std::string_view::npos ? t_.size() : found + end.size();
  }

  std::string& out() { return inDescription_ ? description_ : doc_; }

  void text(std::string_view s) {
    if (dropDepth_ > 0) return;
    if (inDescription_ && s.find_first_not_of(" \t\r\n") != std::string_view::npos) kept();
    out() += s;
  }

  void markup(std::string_view s) {
    if (dropDepth_ == 0) out() += s;
  }

  // A description keeps something of its own beside what it drops.
  void kept() {
    if (inDescription_) descriptionKept_ = true;
  }

  // Leaves out what stood on the line of a piece that is dropped: the blanks
  // before it and the white space after it up to the line's end. `after` is
  // just past the piece; returns where reading goes on.
  size_t dropped(size_t after) {
    if (dropDepth_ > 0) return after;
    trimIndentation(out());
    size_t i = after;
    while (i < t_.size() && (t_[i] == ' ' || t_[i] == '\t')) ++i;
    if (i < t_.size() && t_[i] == '\n') return i + 1;
    return after;
  }

  // Removes the blanks that begin the last line of `o`, when nothing else
  // stands on it.
  static void trimIndentation(std::string& o) {
    const size_t lineStart = o.find_last_of('\n');
    const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    if (o.find_first_not_of(" \t", from) == std::string::npos) o.resize(from);
  }

  void placeSettings() {
    if (settingsPlaced_) return;
    settingsPlaced_ = true;
    trimIndentation(doc_);
    doc_ += settings_;
  }

  bool parentIs(std::string_view name) const { return !open_.empty() && open_.back() == name; }

  bool startTag(const StartTag& tag, size_t at, size_t& next) {
    if (dropDepth_ > 0) {
      if (!tag.empty) open_.push_back(tag.name);
      return true;
    }
    if (tag.name == "x:xmpmeta") packetOpen_ = true;
    if (tag.name == kDescription && !packetOpen_) return false;
    if (tag.name == kDescription && parentIs("rdf:RDF")) {
      placeSettings();
      trimIndentation(doc_);
      openDescription(tag);
      if (tag.empty) next = closeDescription(next);
      return true;
    }
    if (inDescription_ && open_.size() == descriptionDepth_ && isDroppedPrefix(xmlPrefixOf(tag.name))) {
      descriptionDropsSome_ = true;
      next = dropped(next);
      if (!tag.empty) {
        open_.push_back(tag.name);
        dropDepth_ = open_.size();
      }
      return true;
    }
    kept();
    if (inDescription_) noteDroppedPrefixesUsed(tag);
    out() += t_.substr(at, tag.end - at);
    if (!tag.empty) open_.push_back(tag.name);
    return true;
  }

  // What a kept element uses of the namespaces dropped from its description:
  // their declarations must stay with it.
  void noteDroppedPrefixesUsed(const StartTag& tag) {
    const auto note = [this](std::string_view prefix) {
      if (isDroppedPrefix(prefix)) usedDroppedPrefixes_.insert(std::string(prefix));
    };
    note(xmlPrefixOf(tag.name));
    for (const Attribute& a : tag.attributes) note(xmlPrefixOf(a.name));
  }

  // A description of the packet, about the image itself, without the
  // namespaces of the camera's own data. Its start tag is written when it
  // ends, once it is known which of those namespaces the elements it keeps
  // still use.
  void openDescription(const StartTag& tag) {
    inDescription_ = true;
    descriptionKept_ = false;
    descriptionDropsSome_ = false;
    descriptionDepth_ = open_.size() + 1;
    descriptionTag_ = tag;
    usedDroppedPrefixes_.clear();
    description_.clear();
    for (const Attribute& a : tag.attributes) {
      if (a.name == "rdf:about") continue;
      const bool declaration = xmlPrefixOf(a.name) == "xmlns";
      if (isDroppedPrefix(declaration ? a.name.substr(6) : xmlPrefixOf(a.name))) {
        descriptionDropsSome_ = true;
      } else if (!declaration && a.name != "xmlns") {
        descriptionKept_ = true;
      }
    }
    if (!tag.empty) open_.push_back(tag.name);
  }

  // The description's start tag: rdf:about="", then its attributes as written
  // but those of the dropped namespaces, whose declarations stay only where
  // the elements kept use them.
  std::string descriptionStartTag() const {
    std::string head = "<rdf:Description rdf:about=\"\"";
    for (const Attribute& a : descriptionTag_.attributes) {
      if (a.name == "rdf:about") continue;
      const bool declaration = xmlPrefixOf(a.name) == "xmlns";
      const std::string_view prefix = declaration ? a.name.substr(6) : xmlPrefixOf(a.name);
      if (isDroppedPrefix(prefix) && !(declaration && usedDroppedPrefixes_.count(std::string(prefix)) > 0)) continue;
      head += a.space;
      head += a.text;
    }
    head += descriptionTag_.trailing;
    head += descriptionTag_.empty ? "/>" : ">";
    return head;
  }

  // Ends the description: it goes into the document unless all it held was
  // dropped. Returns where reading goes on.
  size_t closeDescription(size_t after) {
    inDescription_ = false;
    if (descriptionDropsSome_ && !descriptionKept_) return dropped(after);
    doc_ += descriptionStartTag();
    doc_ += description_;
    return after;
  }

  void endTag(size_t at, size_t& next) {
    const std::string_view whole = t_.substr(at, next - at);
    if (dropDepth_ > 0) {
      if (open_.size() == dropDepth_) {
        dropDepth_ = 0;
        open_.pop_back();
        next = dropped(next);
        return;
      }
      open_.pop_back();
      return;
    }
    if (inDescription_ && open_.size() == descriptionDepth_) {
      description_ += whole;
      open_.pop_back();
      next = closeDescription(next);
      return;
    }
    if (!open_.empty() && open_.back() == "rdf:RDF") placeSettings();
    out() += whole;
    if (!open_.empty()) open_.pop_back();
  }

  std::string_view t_;
  const std::string& settings_;
  std::string& doc_;
  std::vector<std::string_view> open_;
  bool packetOpen_ = false;
  bool settingsPlaced_ = false;
  size_t dropDepth_ = 0;  // the depth of the element being dropped, 0 for none
  bool inDescription_ = false;
  size_t descriptionDepth_ = 0;
  bool descriptionKept_ = false;
  bool descriptionDropsSome_ = false;
  StartTag descriptionTag_;
  std::set<std::string> usedDroppedPrefixes_;
  std::string description_;  // what the description holds after its start tag
};

}  // namespace

TemplateShape sidecarDocumentFromTemplate(std::string_view templ, const std::string& settings, std::string& doc) {
  return TemplateReader(templ, settings, doc).run();
}
