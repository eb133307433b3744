#include "share/FVP/xmp/xmp_file_description.h"

#include "share/FVP/macro/macro_xml.h"
#include "share/FVP/xmp/xml_tags.h"
#include "share/FVP/xmp/xml_wellformed.h"

namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// The top-level properties the file's own packet keeps; an empty local name
// stands for every property of its namespace. What describes the file
// itself only its own packet can say; how its picture is projected or
// focused a sidecar may say instead (`sidecarMayGive`), and then says it
// alone.
struct FileDescribing {
  std::string_view uri;
  std::string_view local;
  bool sidecarMayGive = false;
};

constexpr FileDescribing kFileDescribing[] = {
    {"http://ns.google.com/photos/1.0/panorama/", "", true},  // GPano: a photo sphere's projection and view
    {"http://ns.google.com/photos/1.0/focus/", "", true},     // GFocus: a depth photo's focus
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
    {"http://ns.google.com/photos/1.0/audio/", ""},  // the sound of a VR photo, in its Extended XMP
    {"http://ns.google.com/photos/dd/1.0/device/", ""},
    {"http://ns.apple.com/HDRGainMap/1.0/", ""},
    // Other makers' galleries find a motion photo's video by their own fields.
    {"http://ns.oplus.com/photos/1.0/camera/", "MotionPhotoPrimaryPresentationTimestampUs"},
    {"http://ns.oplus.com/photos/1.0/camera/", "MotionPhotoOwner"},
    {"http://ns.oplus.com/photos/1.0/camera/", "OLivePhotoVersion"},
    {"http://ns.oplus.com/photos/1.0/camera/", "MotionPhotoFeatureFlag"},
    {"http://ns.oplus.com/photos/1.0/camera/", "VideoLength"},
    {"http://ns.oplus.com/photos/1.0/camera/", "MotionPhotoVideoStart"},
    {"http://ns.oplus.com/photos/1.0/camera/", "MotionPhotoVideoEnd"},
    {"http://ns.vivo.com/photos/1.0/camera/", "VMotionPhotoVersion"},
    {"http://ns.vivo.com/photos/1.0/camera/", "VMotionPhotoSource"},
    {"http://ns.vivo.com/photos/1.0/camera/", "VMediaKitVersion"},
};

// The row that keeps the property, or null when the file's packet does not.
const FileDescribing* keptBy(std::string_view uri, std::string_view local) {
  for (const FileDescribing& d : kFileDescribing) {
    if (d.uri == uri && (d.local.empty() || d.local == local)) return &d;
  }
  return nullptr;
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
    property.needs = needs;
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
        const FileDescribing* kept = attributeUri == nullptr ? nullptr : keptBy(*attributeUri, xmlLocalOf(a.name));
        if (kept == nullptr) continue;
        Property p{*attributeUri, std::string(xmlLocalOf(a.name)), std::string(a.name),
                   " " + std::string(a.name) + "=" + a.quote + std::string(a.value) + a.quote, true,
                   kept->sidecarMayGive, {}};
        const std::string why = add(std::move(p), {{std::string(xmlPrefixOf(a.name)), *attributeUri}});
        if (!why.empty()) return why;
      }
    } else if (descriptionDepth != 0 && depth == descriptionDepth + 1 && uri != nullptr &&
               keptBy(*uri, xmlLocalOf(tag.name)) != nullptr) {
      Property p{*uri, std::string(xmlLocalOf(tag.name)), std::string(tag.name), std::string(), false,
                 keptBy(*uri, xmlLocalOf(tag.name))->sidecarMayGive, {}};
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
  // The properties the sidecar gives itself; one it may give is then its own.
  std::vector<bool> givenBySidecar(properties_.size(), false);
  // False when the sidecar gives a property only the file's packet may give.
  const auto given = [&](const std::string* uri, std::string_view qname) {
    if (uri == nullptr) return true;
    for (size_t i = 0; i < properties_.size(); ++i) {
      const Property& p = properties_[i];
      if (p.uri != *uri || p.local != xmlLocalOf(qname)) continue;
      if (!p.sidecarMayGive) return false;
      givenBySidecar[i] = true;
    }
    return true;
  };
  while (insertAt == std::string_view::npos && walk.next(tag)) {
    if (tag.kind == XmlTag::Kind::End) {
      if (scope.depth() != rdfDepth) continue;
      // Every description is read: only the properties added are declared,
      // on their own description, where those in force do not serve.
      insertAt = tag.begin;
      std::vector<XmlNamespaceBinding> needed = {{"rdf", std::string(kRdf)}};  // the description's own prefix
      for (size_t i = 0; i < properties_.size(); ++i) {
        if (givenBySidecar[i]) continue;
        for (const XmlNamespaceBinding& b : properties_[i].needs) bind(needed, b.prefix, b.uri);
      }
      for (const XmlNamespaceBinding& b : needed) {
        const std::string* inForce = scope.uriOf(b.prefix);
        if (inForce == nullptr ? !b.uri.empty() : *inForce != b.uri) declare.push_back(b);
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
        if (!given(attributeUri, a.name)) return "the sidecar gives " + std::string(a.name) + " itself";
        if (about.empty() && isRdf(attributeUri, a.name, "about")) {
          about = a.quote + std::string(a.value) + a.quote;
        }
      }
    } else if (rdfDepth != 0 && depth == rdfDepth + 2 && !given(uri, tag.name)) {
      return "the sidecar gives " + std::string(tag.name) + " itself";
    }
  }
  if (insertAt == std::string_view::npos) return "the sidecar has no RDF to add to";

  std::string attributes;
  std::string elements;
  for (size_t i = 0; i < properties_.size(); ++i) {
    const Property& p = properties_[i];
    if (givenBySidecar[i]) continue;
    if (p.attribute) {
      attributes += p.text;
    } else {
      elements += p.text + "\n";
    }
  }
  if (attributes.empty() && elements.empty()) {  // the sidecar gives them all
    merged.assign(sidecar);
    return "";
  }
  std::string description = "<rdf:Description rdf:about=" + (about.empty() ? std::string("\"\"") : about);
  for (const XmlNamespaceBinding& b : declare) {
    description += b.prefix.empty() ? " xmlns=\"" : " xmlns:" + b.prefix + "=\"";
    description += xmlEscaped(b.uri) + "\"";
  }
  description += attributes;
  description += elements.empty() ? "/>\n" : ">\n" + elements + "</rdf:Description>\n";
  std::string out;
  out.reserve(sidecar.size() + description.size());
  out.append(sidecar.substr(0, insertAt)).append(description).append(sidecar.substr(insertAt));
  const std::string problem = xmlWellFormednessProblem(out);
  if (!problem.empty()) return "the merged packet would not be well-formed XML (" + problem + ")";
  merged = std::move(out);
  return "";
}
