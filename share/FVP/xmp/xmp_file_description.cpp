#include "share/FVP/xmp/xmp_file_description.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "share/FVP/xmp/xml_chars.h"
#include "share/FVP/xmp/xml_wellformed.h"

namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The top-level properties that describe the file; an empty local name
// stands for every property of its namespace.
struct FileDescribing {
  std::string_view uri;
  std::string_view local;
};

constexpr FileDescribing kFileDescribing[] = {
    {"http://ns.adobe.com/xmp/note/", "HasExtendedXMP"},
    {"http://ns.google.com/photos/1.0/container/", "Directory"},
    {"http://ns.adobe.com/hdr-gain-map/1.0/", ""},
    {"http://ns.google.com/photos/1.0/camera/", "MotionPhoto"},
    {"http://ns.google.com/photos/1.0/camera/", "MotionPhotoVersion"},
    {"http://ns.google.com/photos/1.0/camera/", "MotionPhotoPresentationTimestampUs"},
    {"http://ns.google.com/photos/1.0/camera/", "MicroVideo"},
    {"http://ns.google.com/photos/1.0/camera/", "MicroVideoVersion"},
    {"http://ns.google.com/photos/1.0/camera/", "MicroVideoOffset"},
    {"http://ns.google.com/photos/1.0/camera/", "MicroVideoPresentationTimestampUs"},
    {"http://ns.google.com/photos/1.0/depthmap/", ""},
    {"http://ns.google.com/photos/1.0/image/", ""},
    {"http://ns.google.com/photos/dd/1.0/device/", ""},
    {"http://ns.apple.com/HDRGainMap/1.0/", ""},
};

bool describesTheFile(std::string_view uri, std::string_view local) {
  for (const FileDescribing& d : kFileDescribing) {
    if (d.uri == uri && (d.local.empty() || d.local == local)) return true;
  }
  return false;
}

bool mentionsAFileDescribingNamespace(std::string_view text) {
  for (const FileDescribing& d : kFileDescribing) {
    if (text.find(d.uri) != std::string_view::npos) return true;
  }
  return false;
}

struct Attribute {
  std::string_view name;
  std::string_view value;  // as written, between its quotes
  char quote = '"';
};

struct Tag {
  enum class Kind { Start, End, Empty };
  Kind kind = Kind::Start;
  std::string_view name;
  std::vector<Attribute> attributes;
  size_t begin = 0;  // the tag's '<'
  size_t end = 0;    // just past its '>'
};

// The tags of a well-formed document in their order; text, comments, CDATA
// sections and processing instructions between them are passed over.
class TagReader {
 public:
  explicit TagReader(std::string_view text) : t_(text) {}

  // False at the end of the text, or on a fault (then failed()).
  bool next(Tag& tag) {
    for (;;) {
      const size_t lt = t_.find('<', pos_);
      if (lt == std::string_view::npos) {
        pos_ = t_.size();
        return false;
      }
      pos_ = lt;
      if (at("<!--")) {
        if (!skipPast("-->")) return false;
      } else if (at("<![CDATA[")) {
        if (!skipPast("]]>")) return false;
      } else if (at("<?")) {
        if (!skipPast("?>")) return false;
      } else if (at("<!")) {
        return fail();  // a document type: no packet has one
      } else {
        return readTag(tag);
      }
    }
  }

  bool failed() const { return failed_; }

 private:
  bool at(std::string_view s) const { return t_.substr(pos_, s.size()) == s; }
  bool fail() {
    failed_ = true;
    return false;
  }
  bool skipPast(std::string_view end) {
    const size_t found = t_.find(end, pos_);
    if (found == std::string_view::npos) return fail();
    pos_ = found + end.size();
    return true;
  }
  void skipSpace() {
    while (pos_ < t_.size() && isXmlSpace(t_[pos_])) ++pos_;
  }
  std::string_view name() {
    const size_t start = pos_;
    while (pos_ < t_.size() && !isXmlSpace(t_[pos_]) && t_[pos_] != '/' && t_[pos_] != '>' && t_[pos_] != '=') {
      ++pos_;
    }
    return t_.substr(start, pos_ - start);
  }

