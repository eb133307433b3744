#include "share/FVP/xmp/sidecar_text.h"

#include <cstring>

SidecarLineReader::Status SidecarLineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    const int c = std::getc(in_);
    if (c == EOF) {
      if (std::ferror(in_)) return Status::ReadError;
      if (line.empty()) return Status::End;
      break;
    }
    if (c == '\r') {
      const int after = std::getc(in_);
      if (after != '\n' && after != EOF) std::ungetc(after, in_);
      break;
    }
    if (c == '\n') break;
    // Characters XML forbids (NUL and the other controls) would make the
    // sidecar unreadable, and a NUL would cut the text short.
    if (c < 0x20 && c != '\t') continue;
    line += static_cast<char>(c);
    if (line.size() + 1 > kMaxLine) return Status::TooLong;
  }
  line += '\n';
  return Status::Line;
}

bool find_initial_string(const char* line, const char* text, int n) {
  if (line == nullptr || text == nullptr || n < 0) return false;
  while (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n') ++line;
  return std::strncmp(line, text, static_cast<size_t>(n)) == 0;
}

bool startsAfterWhiteSpace(std::string_view line, std::string_view text) {
  const size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return text.empty();
  return line.substr(first, text.size()) == text;
}

size_t XmlTagTracker::feed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (state_) {
      case State::Text:
        if (c == '<') state_ = State::Open;
        break;
      case State::Open:
        if (c == '/') {
          state_ = State::EndTag;
        } else if (c == '?') {
          state_ = State::Instruction;
        } else if (c == '!') {
          state_ = State::Bang;
          markup_ = "!";
        } else {
          state_ = State::StartTag;
          name_.assign(1, c);
          nameDone_ = false;
          quote_ = 0;
          lastNonSpace_ = c;
        }
        break;
      case State::Bang:  // a comment, or a declaration skipped up to its ">"
        markup_ += c;
        if (markup_ == "!--") {
          state_ = State::Comment;
          markup_.clear();
        } else if (c == '>') {
          state_ = State::Text;
        }
        break;
      case State::Comment:
        markup_ += c;
        if (markup_.size() > 3) markup_.erase(0, markup_.size() - 3);
        if (markup_ == "-->") state_ = State::Text;
        break;
      case State::Instruction:
        if (c == '>' && previous_ == '?') state_ = State::Text;
        break;
      case State::StartTag:
        if (quote_ != 0) {
          if (c == quote_) quote_ = 0;
          lastNonSpace_ = c;
          break;
        }
        if (c == '"' || c == '\'') {
          quote_ = c;
          nameDone_ = true;
          lastNonSpace_ = c;
          break;
        }
        if (c == '>') {
          state_ = State::Text;
          everOpened_ = true;
          if (lastNonSpace_ != '/') {
            open_.push_back(name_);
          } else if (open_.empty()) {
            return i + 1;  // the outermost element was an empty one
          }
          break;
        }
        if (isSpace(c) || c == '/') {
          nameDone_ = true;
        } else if (!nameDone_) {
          name_ += c;
        }
        if (!isSpace(c)) lastNonSpace_ = c;
        break;
      case State::EndTag:
        if (c == '>') {
          state_ = State::Text;
          if (!open_.empty()) open_.pop_back();
          if (open_.empty() && everOpened_) return i + 1;
        }
        break;
    }
    previous_ = c;
  }
  return std::string_view::npos;
}

std::string XmlTagTracker::closingText() const {
  std::string out;
  size_t stillOpen = open_.size();
  switch (state_) {
    case State::StartTag:
      if (quote_ != 0) out += quote_;
      out += "/>\n";
      break;
    case State::EndTag:
      out += ">\n";
      if (stillOpen > 0) --stillOpen;
      break;
    case State::Comment:
      out += "-->\n";
      break;
    case State::Instruction:
      out += "?>\n";
      break;
    default:
      break;
  }
  for (size_t k = stillOpen; k > 0; --k) out += "</" + open_[k - 1] + ">\n";
  return out;
}
