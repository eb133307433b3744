// A strict well-formedness check of one XML document, by the rules a real
// XML parser applies: UTF-8 text of characters XML allows, an XML
// declaration's version, encoding and standalone once each and in that
// order, one root element, matched tags, known entity and character
// references, comments, processing instructions and CDATA sections as XML
// writes them, only white space, comments and processing instructions
// outside the root, and elements nested no deeper than 256 (where common
// parsers stop). The namespace rules too: element and attribute names are
// qualified names (a prefix and a local name that each begin as a name may,
// one colon at most), every prefix declared and none undeclared, the xml and
// xmlns prefixes and namespaces bound only as reserved (the namespace name
// read as a parser reads it, references replaced), and no attribute twice,
// by its name or by its namespace and local name. A document type
// declaration is refused: no sidecar or packet needs one, and its entities
// are what makes a small file expand without bound. The cost grows with the
// length of the text alone.
#pragma once

#include <string>
#include <string_view>

// Why `text` is not one well-formed XML document ("" when it is). The reason
// names the first fault and the line it stands on.
std::string xmlWellFormednessProblem(std::string_view text);
