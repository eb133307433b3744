/*
 * Builds and renders expansion text in which each byte carries a mark, so that escaping can wait
 * for the last step. A template enters as markup through allMarkup; macro values enter through
 * valueWithSuffix and, for list fields, go on through splitIntoItems. The text and its marks must
 * keep equal length, because positions in one index the other, so append and popBack change both
 * together.
 */
#include "share/FVP/macro/macro_marked_text.h"

#include <algorithm>

#include "share/FVP/macro/macro_xml.h"

namespace {

constexpr std::string_view kOpen = "{@";
constexpr std::string_view kItemOpen = "<rdf:li>";
constexpr std::string_view kItemClose = "</rdf:li>";
constexpr std::string_view kListSeparator = "</rdf:li><rdf:li>";

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

MarkedText MarkedText::allMarkup(std::string_view text) {
  MarkedText out;
  out.append(text, true);
  return out;
}

void MarkedText::append(std::string_view piece, bool isMarkup) {
  text.append(piece);
  markup.append(piece.size(), isMarkup ? kMarkup : kValue);
}

void MarkedText::append(const MarkedText& from, size_t begin, size_t end) {
  text.append(from.text, begin, end - begin);
  markup.append(from.markup, begin, end - begin);
}

void MarkedText::popBack() {
  text.pop_back();
  markup.pop_back();
}

bool MarkedText::markupAt(size_t begin, size_t length) const {
  // With no value byte left, find returns npos, which is past any end and so counts as all markup.
  return begin + length <= markup.size() && markup.find(kValue, begin) >= begin + length;
}

std::string MarkedText::rendered(bool xml) const {
  if (!xml) return text;
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Takes a whole run of equal marks at a time: marks "mmvvm" give the ranges 0-2, 2-4 and 4-5.
    // For the last run, min turns npos into the text's end.
    const size_t end = std::min(markup.find_first_not_of(markup[i], i), text.size());
    const std::string_view run(text.data() + i, end - i);
    if (markup[i] == kMarkup) {
      out.append(run);
    } else {
      appendXmlEscaped(out, run);
    }
    i = end;
  }
  return out;
}

MarkedText valueWithSuffix(std::string_view value, std::string_view suffix, bool itemSeparators) {
  MarkedText out;
  size_t i = 0;
  while (itemSeparators && i < value.size()) {
    // Only a whole separator, an item's end followed by the next item's
    // start, is markup: a lone tag would leave the document unbalanced.
    size_t close = value.find(kItemClose, i);
    size_t end = std::string_view::npos;
    while (close != std::string_view::npos) {
      size_t open = close + kItemClose.size();
      while (open < value.size() && isWhite(value[open])) ++open;
      if (value.substr(open, kItemOpen.size()) == kItemOpen) {
        end = open + kItemOpen.size();
        break;
      }
      // This end tag has no item start behind it, so it stays value text and the search moves on.
      close = value.find(kItemClose, close + 1);
    }
    if (end == std::string_view::npos) break;
    out.append(value.substr(i, close - i), false);
    out.append(value.substr(close, end - close), true);
    i = end;
  }
  out.append(value.substr(i), false);
  out.append(suffix, false);
  return out;
}

MarkedText splitIntoItems(const MarkedText& in) {
  const std::string& text = in.text;
  MarkedText out;
  size_t copied = 0;  // text before this offset is in `out`
  size_t i = 0;
  // For example, "red ; blue,, green" becomes the four items "red", "blue", an empty one and
  // "green".
  while ((i = text.find_first_of(";,{", i)) != std::string::npos) {
    if (text.compare(i, kOpen.size(), kOpen) == 0) {
      const size_t close = text.find('}', i + kOpen.size());
      // An unclosed macro shields the rest of the text from splitting.
      i = close == std::string::npos ? text.size() : close + 1;
      continue;
    }
    if (text[i] == '{' || in.markup[i] != MarkedText::kValue) {
      ++i;
      continue;
    }
    out.append(in, copied, i);
    while (!out.text.empty() && isWhite(out.text.back())) out.popBack();
    out.append(kListSeparator, true);
    ++i;
    while (i < text.size() && isWhite(text[i])) ++i;
    copied = i;
  }
  out.append(in, copied, text.size());
  return out;
}