  bool readTag(Tag& tag) {
    tag = Tag{};
    tag.begin = pos_;
    if (at("</")) {
      pos_ += 2;
      tag.kind = Tag::Kind::End;
      tag.name = name();
      skipSpace();
      if (tag.name.empty() || !at(">")) return fail();
      tag.end = ++pos_;
      return true;
    }
    ++pos_;
    tag.name = name();
    if (tag.name.empty()) return fail();
    for (;;) {
      skipSpace();
      if (at("/>")) {
        pos_ += 2;
        tag.kind = Tag::Kind::Empty;
        break;
      }
      if (at(">")) {
        ++pos_;
        tag.kind = Tag::Kind::Start;
        break;
      }
      Attribute a;
      a.name = name();
      skipSpace();
      if (a.name.empty() || !at("=")) return fail();
      ++pos_;
      skipSpace();
      if (pos_ >= t_.size() || (t_[pos_] != '"' && t_[pos_] != '\'')) return fail();
      a.quote = t_[pos_++];
      const size_t close = t_.find(a.quote, pos_);
      if (close == std::string_view::npos) return fail();
      a.value = t_.substr(pos_, close - pos_);
      pos_ = close + 1;
      tag.attributes.push_back(a);
    }
    tag.end = pos_;
    return true;
  }

  std::string_view t_;
  size_t pos_ = 0;
  bool failed_ = false;
};

