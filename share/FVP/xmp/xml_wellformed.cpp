#include "share/FVP/xmp/xml_wellformed.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "share/FVP/xmp/xml_chars.h"
#include "share/util/strutil.h"

namespace {

constexpr size_t kMaxDepth = 256;
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

bool isXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool isNameStartChar(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint32_t c) {
  return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

struct Attribute {
  std::string_view name;
  size_t at = 0;
};

// A namespace declaration in force: the prefix ("" for the default one) and
// its URI, with the depth of the element that made it.
struct Binding {
  std::string prefix;
  std::string uri;
  size_t depth = 0;
};

class Checker {
 public:
  explicit Checker(std::string_view text) : t_(text) {}

  std::string run() {
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (!characters()) return problem_;
    if (t_.substr(pos_, 5) == "<?xml" && (pos_ + 5 < t_.size()) && (isXmlSpace(t_[pos_ + 5]) || t_[pos_ + 5] == '?')) {
      if (!declaration()) return problem_;
    }
    if (!miscellany(true)) return problem_;
    if (pos_ >= t_.size()) return fault(pos_, "no root element");
    if (!element()) return problem_;
    if (!miscellany(false)) return problem_;
    if (pos_ < t_.size()) return fault(pos_, "text after the root element");
    return std::string();
  }

 private:
  std::string fault(size_t at, const std::string& what) {
    if (problem_.empty()) {
      const size_t line = 1 + static_cast<size_t>(std::count(t_.begin(), t_.begin() + std::min(at, t_.size()), '\n'));
      problem_ = what + " (line " + std::to_string(line) + ")";
    }
    return problem_;
  }
  bool fail(size_t at, const std::string& what) {
    fault(at, what);
    return false;
  }

  // Every byte is UTF-8 of a character XML allows.
  bool characters() {
    for (size_t i = pos_; i < t_.size();) {
      uint32_t cp = 0;
      const size_t len = utf8Decode(t_, i, cp);
      if (len == 0) return fail(i, "invalid UTF-8");
      if (!isXmlChar(cp)) return fail(i, "a character XML forbids");
      i += len;
    }
    return true;
  }

  bool at(std::string_view s) const { return t_.substr(pos_, s.size()) == s; }

  void skipSpace() {
    while (pos_ < t_.size() && isXmlSpace(t_[pos_])) ++pos_;
  }

  // A Name at pos_; false (and nothing consumed) when none stands there.
  bool name(std::string_view& out) {
    const size_t start = pos_;
    uint32_t cp = 0;
    size_t len = pos_ < t_.size() ? utf8Decode(t_, pos_, cp) : 0;
    if (len == 0 || !isNameStartChar(cp)) return false;
    pos_ += len;
    while (pos_ < t_.size() && (len = utf8Decode(t_, pos_, cp)) != 0 && isNameChar(cp)) pos_ += len;
    out = t_.substr(start, pos_ - start);
    return true;
  }

  // A name that is also a qualified name: no colon, or one colon between
  // two non-empty parts.
  static bool qualified(std::string_view n) {
    const size_t colon = n.find(':');
    if (colon == std::string_view::npos) return true;
    return colon > 0 && colon + 1 < n.size() && n.find(':', colon + 1) == std::string_view::npos;
  }

  bool equalsSign() {
    skipSpace();
    if (!at("=")) return false;
    ++pos_;
    skipSpace();
    return true;
  }

  // A quoted literal whose text is returned without the quotes.
  bool literal(std::string_view& out) {
    if (pos_ >= t_.size() || (t_[pos_] != '"' && t_[pos_] != '\'')) return false;
    const char quote = t_[pos_++];
    const size_t end = t_.find(quote, pos_);
    if (end == std::string_view::npos) return false;
    out = t_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

  bool declaration() {
    const size_t start = pos_;
    pos_ += 5;
    std::vector<std::string_view> seen;
    for (;;) {
      const size_t before = pos_;
      skipSpace();
      if (at("?>")) {
        pos_ += 2;
        break;
      }
      if (pos_ == before) return fail(pos_, "malformed XML declaration");
      std::string_view key, value;
      if (!name(key) || !equalsSign() || !literal(value)) return fail(pos_, "malformed XML declaration");
      seen.push_back(key);
      if (key == "version") {
        if (seen.size() != 1 || value.size() < 3 || value.substr(0, 2) != "1." ||
            value.find_first_not_of("0123456789", 2) != std::string_view::npos) {
          return fail(start, "unsupported XML version");
        }
      } else if (key == "encoding") {
        if (seen.size() != 2) return fail(start, "malformed XML declaration");
        std::string lower(value);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower != "utf-8" && lower != "utf8") return fail(start, "declared encoding is not UTF-8");
      } else if (key == "standalone") {
        if (seen.size() < 2 || (value != "yes" && value != "no")) return fail(start, "malformed XML declaration");
      } else {
        return fail(start, "malformed XML declaration");
      }
    }
    if (seen.empty() || seen.front() != "version") return fail(start, "XML declaration without a version");
    return true;
  }

  bool comment() {
    const size_t start = pos_;
    pos_ += 4;
    const size_t dashes = t_.find("--", pos_);
    if (dashes == std::string_view::npos) return fail(start, "unterminated comment");
    if (dashes + 2 >= t_.size() || t_[dashes + 2] != '>') return fail(dashes, "\"--\" inside a comment");
    pos_ = dashes + 3;
    return true;
  }

  bool instruction() {
    const size_t start = pos_;
    pos_ += 2;
    std::string_view target;
    if (!name(target)) return fail(start, "processing instruction without a target");
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
      return fail(start, "XML declaration not at the start");
    }
    if (target.find(':') != std::string_view::npos) return fail(start, "colon in a processing instruction target");
    if (!at("?>") && (pos_ >= t_.size() || !isXmlSpace(t_[pos_]))) {
      return fail(pos_, "malformed processing instruction");
    }
    const size_t end = t_.find("?>", pos_);
    if (end == std::string_view::npos) return fail(start, "unterminated processing instruction");
    pos_ = end + 2;
    return true;
  }

  // White space, comments and processing instructions; a document type
  // declaration is refused.
  bool miscellany(bool prolog) {
    for (;;) {
      skipSpace();
      if (at("<!--")) {
        if (!comment()) return false;
      } else if (at("<?")) {
        if (!instruction()) return false;
      } else if (at("<!DOCTYPE")) {
        return fail(pos_, prolog ? "document type declaration" : "document type declaration after the root");
      } else {
        return true;
      }
    }
  }

  // "&...;" at pos_: one of the five predefined entities or a reference to a
  // character XML allows.
  bool reference() {
    const size_t start = pos_;
    // A reference is short; the search for its ";" stays short too, so text
    // of many "&" costs what its length does.
    const size_t end = t_.substr(0, std::min(t_.size(), pos_ + 40)).find(';', pos_);
    if (end == std::string_view::npos) return fail(start, "bad entity reference");
    const std::string_view r = t_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    if (r == "amp" || r == "lt" || r == "gt" || r == "quot" || r == "apos") return true;
    if (r.size() < 2 || r[0] != '#') {
      return fail(start, r.empty() ? "bad entity reference" : "undefined entity \"" + std::string(r) + "\"");
    }
    const bool hex = r[1] == 'x';
    const size_t first = hex ? 2 : 1;
    if (first >= r.size()) return fail(start, "bad character reference");
    uint32_t code = 0;
    for (size_t i = first; i < r.size(); ++i) {
      const char c = r[i];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return fail(start, "bad character reference");
      }
      code = code * (hex ? 16 : 10) + digit;
      if (code > 0x10FFFF) return fail(start, "bad character reference");
    }
    if (!isXmlChar(code)) return fail(start, "reference to a character XML forbids");
    return true;
  }

