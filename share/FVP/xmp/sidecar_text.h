// Text helpers of the sidecar writer: a line reader that accepts every line
// end and enforces the line limit, and a small tag tracker that knows which
// XML elements are open in text copied line by line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Lines end at CR, LF or CR LF and are handed out with one LF at their end
// (the last line too). Control characters other than tab are dropped. A
// line of more than 998 characters, its LF included, is refused.
class SidecarLineReader {
 public:
  enum class Status { Line, End, TooLong, ReadError };
  static constexpr size_t kMaxLine = 998;

  explicit SidecarLineReader(std::FILE* in) : in_(in) {}
  Status next(std::string& line);

 private:
  std::FILE* in_;
};

// True when `line`, after leading white space, starts with the first `n`
// characters of `text`; false for a null line.
bool find_initial_string(const char* line, const char* text, int n);
bool startsAfterWhiteSpace(std::string_view line, std::string_view text);

// True when `text` is one well-formed XML document (xmlWellFormednessProblem
// finds nothing).
bool xmlDocumentWellFormed(std::string_view text);

// Follows the markup of text fed piece by piece closely enough to tell
// whether it can still be part of a well-formed XML document: start and end
// tags with their attributes, comments, CDATA sections, processing
// instructions and character references.
class XmlTagTracker {
 public:
  // The names of the open elements in one block, outermost first, each
  // ended by a NUL (no name holds one), so deep nesting costs about what its
  // text does.
  class OpenNames {
   public:
    bool empty() const { return names_.empty(); }
    void push(std::string_view name) {
      names_ += name;
      names_ += '\0';
    }
    std::string_view innermost() const;
    void pop() { names_.resize(startOfInnermost()); }
    // Appends an end tag for every open element, innermost first, leaving
    // out the innermost `skip`.
    void appendEndTags(std::string& out, size_t skip) const;

   private:
    size_t startOfInnermost() const;
    std::string names_;
  };

  // Feeds `text`; returns the offset just after the tag that closed the
  // outermost element, or npos while it is still open (or none began yet).
  size_t feed(std::string_view text);

  bool everOpened() const { return everOpened_; }
  // True once the text holds markup that no continuation can make
  // well-formed (a bare "<" or "&", a declaration, an end tag that closes
  // another element than the open one, an attribute without a value...).
  bool broken() const { return broken_; }
  // True when closingText() ends the text well-formed: not broken, and not
  // stopped where nothing appended can finish the markup (right after "<",
  // inside "<!" or a reference).
  bool closable() const;
  // What ends every element still open, innermost first (markup still being
  // written is finished first). Meaningful only while closable().
  std::string closingText() const;

 private:
  enum class State {
    Text, Open, Bang, Comment, CData, Instruction, StartName, InTag, AttrName, AfterAttrName, AfterEq,
    AttrValue, EmptyEnd, EndName, AfterEndName
  };
  void openElement();
  bool closeElement(size_t& at, size_t i);
  void breakHere() { broken_ = true; }

  State state_ = State::Text;
  char quote_ = 0;
  bool spaced_ = false;      // white space since the tag's name or last value
  bool inReference_ = false; // inside "&...;" of text or a value
  bool instructionNamed_ = false;
  bool everOpened_ = false;
  bool broken_ = false;
  std::string name_;
  std::string markup_;
  std::string reference_;
  OpenNames open_;
};
