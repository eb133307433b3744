// A strict well-formedness check of one XML document, by the rules a real
// XML parser applies: UTF-8 text of characters XML allows, one root element,
// matched tags, unique attributes, known entity and character references,
// comments, processing instructions and CDATA sections as XML writes them,
// only white space, comments and processing instructions outside the root,
// every namespace prefix declared, and elements nested no deeper than 256
// (where common parsers stop). A document type declaration is
// refused: no sidecar or packet needs one, and its entities are what makes a
// small file expand without bound.
#pragma once

#include <string>
#include <string_view>

// Why `text` is not one well-formed XML document ("" when it is). The reason
// names the first fault and the line it stands on.
std::string xmlWellFormednessProblem(std::string_view text);
