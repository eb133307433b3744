// The metadata template turned into the document every sidecar of a run is
// expanded from. The template is read as the XML it is, so the layouts real
// tools write (attributes and namespace declarations on the element's own
// line, namespaces declared on x:xmpmeta, self-closing descriptions in any
// order) all keep every field they hold.
#pragma once

#include <string>
#include <string_view>

enum class TemplateShape { Ok, DescriptionBeforePacket };

// Builds the sidecar document from `templ`, one well-formed XML document, and
// the develop-settings block `settings`:
// - XMP packet wrappers (<?xpacket ...?>) are dropped;
// - the settings block goes before the first rdf:Description (or, without
//   one, before the end of rdf:RDF);
// - every rdf:Description is about the image itself (rdf:about="");
// - the camera's own data and old develop settings never come from a
//   template: the namespaces crs, exif, aux, tiff and xapMM are dropped from
//   every description with the attributes and elements in them (their
//   declarations stay where an element kept, inside a structure of another
//   namespace, still uses them), and a description left with nothing else is
//   dropped whole.
// A description before the x:xmpmeta element is refused.
TemplateShape sidecarDocumentFromTemplate(std::string_view templ, const std::string& settings, std::string& doc);