  // The value of an attribute: no "<", every "&" a reference.
  bool attributeValue(std::string_view& value) {
    const size_t start = pos_;
    if (!literal(value)) return fail(start, "attribute value without quotes");
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '<') return fail(start + 1 + i, "\"<\" in an attribute value");
      if (value[i] == '&') {
        const size_t saved = pos_;
        pos_ = start + 1 + i;
        if (!reference()) return false;
        i = pos_ - start - 2;
        pos_ = saved;
      }
    }
    return true;
  }

  const Binding* bound(std::string_view prefix) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return &*it;
    }
    return nullptr;
  }

  // The namespace of a prefixed name, or an error for an undeclared prefix.
  bool resolve(std::string_view qname, size_t where, std::string& uri, bool isAttribute) {
    const size_t colon = qname.find(':');
    if (colon == std::string_view::npos) {
      const Binding* b = isAttribute ? nullptr : bound("");
      uri = b != nullptr ? b->uri : std::string();
      return true;
    }
    const std::string_view prefix = qname.substr(0, colon);
    if (prefix == "xml") {
      uri = kXmlNamespace;
      return true;
    }
    if (prefix == "xmlns") return fail(where, "the prefix xmlns used on an element");
    const Binding* b = bound(prefix);
    if (b == nullptr) return fail(where, "namespace prefix \"" + std::string(prefix) + "\" is not declared");
    uri = b->uri;
    return true;
  }

  // A start tag at pos_ ("<" and a name); `empty` tells whether it ended "/>".
  bool startTag(std::string_view& tag, bool& empty) {
    const size_t start = pos_;
    ++pos_;
    if (!name(tag)) return fail(start, "\"<\" not followed by a name");
    if (!qualified(tag)) return fail(start, "element name is not a qualified name");
    std::vector<Attribute> attributes;
    const size_t depth = open_.size() + 1;
    for (;;) {
      const size_t before = pos_;
      skipSpace();
      if (at("/>") || at(">")) {
        empty = at("/>");
        pos_ += empty ? 2 : 1;
        break;
      }
      if (pos_ >= t_.size()) return fail(start, "unterminated start tag");
      if (pos_ == before) return fail(pos_, "attributes not separated by white space");
      const size_t attributeAt = pos_;
      std::string_view attr, value;
      if (!name(attr)) return fail(pos_, "malformed start tag");
      if (!qualified(attr)) return fail(attributeAt, "attribute name is not a qualified name");
      if (!equalsSign()) return fail(pos_, "attribute without a value");
      if (!attributeValue(value)) return false;
      for (const Attribute& a : attributes) {
        if (a.name == attr) return fail(attributeAt, "attribute \"" + std::string(attr) + "\" given twice");
      }
      attributes.push_back({attr, attributeAt});
      if (attr == "xmlns" || attr.substr(0, 6) == "xmlns:") {
        const std::string prefix(attr.size() > 5 ? attr.substr(6) : std::string_view());
        if (prefix == "xmlns" || (prefix == "xml" && value != kXmlNamespace) ||
            (prefix != "xml" && (value == kXmlNamespace || value == kXmlnsNamespace))) {
          return fail(attributeAt, "reserved namespace declared");
        }
        if (!prefix.empty() && value.empty()) return fail(attributeAt, "namespace prefix bound to an empty URI");
        bindings_.push_back({prefix, std::string(value), depth});
      }
    }
    std::string uri;
    if (!resolve(tag, start, uri, false)) return false;
    // Two attributes may not name the same namespace and local name.
    std::vector<std::pair<std::string, std::string_view>> expanded;
    for (const Attribute& a : attributes) {
      if (a.name == "xmlns" || a.name.substr(0, 6) == "xmlns:") continue;
      std::string ns;
      if (!resolve(a.name, a.at, ns, true)) return false;
      const size_t colon = a.name.find(':');
      const std::string_view local = colon == std::string_view::npos ? a.name : a.name.substr(colon + 1);
      for (const auto& [otherNs, otherLocal] : expanded) {
        if (otherNs == ns && otherLocal == local) {
          return fail(a.at, "attribute \"" + std::string(a.name) + "\" given twice in one namespace");
        }
      }
      expanded.emplace_back(ns, local);
    }
    return true;
  }

  void closeScope() {
    const size_t depth = open_.size() + 1;
    while (!bindings_.empty() && bindings_.back().depth >= depth) bindings_.pop_back();
  }

  // The root element and all it holds.
  bool element() {
    if (!at("<") || at("<!") || at("<?") || at("</")) return fail(pos_, "no root element");
    for (;;) {
      // pos_ stands at markup or text inside an element (or at the root).
      if (at("</")) {
        const size_t start = pos_;
        pos_ += 2;
        std::string_view tag;
        if (!name(tag)) return fail(start, "malformed end tag");
        skipSpace();
        if (!at(">")) return fail(start, "malformed end tag");
        ++pos_;
        if (open_.empty() || open_.back() != tag) {
          return fail(start, "end tag </" + std::string(tag) + "> does not match" +
                                 (open_.empty() ? std::string() : " <" + std::string(open_.back()) + ">"));
        }
        open_.pop_back();
        closeScope();
        if (open_.empty()) return true;
      } else if (at("<!--")) {
        if (!comment()) return false;
      } else if (at("<![CDATA[")) {
        const size_t end = t_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) return fail(pos_, "unterminated CDATA section");
        pos_ = end + 3;
      } else if (at("<!")) {
        return fail(pos_, "declaration inside an element");
      } else if (at("<?")) {
        if (!instruction()) return false;
      } else if (at("<")) {
        std::string_view tag;
        bool empty = false;
        if (!startTag(tag, empty)) return false;
        if (empty) {
          closeScope();
          if (open_.empty()) return true;
        } else {
          // Readers built on the common parsers stop at this depth.
          if (open_.size() >= kMaxDepth) return fail(pos_, "elements nested deeper than " + std::to_string(kMaxDepth));
          open_.push_back(tag);
        }
      } else if (at("&")) {
        if (!reference()) return false;
      } else if (pos_ >= t_.size()) {
        return fail(pos_, "unclosed element <" + std::string(open_.back()) + ">");
      } else {
        const size_t next = t_.find_first_of("<&", pos_);
        const size_t end = next == std::string_view::npos ? t_.size() : next;
        const size_t brackets = t_.substr(pos_, end - pos_).find("]]>");
        if (brackets != std::string_view::npos) return fail(pos_ + brackets, "\"]]>\" in text");
        pos_ = end;
      }
    }
  }

  std::string_view t_;
  size_t pos_ = 0;
  std::string problem_;
  std::vector<std::string_view> open_;
  std::vector<Binding> bindings_;
};

}  // namespace

std::string xmlWellFormednessProblem(std::string_view text) { return Checker(text).run(); }
