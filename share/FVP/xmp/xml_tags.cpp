/*
 * Cuts a document into its tags and works out which namespace a prefix stands for at each of them.
 * The reader hands out tags whose names and values are views into the text, so the text must
 * outlive them. The caller passes the tags to the namespace scope, with one leave() for each
 * enter(), and then asks for the namespaces of elements and attributes. The checks here are only
 * those needed to find the parts of a tag.
 */
#include "share/FVP/xmp/xml_tags.h"

#include <cstdint>

#include "share/FVP/xmp/xml_chars.h"
#include "share/util/strutil.h"

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

}  // namespace

bool XmlTagReader::next(XmlTag& tag) {
  for (;;) {
    const size_t lt = t_.find('<', pos_);
    if (lt == std::string_view::npos) {
      pos_ = t_.size();
      return false;
    }
    pos_ = lt;
    // Comments and CDATA sections are skipped whole because they may hold "<" as plain content.
    // Both tests must come before the one for "<!", which would refuse them.
    if (at("<!--")) {
      if (!skipPast("-->")) return false;
    } else if (at("<![CDATA[")) {
      if (!skipPast("]]>")) return false;
    } else if (at("<?")) {
      if (!skipPast("?>")) return false;
    } else if (at("<!")) {
      return fail();  // a document type: no packet has one
    } else {
      return readTag(tag);
    }
  }
}

bool XmlTagReader::skipPast(std::string_view end) {
  const size_t found = t_.find(end, pos_);
  if (found == std::string_view::npos) return fail();
  pos_ = found + end.size();
  return true;
}

void XmlTagReader::skipSpace() {
  while (pos_ < t_.size() && isXmlSpace(t_[pos_])) ++pos_;
}

std::string_view XmlTagReader::name() {
  const size_t start = pos_;
  // Characters are not checked here, and the result may be empty; readTag() treats that as a
  // fault.
  while (pos_ < t_.size() && !isXmlSpace(t_[pos_]) && t_[pos_] != '/' && t_[pos_] != '>' && t_[pos_] != '=') {
    ++pos_;
  }
  return t_.substr(start, pos_ - start);
}

bool XmlTagReader::readTag(XmlTag& tag) {
  // The reset keeps the attributes of an earlier tag from staying in a reused object.
  tag = XmlTag{};
  tag.begin = pos_;
  if (at("</")) {
    pos_ += 2;
    tag.kind = XmlTag::Kind::End;
    tag.name = name();
    skipSpace();
    if (tag.name.empty() || !at(">")) return fail();
    // begin and end enclose the whole tag: for <a b="1"/> at the start of the text they are 0 and
    // 10, so end - begin is its length.
    tag.end = ++pos_;
    return true;
  }
  ++pos_;
  tag.name = name();
  if (tag.name.empty()) return fail();
  for (;;) {
    skipSpace();
    if (at("/>")) {
      pos_ += 2;
      tag.kind = XmlTag::Kind::Empty;
      break;
    }
    if (at(">")) {
      ++pos_;
      tag.kind = XmlTag::Kind::Start;
      break;
    }
    XmlAttribute a;
    a.name = name();
    skipSpace();
    if (a.name.empty() || !at("=")) return fail();
    ++pos_;
    skipSpace();
    if (pos_ >= t_.size() || (t_[pos_] != '"' && t_[pos_] != '\'')) return fail();
    a.quote = t_[pos_++];
    // Searching for the same quote that opened the value lets it hold the other quote, ">" or "/>"
    // without ending the tag.
    const size_t close = t_.find(a.quote, pos_);
    if (close == std::string_view::npos) return fail();
    a.value = t_.substr(pos_, close - pos_);
    pos_ = close + 1;
    tag.attributes.push_back(a);
  }
  tag.end = pos_;
  return true;
}

