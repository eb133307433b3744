// The tags of a well-formed XML document one after another, with the
// namespaces in force at each: enough to find elements by their namespace
// and copy them as they were written, in a document a well-formedness check
// has passed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct XmlAttribute {
  std::string_view name;
  std::string_view value;  // as written, between its quotes
  char quote = '"';
};

struct XmlTag {
  enum class Kind { Start, End, Empty };
  Kind kind = Kind::Start;
  std::string_view name;
  std::vector<XmlAttribute> attributes;
  size_t begin = 0;  // the tag's '<'
  size_t end = 0;    // just past its '>'
};

// The tags of a document in their order; text, comments, CDATA sections and
// processing instructions between them are passed over.
class XmlTagReader {
 public:
  explicit XmlTagReader(std::string_view text) : t_(text) {}

  // False at the end of the text, or on a fault (then failed()): a document
  // type declaration, or anything cut short.
  bool next(XmlTag& tag);
  bool failed() const { return failed_; }

 private:
  bool at(std::string_view s) const { return t_.substr(pos_, s.size()) == s; }
  bool fail() {
    failed_ = true;
    return false;
  }
  bool skipPast(std::string_view end);
  void skipSpace();
  std::string_view name();
  bool readTag(XmlTag& tag);

  std::string_view t_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// The parts of a qualified name: the prefix ("" without one) and the local name.
std::string_view xmlPrefixOf(std::string_view qname);
std::string_view xmlLocalOf(std::string_view qname);

// True for xmlns and xmlns:PREFIX.
bool isXmlnsDeclaration(std::string_view attribute);

// An attribute value as a parser hands it on: its references replaced (the
// document is well-formed, so each names a known entity or a character).
std::string xmlAttributeValue(std::string_view raw);

// The namespaces in force at each element of a walk through the tags. Each
// prefix keeps its own stack of declarations, so a look-up costs no more
// than the nesting, however many namespaces a document declares.
class XmlNamespaceScope {
 public:
  void enter(const XmlTag& tag);
  void leave();
  size_t depth() const { return marks_.size(); }

  // How many declarations were in force before the innermost element.
  size_t outsideInnermost() const { return marks_.empty() ? 0 : marks_.back(); }

  // The namespace of `prefix` ("" for the default one) where the walk
  // stands, or null when it has none, or when the declaration in force is
  // not among those made from the `from`-th one in force on.
  const std::string* uriOf(std::string_view prefix, size_t from = 0) const;
  // The namespace `prefix` had with only the first `count` declarations in
  // force.
  const std::string* uriAmongFirst(std::string_view prefix, size_t count) const;
  // An element's namespace: its prefix's, or the default one.
  const std::string* elementUri(std::string_view qname) const { return uriOf(xmlPrefixOf(qname)); }
  // An attribute's namespace: its prefix's; none without a prefix.
  const std::string* attributeUri(std::string_view qname) const;

 private:
  struct Declaration {
    std::string uri;
    size_t order;  // its place among the declarations in force
  };
  std::unordered_map<std::string, std::vector<Declaration>> declarations_;
  std::vector<std::string> inForce_;  // the prefixes declared, in order
  std::vector<size_t> marks_;         // declarations in force outside each open element
};
