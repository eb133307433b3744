/*
 * Reads sidecar text one limited line at a time and follows its markup character by character, so
 * that text cut off partway can be ended properly. The tracker is a state machine: feed() takes
 * pieces split at any point, because the state, half-read names and stack of open elements stay in
 * members between calls. An end tag is checked against the top of that stack, and emptying the
 * stack reports the end of the outermost element. closable() and closingText() read the same state
 * without changing it, and closable() has to be asked first.
 */
#include "share/FVP/xmp/sidecar_text.h"

#include "share/FVP/xmp/xml_chars.h"
#include "share/FVP/xmp/xml_wellformed.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

SidecarLineReader::Status SidecarLineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    const int c = std::getc(in_);
    if (c == EOF) {
      if (std::ferror(in_)) return Status::ReadError;
      // Text without a line end before EOF still counts as a line; only an EOF with nothing kept
      // means the end. A blank line leaves the loop at its LF instead and is returned as a lone
      // LF.
      if (line.empty()) return Status::End;
      break;
    }
    if (c == '\r') {
      // A CR may be the first half of CR LF, so one character is read ahead. An LF is swallowed
      // and anything else goes back for the next call: "a\r\rb" gives "a", an empty line and "b".
      const int after = std::getc(in_);
      if (after != '\n' && after != EOF) std::ungetc(after, in_);
      break;
    }
    if (c == '\n') break;
    // Characters XML forbids (NUL and the other controls) would make the
    // sidecar unreadable, and a NUL would cut the text short.
    if (c < 0x20 && c != '\t') continue;
    line += static_cast<char>(c);
    // The 1 stands for the LF added after the loop: 997 characters make a full line of 998, and
    // the 998th is refused at once, with the rest of the line left unread. Dropped control
    // characters do not count.
    if (line.size() + 1 > kMaxLine) return Status::TooLong;
  }
  line += '\n';
  return Status::Line;
}

