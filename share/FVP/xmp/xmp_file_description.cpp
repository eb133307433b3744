#include "share/FVP/xmp/xmp_file_description.h"

#include "share/FVP/macro/macro_xml.h"
#include "share/FVP/xmp/xml_tags.h"
#include "share/FVP/xmp/xml_wellformed.h"

namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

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

bool isRdf(const std::string* uri, std::string_view qname, std::string_view local) {
  return uri != nullptr && *uri == kRdf && xmlLocalOf(qname) == local;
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

// The tags of a packet with the namespaces in force at each. A start or
// empty tag is entered before the caller sees it; an element is left only
// at the next call, so at an end tag (and an empty one) the caller still
// sees the scope inside the element.
class ScopedTagWalk {
 public:
  explicit ScopedTagWalk(std::string_view packet) : reader_(packet) {}

  bool next(XmlTag& tag) {
    if (leave_) scope_.leave();
    leave_ = false;
    if (!reader_.next(tag)) return false;
    if (tag.kind != XmlTag::Kind::End) scope_.enter(tag);
    leave_ = tag.kind != XmlTag::Kind::Start;
    return true;
  }
  const XmlNamespaceScope& scope() const { return scope_; }
  bool failed() const { return reader_.failed(); }

 private:
  XmlTagReader reader_;
  XmlNamespaceScope scope_;
  bool leave_ = false;
};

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

  ScopedTagWalk walk(packet);
  const XmlNamespaceScope& scope = walk.scope();
  XmlTag tag;
  size_t rdfDepth = 0;          // 0: outside the RDF
  size_t descriptionDepth = 0;  // 0: outside a top-level description
  while (walk.next(tag)) {
    if (tag.kind == XmlTag::Kind::End) {
      if (scope.depth() == descriptionDepth) descriptionDepth = 0;
      if (scope.depth() == rdfDepth) rdfDepth = 0;
      continue;
    }
    const size_t depth = scope.depth();
    const std::string* uri = scope.elementUri(tag.name);
    if (rdfDepth == 0 && isRdf(uri, tag.name, "RDF")) {
      rdfDepth = depth;
    } else if (rdfDepth != 0 && depth == rdfDepth + 1 && isRdf(uri, tag.name, "Description")) {
      descriptionDepth = depth;
      for (const XmlAttribute& a : tag.attributes) {
        const std::string* attributeUri = isXmlnsDeclaration(a.name) ? nullptr : scope.attributeUri(a.name);
        if (attributeUri == nullptr || !describesTheFile(*attributeUri, xmlLocalOf(a.name))) continue;
        Property p{*attributeUri, std::string(xmlLocalOf(a.name)), std::string(a.name),
                   " " + std::string(a.name) + "=" + a.quote + std::string(a.value) + a.quote, true};
        const std::string why = add(std::move(p), {{std::string(xmlPrefixOf(a.name)), *attributeUri}});
        if (!why.empty()) return why;
      }
    } else if (descriptionDepth != 0 && depth == descriptionDepth + 1 && uri != nullptr &&
               describesTheFile(*uri, xmlLocalOf(tag.name))) {
      Property p{*uri, std::string(xmlLocalOf(tag.name)), std::string(tag.name), std::string(), false};
      // The whole element as written, with the declarations made outside
      // it of every prefix its names use (an unprefixed element name needs
      // the default namespace, or none, as it was).
      const size_t outside = scope.outsideInnermost();
      std::vector<XmlNamespaceBinding> needs;
      bool clash = false;
      const auto note = [&](const XmlTag& t) {
        const auto need = [&](std::string_view prefix) {
          if (prefix == "xml" || scope.uriOf(prefix, outside) != nullptr) return;  // declared inside
          const std::string* declared = scope.uriAmongFirst(prefix, outside);
          if (declared == nullptr && !prefix.empty()) return;  // not well-formed: never met
          clash |= !bind(needs, prefix, declared != nullptr ? *declared : std::string());
        };
        need(xmlPrefixOf(t.name));
        for (const XmlAttribute& a : t.attributes) {
          if (!isXmlnsDeclaration(a.name) && !xmlPrefixOf(a.name).empty()) need(xmlPrefixOf(a.name));
        }
      };
      note(tag);
      const size_t begin = tag.begin;
      size_t end = tag.end;
      if (tag.kind == XmlTag::Kind::Start) {
        bool closed = false;
        XmlTag inner;
        while (!closed && walk.next(inner)) {
          if (inner.kind == XmlTag::Kind::End) {
            closed = scope.depth() == depth;
            end = inner.end;
            continue;
          }
          note(inner);
        }
        if (!closed) return "its own XMP packet cannot be read";
      }
      if (clash) return "its own XMP packet uses one prefix for two namespaces in " + p.name;
      p.text.assign(packet.substr(begin, end - begin));
      const std::string why = add(std::move(p), needs);
      if (!why.empty()) return why;
    }
  }
  if (walk.failed()) return "its own XMP packet cannot be read";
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
  ScopedTagWalk walk(sidecar);
  const XmlNamespaceScope& scope = walk.scope();
  XmlTag tag;
  size_t rdfDepth = 0;
  size_t insertAt = std::string_view::npos;
  // The declarations the new description needs that are not in force there.
  std::vector<XmlNamespaceBinding> declare;
  std::string about;  // the attribute as written, quotes included
  const auto givesItself = [&](const std::string* uri, std::string_view qname) {
    if (uri == nullptr) return false;
    for (const Property& p : properties_) {
      if (p.uri == *uri && p.local == xmlLocalOf(qname)) return true;
    }
    return false;
  };
  while (insertAt == std::string_view::npos && walk.next(tag)) {
    if (tag.kind == XmlTag::Kind::End) {
      if (scope.depth() == rdfDepth) {
        insertAt = tag.begin;
        std::vector<XmlNamespaceBinding> needed = bindings_;
        bind(needed, "rdf", kRdf);  // the description's own prefix
        for (const XmlNamespaceBinding& b : needed) {
          const std::string* inForce = scope.uriOf(b.prefix);
          if (inForce == nullptr ? !b.uri.empty() : *inForce != b.uri) declare.push_back(b);
        }
      }
      continue;
    }
    const size_t depth = scope.depth();
    const std::string* uri = scope.elementUri(tag.name);
    if (rdfDepth == 0 && isRdf(uri, tag.name, "RDF")) {
      if (tag.kind == XmlTag::Kind::Empty) return "the sidecar's RDF is empty";
      rdfDepth = depth;
    } else if (rdfDepth != 0 && depth == rdfDepth + 1 && isRdf(uri, tag.name, "Description")) {
      for (const XmlAttribute& a : tag.attributes) {
        const std::string* attributeUri = isXmlnsDeclaration(a.name) ? nullptr : scope.attributeUri(a.name);
        if (givesItself(attributeUri, a.name)) return "the sidecar gives " + std::string(a.name) + " itself";
        if (about.empty() && isRdf(attributeUri, a.name, "about")) {
          about = a.quote + std::string(a.value) + a.quote;
        }
      }
    } else if (rdfDepth != 0 && depth == rdfDepth + 2 && givesItself(uri, tag.name)) {
      return "the sidecar gives " + std::string(tag.name) + " itself";
    }
  }
  if (insertAt == std::string_view::npos) return "the sidecar has no RDF to add to";

  std::string description = "<rdf:Description rdf:about=" + (about.empty() ? std::string("\"\"") : about);
  for (const XmlNamespaceBinding& b : declare) {
    description += b.prefix.empty() ? " xmlns=\"" : " xmlns:" + b.prefix + "=\"";
    description += xmlEscaped(b.uri) + "\"";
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
