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

// Follows start and end tags through text fed piece by piece (comments,
// processing instructions and quoted attribute values are skipped).
class XmlTagTracker {
 public:
  // Feeds `text`; returns the offset just after the tag that closed the
  // outermost element, or npos while it is still open (or none began yet).
  size_t feed(std::string_view text);

  bool everOpened() const { return everOpened_; }
  // What ends every element still open, innermost first (a tag still being
  // written is finished first).
  std::string closingText() const;

 private:
  enum class State { Text, Open, Bang, Comment, Instruction, StartTag, EndTag };
  State state_ = State::Text;
  char quote_ = 0;
  char previous_ = 0;
  char lastNonSpace_ = 0;
  bool nameDone_ = false;
  bool everOpened_ = false;
  std::string name_;
  std::string markup_;
  std::vector<std::string> open_;
};