bool find_initial_string(const char* line, const char* text, int n) {
  if (line == nullptr || text == nullptr || n < 0) return false;
  while (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n') ++line;
  // n may exceed the length of text: strncmp stops at a NUL, so the line must then end where text
  // ends. With n = 0 the comparison succeeds whatever the line holds.
  return std::strncmp(line, text, static_cast<size_t>(n)) == 0;
}

bool startsAfterWhiteSpace(std::string_view line, std::string_view text) {
  const size_t first = line.find_first_not_of(" \t\r\n");
  // A blank line has nothing left to compare, so only an empty text matches it.
  if (first == std::string_view::npos) return text.empty();
  return line.substr(first, text.size()) == text;
}

namespace {

bool isNameStart(char c) {
  // The cast matters, since std::isalpha is undefined for a negative char. Bytes from 0x80 up are
  // accepted without decoding, so UTF-8 names pass byte by byte even when a piece ends inside a
  // character.
  const auto u = static_cast<unsigned char>(c);
  return std::isalpha(u) || c == '_' || c == ':' || u >= 0x80;
}

bool isNameChar(char c) {
  return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// The characters an XML document may hold, also through a reference.
bool isXmlCharacter(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The references XML knows without a document type: the five named ones and
// references to characters a document may hold.
bool isKnownReference(const std::string& r) {
  if (r == "amp" || r == "lt" || r == "gt" || r == "quot" || r == "apos") return true;
  if (r.size() < 2 || r[0] != '#') return false;
  const bool hex = r[1] == 'x';
  const size_t first = hex ? 2 : 1;
  // "#" and "#x" without a digit are refused.
  if (first >= r.size()) return false;
  uint32_t code = 0;
  for (size_t i = first; i < r.size(); ++i) {
    const auto u = static_cast<unsigned char>(r[i]);
    if (!(hex ? std::isxdigit(u) : std::isdigit(u))) return false;
    const uint32_t digit = std::isdigit(u) ? u - '0' : static_cast<uint32_t>(std::tolower(u) - 'a' + 10);
    // "#x41" gives 4, then 4 * 16 + 1 = 65. Testing the bound after each digit keeps code at
    // 0x10FFFF or less before the next step, so a long row of digits cannot wrap around 32 bits.
    code = code * (hex ? 16 : 10) + digit;
    if (code > 0x10FFFF) return false;
  }
  return isXmlCharacter(code);
}

constexpr std::string_view kComment = "--";
constexpr std::string_view kCData = "[CDATA[";

}  // namespace

size_t XmlTagTracker::OpenNames::startOfInnermost() const {
  // The last byte is the NUL of the innermost name, so the search for the one before it starts at
  // size - 2. With the names a and b stored, the block has 4 bytes, the search finds index 1 and
  // the result is 2. With a single name the result is 0, and pop() empties the block.
  if (names_.size() < 2) return 0;
  const size_t end = names_.rfind('\0', names_.size() - 2);
  return end == std::string::npos ? 0 : end + 1;
}

std::string_view XmlTagTracker::OpenNames::innermost() const {
  const size_t start = startOfInnermost();
  // The view points into names_ and holds only until the next push or pop. The empty case is split
  // off because size - 1 would wrap around.
  return names_.empty() ? std::string_view() : std::string_view(names_).substr(start, names_.size() - 1 - start);
}

void XmlTagTracker::OpenNames::appendEndTags(std::string& out, size_t skip) const {
  size_t end = names_.size();  // just past the NUL that ends the name
  while (end > 0) {
    // Each round cuts one name off the back. With a and b stored, end goes from 4 to 2 to 0, so b
    // is closed before a. A skipped name still moves end.
    const size_t nul = end >= 2 ? names_.rfind('\0', end - 2) : std::string::npos;
    const size_t start = nul == std::string::npos ? 0 : nul + 1;
    if (skip > 0) {
      --skip;
    } else {
      out += "</";
      out.append(names_, start, end - 1 - start);
      out += ">\n";
    }
    end = start;
  }
}

void XmlTagTracker::openElement() {
  // name_ still holds the element's name at this point, because attribute names are checked but
  // not stored.
  open_.push(name_);
  everOpened_ = true;
  state_ = State::Text;
}

// Ends the element named by the end tag just read; true when that closed the
// outermost one (`at` is then the offset after it).
bool XmlTagTracker::closeElement(size_t& at, size_t i) {
  state_ = State::Text;
  // An end tag naming an outer element breaks the text; it does not close several levels at once.
  if (open_.empty() || open_.innermost() != name_) {
    breakHere();
    return false;
  }
  open_.pop();
  if (open_.empty()) {
    at = i + 1;
    return true;
  }
  return false;
}

size_t XmlTagTracker::feed(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (broken_) return std::string_view::npos;
    const char c = text[i];
    // state_ stays Text or AttrValue during a reference, so the ";" leads straight back to where
    // it began. A "<" or a quote inside it breaks the text.
    if (inReference_) {  // "&" seen in text or in a value
      if (c == ';') {
        inReference_ = false;
        if (!isKnownReference(reference_)) breakHere();
      } else if (isNameChar(c) || c == '#') {
        reference_ += c;
      } else {
        breakHere();
      }
      continue;
    }
    switch (state_) {
      case State::Text:
        if (c == '<') {
          state_ = State::Open;
        } else if (c == '&') {
          inReference_ = true;
          reference_.clear();
        }
        break;
      case State::Open:
        if (c == '/') {
          state_ = State::EndName;
          name_.clear();
        } else if (c == '?') {
          state_ = State::Instruction;
          instructionNamed_ = false;
          markup_.clear();
        } else if (c == '!') {
          state_ = State::Bang;
          markup_.clear();
        } else if (isNameStart(c)) {
          state_ = State::StartName;
          name_.assign(1, c);
        } else {
          breakHere();  // a bare "<"
        }
        break;
      case State::Bang:  // "<!": only a comment or a CDATA section may follow
        // markup_ is compared with the beginnings of both openers, so "<!-" may go on while "<!D"
        // breaks at once.
        markup_ += c;
        if (markup_ == kComment) {
          state_ = State::Comment;
          markup_.clear();
        } else if (markup_ == kCData) {
          state_ = State::CData;
          markup_.clear();
        } else if (kComment.substr(0, markup_.size()) != markup_ && kCData.substr(0, markup_.size()) != markup_) {
          breakHere();
        }
        break;
      case State::Comment:
      case State::CData:
      case State::Instruction: {
        if (state_ == State::Instruction && !instructionNamed_) {
          if (!isNameStart(c)) {
            breakHere();
            break;
          }
          instructionNamed_ = true;
        }
        markup_ += c;
        // Three characters are enough to recognise each end, and keeping them in a member finds an
        // end split between two pieces. markup_ is empty after the opener, so the hyphens of
        // "<!--" do not count towards "-->".
        if (markup_.size() > 3) markup_.erase(0, markup_.size() - 3);
        const bool ends = state_ == State::Comment ? markup_ == "-->"
                          : state_ == State::CData ? markup_ == "]]>"
                                                   : markup_.size() >= 2 && markup_.substr(markup_.size() - 2) == "?>";
        if (ends) state_ = State::Text;
        break;
      }
      case State::StartName:
        if (isNameChar(c)) {
          name_ += c;
        } else if (isXmlSpace(c)) {
          state_ = State::InTag;
          spaced_ = true;
        } else if (c == '/') {
          state_ = State::EmptyEnd;
        } else if (c == '>') {
          openElement();
        } else {
          breakHere();
        }
        break;
      case State::InTag:
        if (isXmlSpace(c)) {
          spaced_ = true;
        } else if (c == '/') {
          state_ = State::EmptyEnd;
        } else if (c == '>') {
          openElement();
        } else if (isNameStart(c) && spaced_) {
          // spaced_ is false right after a value, so a="1"b="2" breaks at the b.
          state_ = State::AttrName;
        } else {
          breakHere();
        }
        break;
      case State::AttrName:
        if (isXmlSpace(c)) {
          state_ = State::AfterAttrName;
        } else if (c == '=') {
          state_ = State::AfterEq;
        } else if (!isNameChar(c)) {
          breakHere();
        }
        break;
      case State::AfterAttrName:
        if (c == '=') {
          state_ = State::AfterEq;
        } else if (!isXmlSpace(c)) {
          breakHere();
        }
        break;
      case State::AfterEq:
        if (c == '"' || c == '\'') {
          state_ = State::AttrValue;
          quote_ = c;
        } else if (!isXmlSpace(c)) {
          breakHere();
        }
        break;
      case State::AttrValue:
        if (c == quote_) {
          state_ = State::InTag;
          spaced_ = false;
        } else if (c == '<') {
          breakHere();
        } else if (c == '&') {
          inReference_ = true;
          reference_.clear();
        }
        break;
      case State::EmptyEnd:
        if (c != '>') {
          breakHere();
          break;
        }
        state_ = State::Text;
        everOpened_ = true;
        // An empty element is not pushed, so an empty stack here means it was the outermost
        // itself. The offset counts from the start of this piece, and what follows it is left
        // unread.
        if (open_.empty()) return i + 1;  // the outermost element was an empty one
        break;
      case State::EndName:
        // The first character must be able to start a name, so "</ a>" and "</1>" break.
        if (isNameChar(c) && (!name_.empty() || isNameStart(c))) {
          name_ += c;
        } else if (!name_.empty() && isXmlSpace(c)) {
          state_ = State::AfterEndName;
        } else if (!name_.empty() && c == '>') {
          size_t at = 0;
          if (closeElement(at, i)) return at;
        } else {
          breakHere();
        }
        break;
      case State::AfterEndName:
        if (c == '>') {
          size_t at = 0;
          if (closeElement(at, i)) return at;
        } else if (!isXmlSpace(c)) {
          breakHere();
        }
        break;
    }
  }
  return std::string_view::npos;
}

bool XmlTagTracker::closable() const {
  if (broken_ || inReference_) return false;
  switch (state_) {
    case State::Open:
    case State::Bang:
      return false;
    case State::Instruction:
      return instructionNamed_;
    case State::EndName:
      // The name written so far must begin the name of the open element.
      return !open_.empty() && open_.innermost().substr(0, name_.size()) == name_;
    case State::AfterEndName:
      return !open_.empty() && open_.innermost() == name_;
    default:
      return true;
  }
}

std::string XmlTagTracker::closingText() const {
  std::string out;
  size_t closedHere = 0;  // the innermost element, when its end tag is being written
  switch (state_) {
    case State::StartName:
    case State::InTag:
      // The element of a half-written start tag is not on the stack yet, so appendEndTags() would
      // miss it; it is ended here as an empty element.
      out += "/>\n";
      break;
    case State::AttrName:
    case State::AfterAttrName:
      out += "=\"\"/>\n";
      break;
    case State::AfterEq:
      out += "\"\"/>\n";
      break;
    case State::AttrValue:
      out += quote_;
      out += "/>\n";
      break;
    case State::EmptyEnd:
      out += ">\n";
      break;
    case State::EndName:
      if (!open_.empty()) {
        // With abc open and "</ab" read, "c>" completes the tag, and skipping one name prevents a
        // second "</abc>". The min keeps substr() from throwing when name_ is the longer one.
        out += open_.innermost().substr(std::min(name_.size(), open_.innermost().size()));
        closedHere = 1;
      }
      out += ">\n";
      break;
    case State::AfterEndName:
      out += ">\n";
      if (!open_.empty()) closedHere = 1;
      break;
    case State::Comment:
      // The space keeps a comment that stops at "-" from ending in "--->", which XML forbids.
      out += " -->\n";
      break;
    case State::CData:
      out += "]]>\n";
      break;
    case State::Instruction:
      out += "?>\n";
      break;
    default:
      break;
  }
  open_.appendEndTags(out, closedHere);
  return out;
}

bool xmlDocumentWellFormed(std::string_view text) { return xmlWellFormednessProblem(text).empty(); }
