#include "share/FVP/xmp/xml_wellformed.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "share/FVP/xmp/xml_chars.h"
#include "share/util/strutil.h"

namespace {

constexpr size_t kMaxDepth = 256;
constexpr std::u32string_view kXmlNamespace = U"http://www.w3.org/XML/1998/namespace";
constexpr std::u32string_view kXmlnsNamespace = U"http://www.w3.org/2000/xmlns/";

// Namespaces are told apart by number: 0 is no namespace, 1 the xml one.
constexpr size_t kNoNamespace = 0;
constexpr size_t kXmlNamespaceId = 1;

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

// A namespace declaration in force: the prefix ("" for the default one) with
// the depth of the element that made it.
struct Binding {
  std::string_view prefix;
  size_t depth = 0;
};

class Checker {
 public:
  explicit Checker(std::string_view text) : t_(text) {
    namespaceIds_.emplace(std::u32string(), kNoNamespace);
    namespaceIds_.emplace(std::u32string(kXmlNamespace), kXmlNamespaceId);
  }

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

  // A Name that is also a qualified name: no colon, or one colon between a
  // prefix and a local name that both begin as a name may (a Name allows a
  // digit, "-", "." or a combining mark after its colon; a local name does
  // not).
  static bool qualified(std::string_view n) {
    if (n.front() == ':') return false;
    const size_t colon = n.find(':');
    if (colon == std::string_view::npos) return true;
    if (n.find(':', colon + 1) != std::string_view::npos) return false;
    uint32_t first = 0;
    return utf8Decode(n, colon + 1, first) != 0 && isNameStartChar(first);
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
    // version, then encoding, then standalone: each at most once, in that
    // order, version never left out.
    int last = -1;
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
      const int rank = key == "version" ? 0 : key == "encoding" ? 1 : key == "standalone" ? 2 : -1;
      if (rank < 0) return fail(start, "malformed XML declaration");
      if (last < 0 && rank != 0) return fail(start, "XML declaration without a version");
      if (rank <= last) return fail(start, "malformed XML declaration");
      last = rank;
      if (key == "version") {
        if (value.size() < 3 || value.substr(0, 2) != "1." ||
            value.find_first_not_of("0123456789", 2) != std::string_view::npos) {
          return fail(start, "unsupported XML version");
        }
      } else if (key == "encoding") {
        std::string lower(value);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower != "utf-8" && lower != "utf8") return fail(start, "declared encoding is not UTF-8");
      } else if (value != "yes" && value != "no") {
        return fail(start, "malformed XML declaration");
      }
    }
    if (last < 0) return fail(start, "XML declaration without a version");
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
  // character XML allows; the character it stands for goes to `character`.
  bool reference(uint32_t& character) {
    const size_t start = pos_;
    // A reference is short; the search for its ";" stays short too, so text
    // of many "&" costs what its length does.
    const size_t end = t_.substr(0, std::min(t_.size(), pos_ + 40)).find(';', pos_);
    if (end == std::string_view::npos) return fail(start, "bad entity reference");
    const std::string_view r = t_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : kPredefined) {
      if (r == entity) {
        character = static_cast<uint32_t>(c);
        return true;
      }
    }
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
    character = code;
    return true;
  }

  // The value of an attribute: no "<", every "&" a reference. With `decoded`,
  // the value as a parser hands it on (references replaced, each white-space
  // character, a CR LF pair as one, a blank) goes there too.
  bool attributeValue(std::string_view& value, std::u32string* decoded) {
    const size_t start = pos_;
    if (!literal(value)) return fail(start, "attribute value without quotes");
    const size_t resume = pos_;
    for (size_t i = 0; i < value.size();) {
      const char c = value[i];
      if (c == '<') return fail(start + 1 + i, "\"<\" in an attribute value");
      if (c == '&') {
        pos_ = start + 1 + i;
        uint32_t character = 0;
        if (!reference(character)) return false;
        i = pos_ - start - 1;
        if (decoded != nullptr) decoded->push_back(character);
        continue;
      }
      if (decoded == nullptr) {
        ++i;
        continue;
      }
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      uint32_t cp = 0;
      const size_t len = std::max<size_t>(1, utf8Decode(value, i, cp));
      decoded->push_back(isXmlSpace(c) ? U' ' : cp);
      i += len;
    }
    pos_ = resume;
    return true;
  }

  // The number of the namespace named `uri`, the same for every prefix bound
  // to it.
  size_t namespaceId(std::u32string uri) {
    return namespaceIds_.emplace(std::move(uri), namespaceIds_.size()).first->second;
  }

  // A namespace declaration (`prefix` "" for the default namespace) as the
  // namespace rules allow it: the prefix xml only for the xml namespace and
  // that namespace for no other prefix, the xmlns prefix and namespace never
  // declared, no prefix bound to an empty name.
  bool declare(std::string_view prefix, std::u32string uri, size_t where, size_t depth) {
    if (prefix == "xmlns") return fail(where, "reserved namespace declared");
    if ((prefix == "xml") != (uri == kXmlNamespace) || uri == kXmlnsNamespace) {
      return fail(where, "reserved namespace declared");
    }
    if (!prefix.empty() && uri.empty()) return fail(where, "namespace prefix bound to an empty URI");
    inScope_[prefix].push_back(namespaceId(std::move(uri)));
    bindings_.push_back({prefix, depth});
    return true;
  }

  // The namespace of a prefixed name, or an error for an undeclared prefix.
  bool resolve(std::string_view qname, size_t where, size_t& space, bool isAttribute) {
    const size_t colon = qname.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    if (prefix == "xml") {
      space = kXmlNamespaceId;
      return true;
    }
    if (prefix == "xmlns") return fail(where, "the prefix xmlns used on an element");
    const auto found = inScope_.find(prefix);
    const bool bound = found != inScope_.end() && !found->second.empty();
    if (prefix.empty()) {
      // Unprefixed attributes are in no namespace; elements in the default one.
      space = bound && !isAttribute ? found->second.back() : kNoNamespace;
      return true;
    }
    if (!bound) return fail(where, "namespace prefix \"" + std::string(prefix) + "\" is not declared");
    space = found->second.back();
    return true;
  }

  // A start tag at pos_ ("<" and a name); `empty` tells whether it ended "/>".
  // Attributes are told apart through ordered sets, so a tag of many costs
  // about what its length does, whatever names it holds (no crafted names
  // make a hash table slow).
  bool startTag(std::string_view& tag, bool& empty) {
    const size_t start = pos_;
    ++pos_;
    if (!name(tag)) return fail(start, "\"<\" not followed by a name");
    if (!qualified(tag)) return fail(start, "element name is not a qualified name");
    std::vector<Attribute> attributes;
    std::set<std::string_view> names;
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
      const bool declaration = attr == "xmlns" || attr.substr(0, 6) == "xmlns:";
      std::u32string uri;
      if (!attributeValue(value, declaration ? &uri : nullptr)) return false;
      if (!names.insert(attr).second) {
        return fail(attributeAt, "attribute \"" + std::string(attr) + "\" given twice");
      }
      if (declaration) {
        if (!declare(attr.substr(std::min<size_t>(attr.size(), 6)), std::move(uri), attributeAt, depth)) return false;
      } else {
        attributes.push_back({attr, attributeAt});
      }
    }
    size_t space = kNoNamespace;
    if (!resolve(tag, start, space, false)) return false;
    // Two attributes may not name the same namespace and local name.
    std::set<std::pair<size_t, std::string_view>> expanded;
    for (const Attribute& a : attributes) {
      if (!resolve(a.name, a.at, space, true)) return false;
      const size_t colon = a.name.find(':');
      const std::string_view local = colon == std::string_view::npos ? a.name : a.name.substr(colon + 1);
      if (!expanded.insert({space, local}).second) {
        return fail(a.at, "attribute \"" + std::string(a.name) + "\" given twice in one namespace");
      }
    }
    return true;
  }

  void closeScope() {
    const size_t depth = open_.size() + 1;
    while (!bindings_.empty() && bindings_.back().depth >= depth) {
      inScope_[bindings_.back().prefix].pop_back();
      bindings_.pop_back();
    }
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
        uint32_t character = 0;
        if (!reference(character)) return false;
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
  // Each prefix's namespaces in force, innermost last.
  std::map<std::string_view, std::vector<size_t>> inScope_;
  std::map<std::u32string, size_t> namespaceIds_;
};

}  // namespace

std::string xmlWellFormednessProblem(std::string_view text) { return Checker(text).run(); }