std::string_view prefixOf(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

std::string_view localOf(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

bool isDeclaration(std::string_view attribute) {
  return attribute == "xmlns" || attribute.substr(0, 6) == "xmlns:";
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An attribute value as a parser hands it on: its references replaced (the
// document is well-formed, so each names a known entity or a character).
std::string decoded(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    const size_t semicolon = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
    if (semicolon == std::string_view::npos) {
      out += raw[i++];
      continue;
    }
    const std::string_view ref = raw.substr(i + 1, semicolon - i - 1);
    i = semicolon + 1;
    if (ref == "lt") {
      out += '<';
    } else if (ref == "gt") {
      out += '>';
    } else if (ref == "amp") {
      out += '&';
    } else if (ref == "quot") {
      out += '"';
    } else if (ref == "apos") {
      out += '\'';
    } else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      uint32_t c = 0;
      for (const char d : ref.substr(hex ? 2 : 1)) {
        const uint32_t digit = d >= '0' && d <= '9' ? static_cast<uint32_t>(d - '0')
                               : d >= 'a' && d <= 'f' ? static_cast<uint32_t>(d - 'a' + 10)
                                                      : static_cast<uint32_t>(d - 'A' + 10);
        c = c * (hex ? 16 : 10) + digit;
        if (c > 0x10FFFF) break;
      }
      appendUtf8(out, c);
    }
  }
  return out;
}

std::string escapedForAttribute(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// The namespaces in force at each element of the walk. Each prefix keeps
// its own stack of declarations, so a look-up costs no more than the
// nesting, however many namespaces a document declares.
class Scope {
 public:
  void enter(const Tag& tag) {
    marks_.push_back(inForce_.size());
    for (const Attribute& a : tag.attributes) {
      if (!isDeclaration(a.name)) continue;
      const std::string prefix = a.name == "xmlns" ? std::string() : std::string(a.name.substr(6));
      declarations_[prefix].push_back({decoded(a.value), inForce_.size()});
      inForce_.push_back(prefix);
    }
  }
  void leave() {
    if (marks_.empty()) return;
    while (inForce_.size() > marks_.back()) {
      declarations_[inForce_.back()].pop_back();
      inForce_.pop_back();
    }
    marks_.pop_back();
  }
  size_t depth() const { return marks_.size(); }

  // How many declarations were in force before the innermost element.
  size_t outsideInnermost() const { return marks_.empty() ? 0 : marks_.back(); }

  // The namespace of `prefix` ("" for the default one) where the walk
  // stands, or null when it has none, or when the declaration in force is
  // not among those made from the `from`-th one in force on.
  const std::string* uriOf(std::string_view prefix, size_t from = 0) const {
    static const std::string xmlNamespace(kXmlNamespace);
    if (prefix == "xml") return &xmlNamespace;
    const auto found = declarations_.find(std::string(prefix));
    if (found == declarations_.end() || found->second.empty() || found->second.back().order < from) return nullptr;
    return &found->second.back().uri;
  }
  // The namespace `prefix` had with only the first `count` declarations in
  // force.
  const std::string* uriAmongFirst(std::string_view prefix, size_t count) const {
    const auto found = declarations_.find(std::string(prefix));
    if (found == declarations_.end()) return nullptr;
    for (auto d = found->second.rbegin(); d != found->second.rend(); ++d) {
      if (d->order < count) return &d->uri;
    }
    return nullptr;
  }
  // An element's namespace: its prefix's, or the default one.
  const std::string* elementUri(std::string_view qname) const { return uriOf(prefixOf(qname)); }
  // An attribute's namespace: its prefix's; none without a prefix.
  const std::string* attributeUri(std::string_view qname) const {
    const std::string_view prefix = prefixOf(qname);
    return prefix.empty() ? nullptr : uriOf(prefix);
  }

 private:
  struct Declaration {
    std::string uri;
    size_t order;  // its place among the declarations in force
  };
  std::unordered_map<std::string, std::vector<Declaration>> declarations_;
  std::vector<std::string> inForce_;  // the prefixes declared, in order
  std::vector<size_t> marks_;         // declarations in force outside each open element
};

bool isRdf(const std::string* uri, std::string_view qname, std::string_view local) {
  return uri != nullptr && *uri == kRdf && localOf(qname) == local;
}

// Adds to `bindings` that `prefix` stands for `uri`; false when it already
// stands for another namespace there (rdf is always the RDF namespace).
bool bind(std::vector<XmlNamespaceBinding>& bindings, std::string_view prefix, std::string_view uri) {
  if (prefix == "rdf" && uri != kRdf) return false;
  for (const XmlNamespaceBinding& b : bindings) {
    if (b.prefix == prefix) return b.uri == uri;
  }
  bindings.push_back({std::string(prefix), std::string(uri)});
  return true;
}

}  // namespace

std::string XmpFileDescription::readFrom(std::string_view packet) {
  // A namespace is named by its URI as written, or through references.
  if (!mentionsAFileDescribingNamespace(packet) && packet.find('&') == std::string_view::npos) return "";
  const std::string problem = xmlWellFormednessProblem(packet);
  if (!problem.empty()) {
    // No reader takes anything from it; but what it may say of the file
    // cannot be told apart from the rest.
    if (mentionsAFileDescribingNamespace(packet)) return "its own XMP packet is not well-formed XML (" + problem + ")";
    return "";
  }
  std::vector<Property> found;
  std::vector<XmlNamespaceBinding> bindings = bindings_;
  // Takes `property` with the declarations it needs where it is written again.
  const auto add = [&](Property property, const std::vector<XmlNamespaceBinding>& needs) -> std::string {
    for (const std::vector<Property>* list : {&properties_, &found}) {
      for (const Property& p : *list) {
        if (p.uri == property.uri && p.local == property.local) return "its own XMP packet gives " + property.name + " twice";
      }
    }
    for (const XmlNamespaceBinding& b : needs) {
      if (!bind(bindings, b.prefix, b.uri)) {
        return "its own XMP packet uses the prefix " + b.prefix + " for two namespaces";
      }
    }
    found.push_back(std::move(property));
    return "";
  };

  TagReader reader(packet);
  Scope scope;
  Tag tag;
  size_t rdfDepth = 0;          // 0: outside the RDF
  size_t descriptionDepth = 0;  // 0: outside a top-level description
  while (reader.next(tag)) {
    if (tag.kind == Tag::Kind::End) {
      if (scope.depth() == descriptionDepth) descriptionDepth = 0;
      if (scope.depth() == rdfDepth) rdfDepth = 0;
      scope.leave();
      continue;
    }
    scope.enter(tag);
    const size_t depth = scope.depth();
    const std::string* uri = scope.elementUri(tag.name);
    if (rdfDepth == 0 && isRdf(uri, tag.name, "RDF")) {
      rdfDepth = depth;
    } else if (rdfDepth != 0 && depth == rdfDepth + 1 && isRdf(uri, tag.name, "Description")) {
      descriptionDepth = depth;
      for (const Attribute& a : tag.attributes) {
        const std::string* attributeUri = isDeclaration(a.name) ? nullptr : scope.attributeUri(a.name);
        if (attributeUri == nullptr || !describesTheFile(*attributeUri, localOf(a.name))) continue;
        Property p{*attributeUri, std::string(localOf(a.name)), std::string(a.name),
                   " " + std::string(a.name) + "=" + a.quote + std::string(a.value) + a.quote, true};
        const std::string why = add(std::move(p), {{std::string(prefixOf(a.name)), *attributeUri}});
        if (!why.empty()) return why;
      }
    } else if (descriptionDepth != 0 && depth == descriptionDepth + 1 && uri != nullptr &&
               describesTheFile(*uri, localOf(tag.name))) {
      Property p{*uri, std::string(localOf(tag.name)), std::string(tag.name), std::string(), false};
      // The whole element as written, with the declarations made outside
      // it of every prefix its names use (an unprefixed element name needs
      // the default namespace, or none, as it was).
      const size_t outside = scope.outsideInnermost();
      std::vector<XmlNamespaceBinding> needs;
      bool clash = false;
      const auto note = [&](const Tag& t) {
        const auto need = [&](std::string_view prefix) {
          if (prefix == "xml" || scope.uriOf(prefix, outside) != nullptr) return;  // declared inside
          const std::string* declared = scope.uriAmongFirst(prefix, outside);
          if (declared == nullptr && !prefix.empty()) return;  // not well-formed: never met
          clash |= !bind(needs, prefix, declared != nullptr ? *declared : std::string());
        };
        need(prefixOf(t.name));
        for (const Attribute& a : t.attributes) {
          if (!isDeclaration(a.name) && !prefixOf(a.name).empty()) need(prefixOf(a.name));
        }
      };
      note(tag);
      const size_t begin = tag.begin;
      size_t end = tag.end;
      if (tag.kind == Tag::Kind::Start) {
        bool closed = false;
        Tag inner;
        while (!closed && reader.next(inner)) {
          if (inner.kind == Tag::Kind::End) {
            closed = scope.depth() == depth;
            end = inner.end;
            scope.leave();
            continue;
          }
          scope.enter(inner);
          note(inner);
          if (inner.kind == Tag::Kind::Empty) scope.leave();
        }
        if (!closed) return "its own XMP packet cannot be read";
      } else {
        scope.leave();
      }
      if (clash) return "its own XMP packet uses one prefix for two namespaces in " + p.name;
      p.text.assign(packet.substr(begin, end - begin));
      const std::string why = add(std::move(p), needs);
      if (!why.empty()) return why;
      continue;
    }
    if (tag.kind == Tag::Kind::Empty) scope.leave();
  }
  if (reader.failed()) return "its own XMP packet cannot be read";
  properties_.insert(properties_.end(), found.begin(), found.end());
  bindings_ = std::move(bindings);
  return "";
}

std::string XmpFileDescription::names() const {
  std::string out;
  for (const Property& p : properties_) {
    if (!out.empty()) out += ", ";
    out += p.name;
  }
  return out;
}

std::string XmpFileDescription::addTo(std::string_view sidecar, std::string& merged) const {
  TagReader reader(sidecar);
  Scope scope;
  Tag tag;
  size_t rdfDepth = 0;
  size_t insertAt = std::string_view::npos;
  // The declarations the new description needs that are not in force there.
  std::vector<XmlNamespaceBinding> declare;
  std::string about;  // the attribute as written, quotes included
  const auto givesItself = [&](const std::string* uri, std::string_view qname) {
    if (uri == nullptr) return false;
    for (const Property& p : properties_) {
      if (p.uri == *uri && p.local == localOf(qname)) return true;
    }
    return false;
  };
  while (insertAt == std::string_view::npos && reader.next(tag)) {
    if (tag.kind == Tag::Kind::End) {
      if (scope.depth() == rdfDepth) {
        insertAt = tag.begin;
        std::vector<XmlNamespaceBinding> needed = bindings_;
        bind(needed, "rdf", kRdf);  // the description's own prefix
        for (const XmlNamespaceBinding& b : needed) {
          const std::string* inForce = scope.uriOf(b.prefix);
          if (inForce == nullptr ? !b.uri.empty() : *inForce != b.uri) declare.push_back(b);
        }
      }
      scope.leave();
      continue;
    }
    scope.enter(tag);
    const size_t depth = scope.depth();
    const std::string* uri = scope.elementUri(tag.name);
    if (rdfDepth == 0 && isRdf(uri, tag.name, "RDF")) {
      if (tag.kind == Tag::Kind::Empty) return "the sidecar's RDF is empty";
      rdfDepth = depth;
    } else if (rdfDepth != 0 && depth == rdfDepth + 1 && isRdf(uri, tag.name, "Description")) {
      for (const Attribute& a : tag.attributes) {
        const std::string* attributeUri = isDeclaration(a.name) ? nullptr : scope.attributeUri(a.name);
        if (givesItself(attributeUri, a.name)) return "the sidecar gives " + std::string(a.name) + " itself";
        if (about.empty() && isRdf(attributeUri, a.name, "about")) {
          about = a.quote + std::string(a.value) + a.quote;
        }
      }
    } else if (rdfDepth != 0 && depth == rdfDepth + 2 && givesItself(uri, tag.name)) {
      return "the sidecar gives " + std::string(tag.name) + " itself";
    }
    if (tag.kind == Tag::Kind::Empty) scope.leave();
  }
  if (insertAt == std::string_view::npos) return "the sidecar has no RDF to add to";

  std::string description = "<rdf:Description rdf:about=" + (about.empty() ? std::string("\"\"") : about);
  for (const XmlNamespaceBinding& b : declare) {
    description += b.prefix.empty() ? " xmlns=\"" : " xmlns:" + b.prefix + "=\"";
    description += escapedForAttribute(b.uri) + "\"";
  }
  std::string elements;
  for (const Property& p : properties_) {
    if (p.attribute) {
      description += p.text;
    } else {
      elements += p.text + "\n";
    }
  }
  description += elements.empty() ? "/>\n" : ">\n" + elements + "</rdf:Description>\n";
  std::string out;
  out.reserve(sidecar.size() + description.size());
  out.append(sidecar.substr(0, insertAt)).append(description).append(sidecar.substr(insertAt));
  const std::string problem = xmlWellFormednessProblem(out);
  if (!problem.empty()) return "the merged packet would not be well-formed XML (" + problem + ")";
  merged = std::move(out);
  return "";
}
