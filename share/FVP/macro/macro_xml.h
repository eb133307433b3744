// XML text rules shared by the macro engine and the sidecar writer.
#pragma once

#include <string>
#include <string_view>

// Appends `text` with & < > " ' written as entities and every character XML
// forbids (controls other than tab, line feed and carriage return, U+FFFE,
// U+FFFF, surrogates) dropped. Bytes that are not UTF-8 are read as Latin-1,
// so no character of the value is lost and the document stays well-formed.
void appendXmlEscaped(std::string& out, std::string_view text);

// The same into a new string.
std::string xmlEscaped(std::string_view text);

// True when `name` is an XML name that may stand after "crs:" as an element
// name: a letter or "_" first, then letters, digits, "_", "-" or ".".
bool isXmlElementName(std::string_view name);

// `text` made fit for the inside of an XML comment: characters XML forbids
// are dropped, "--" is broken up and a trailing "-" gets a blank after it.
std::string xmlCommentText(std::string_view text);