std::string_view xmlPrefixOf(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

std::string_view xmlLocalOf(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

bool isXmlnsDeclaration(std::string_view attribute) {
  // The colon is part of the comparison, so a name such as xmlnsfoo is not taken for a
  // declaration.
  return attribute == "xmlns" || attribute.substr(0, 6) == "xmlns:";
}

std::string xmlAttributeValue(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    // The value is gone through once and replaced text is not read again, so "&amp;lt;" becomes
    // "&lt;" and not "<". An "&" with no ";" after it is copied as it is.
    const size_t semicolon = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
    if (semicolon == std::string_view::npos) {
      out += raw[i++];
      continue;
    }
    const std::string_view ref = raw.substr(i + 1, semicolon - i - 1);
    i = semicolon + 1;
    if (ref == "lt") {
      out += '<';
    } else if (ref == "gt") {
      out += '>';
    } else if (ref == "amp") {
      out += '&';
    } else if (ref == "quot") {
      out += '"';
    } else if (ref == "apos") {
      out += '\'';
    } else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      uint32_t c = 0;
      for (const char d : ref.substr(hex ? 2 : 1)) {
        const uint32_t digit = d >= '0' && d <= '9' ? static_cast<uint32_t>(d - '0')
                               : d >= 'a' && d <= 'f' ? static_cast<uint32_t>(d - 'a' + 10)
                                                      : static_cast<uint32_t>(d - 'A' + 10);
        c = c * (hex ? 16 : 10) + digit;
        // Stopping here keeps further digits from wrapping c around.
        if (c > 0x10FFFF) break;
      }
      appendUtf8(out, c);
    }
  }
  return out;
}

void XmlNamespaceScope::enter(const XmlTag& tag) {
  // The mark is set before the tag's own declarations are added, so leave() can remove just those.
  // If the outer element declares two prefixes and the inner one declares one, the marks are 0 and
  // 2, and leave() cuts inForce_ from 3 back to 2.
  marks_.push_back(inForce_.size());
  for (const XmlAttribute& a : tag.attributes) {
    if (!isXmlnsDeclaration(a.name)) continue;
    const std::string prefix = a.name == "xmlns" ? std::string() : std::string(a.name.substr(6));
    declarations_[prefix].push_back({xmlAttributeValue(a.value), inForce_.size()});
    inForce_.push_back(prefix);
  }
}

void XmlNamespaceScope::leave() {
  if (marks_.empty()) return;
  while (inForce_.size() > marks_.back()) {
    // Going backwards, the last prefix in inForce_ always owns the top of its stack, so an outer
    // declaration of the same prefix comes back into force. The emptied stack stays in the map,
    // which is why uriOf() tests for it.
    declarations_[inForce_.back()].pop_back();
    inForce_.pop_back();
  }
  marks_.pop_back();
}

const std::string* XmlNamespaceScope::uriOf(std::string_view prefix, size_t from) const {
  static const std::string xmlNamespace(kXmlNamespace);
  // XML binds this prefix without a declaration, so it is answered before the look-up and whatever
  // `from` is. The string is static because a pointer to it is returned.
  if (prefix == "xml") return &xmlNamespace;
  const auto found = declarations_.find(std::string(prefix));
  if (found == declarations_.end() || found->second.empty() || found->second.back().order < from) return nullptr;
  // The pointer leads into the declaration stacks, so it should not be kept across enter() or
  // leave().
  return &found->second.back().uri;
}

const std::string* XmlNamespaceScope::uriAmongFirst(std::string_view prefix, size_t count) const {
  const auto found = declarations_.find(std::string(prefix));
  if (found == declarations_.end()) return nullptr;
  for (auto d = found->second.rbegin(); d != found->second.rend(); ++d) {
    // Orders grow towards the top, so the first match from the back is the innermost one allowed:
    // with orders 0 and 3, a count of 3 picks the declaration of order 0.
    if (d->order < count) return &d->uri;
  }
  return nullptr;
}

const std::string* XmlNamespaceScope::attributeUri(std::string_view qname) const {
  const std::string_view prefix = xmlPrefixOf(qname);
  // The default namespace does not apply to attributes, so an empty prefix must not reach uriOf(),
  // which would return it.
  return prefix.empty() ? nullptr : uriOf(prefix);
}
