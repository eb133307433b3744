// Expansion text that remembers, character by character, what is markup and
// what is value text. The template's own text and the list item tags are
// markup, written out as they stand; value text is escaped in XML mode only
// when the expansion is done. Macros so cut, pad, split and nest on the value
// text before escaping: no step ever sees, cuts or splits an entity, and every
// value is escaped once and whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct MarkedText {
  static constexpr char kMarkup = 'm';
  static constexpr char kValue = 'v';
  std::string text;
  std::string markup;  // one flag per byte of `text`: kMarkup or kValue

  static MarkedText allMarkup(std::string_view text);
  void append(std::string_view piece, bool isMarkup);
  // Bytes [begin, end) of `from` with their marks.
  void append(const MarkedText& from, size_t begin, size_t end);
  void popBack();
  // True when the `length` bytes from `begin` are all there and all markup.
  bool markupAt(size_t begin, size_t length) const;
  // The finished text: in XML mode the value text escaped, the markup as is.
  std::string rendered(bool xml) const;
};

// A macro's value with its suffix, all value text except, with
// `itemSeparators`, each list item separator in the value ("</rdf:li>",
// white space, "<rdf:li>"), which is markup. A lone "<rdf:li>" or
// "</rdf:li>" is value text like any other.
MarkedText valueWithSuffix(std::string_view value, std::string_view suffix, bool itemSeparators);

// Each ";" or "," of the value text becomes an item boundary
// ("</rdf:li><rdf:li>"); white space around the separators goes, empty items
// stay. Inside a macro's braces the commas are its arguments, so "{@" up to
// the next "}" is never split.
MarkedText splitIntoItems(const MarkedText& in);
