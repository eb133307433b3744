#include "share/FVP/macro/macro_xml.h"

#include <cstdint>

#include "share/util/strutil.h"

namespace {

bool xmlAllows(uint32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

void appendXmlEscaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    const size_t len = utf8Decode(text, i, cp);
    if (len == 0) {
      // Not UTF-8: take the byte as a Latin-1 character (0x80..0xFF; C1
      // controls are allowed in XML 1.0).
      appendUtf8(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (xmlAllows(cp)) {
      switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.append(text.substr(i, len));
      }
    }
    i += len;
  }
}

std::string xmlEscaped(std::string_view text) {
  std::string out;
  appendXmlEscaped(out, text);
  return out;
}

bool isXmlElementName(std::string_view name) {
  if (name.empty()) return false;
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (!isLetter(name[0]) && name[0] != '_') return false;
  for (char c : name) {
    if (!isLetter(c) && !isDigit(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string xmlCommentText(std::string_view text) {
  // Escaping keeps the characters and drops the forbidden ones; a comment
  // shows entities literally, which is fine for a path.
  std::string cleaned = xmlEscaped(text);
  std::string out;
  out.reserve(cleaned.size());
  for (char c : cleaned) {
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += c;
  }
  if (!out.empty() && out.back() == '-') out += ' ';
  return out;
}
