// What a JPEG's own XMP packet says about the file itself rather than about
// its picture: that more XMP follows in extended segments
// (xmpNote:HasExtendedXMP, the MD5 of those segments' packet, which names
// them), and where the file holds further pictures or video (the Container
// directory of a gain map or motion photo, the hdrgm and Apple HDRGainMap
// gain-map fields, the motion-photo fields of GCamera and of other makers'
// OpCamera and VCamera, GDepth, GImage, GAudio and the depth photo's
// Device). Only this packet can
// say so: a merge that puts a sidecar's packet in its place carries these
// properties over, as they were written, so readers still find those parts.
// So it does with how the picture itself is projected and focused, as the
// camera wrote it: the GPano description of a photo sphere (without it a
// viewer shows the sphere flat) and the GFocus values a depth photo is
// refocused by. A sidecar may give those itself; its own values then
// stand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A namespace declaration a property needs where it is written again.
struct XmlNamespaceBinding {
  std::string prefix;  // "" for the default namespace
  std::string uri;
};

class XmpFileDescription {
 public:
  // Adds the properties of `packet` (one of the file's own packets) that
  // describe the file. Returns "" when done (also when it has none), or why
  // they cannot be carried over whole: the packet is no well-formed XML, a
  // property is given twice, or two of them need one prefix for two
  // namespaces. Then nothing of `packet` is added.
  std::string readFrom(std::string_view packet);

  bool empty() const { return properties_.empty(); }

  // The properties by their names in the file, for messages
  // ("xmpNote:HasExtendedXMP, Container:Directory").
  std::string names() const;

  // `sidecar` (a well-formed packet) with these properties added as one
  // more description of its RDF, under the sidecar's rdf:about, which
  // declares the namespaces they need. A projection or focus value the
  // sidecar gives itself is not added: the sidecar's stands. Returns ""
  // with `merged` set, or why not: the sidecar has no RDF to add to, or
  // gives itself a property that describes the file.
  std::string addTo(std::string_view sidecar, std::string& merged) const;

 private:
  struct Property {
    std::string uri;
    std::string local;
    std::string name;      // as written in the file
    std::string text;      // ` name="value"` for an attribute, else the whole element
    bool attribute = false;
    bool sidecarMayGive = false;             // a sidecar's own value stands in its place
    std::vector<XmlNamespaceBinding> needs;  // the declarations it needs where it is written again
  };
  std::vector<Property> properties_;
  std::vector<XmlNamespaceBinding> bindings_;  // every namespace the properties use, without a clash
};
