/*
 * Cuts a character stream into start tags, end tags and text runs, one for each call of next().
 * The characters after a "<" decide whether a tag is read or markup without elements is skipped.
 * The read functions refill the one shared piece_, so a returned reference shows its piece only
 * until the next call. A reader that meets a "<" it does not own puts it back through unget(), and
 * the next piece starts there.
 */
#include "share/FVP/gps/gpxmarkup.h"

#include <cstring>

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

int GpxMarkupScanner::get() {
    if (pending_ >= 0) {
        const int c = pending_;
        pending_ = -1;
        return c;
    }
    // Takes no stream lock, so no other thread may use the file meanwhile.
    return getc_unlocked(file_);
}

const GpxMarkupScanner::Piece& GpxMarkupScanner::next() {
    for (;;) {
        int c = get();
        if (c == EOF) {
            piece_ = Piece{};
            return piece_;
        }
        if (c != '<') {
            readText(c);
            return piece_;
        }
        c = get();
        if (c == '/') {
            readEndTag();
            return piece_;
        }
        if (c == '?') {
            skipPast("?>");
            continue;
        }
        if (c == '!') {
            c = get();
            if (c == '-') {
                c = get();
                if (c == '-') {
                    skipPast("-->");
                    continue;
                }
            } else if (c == '[') {
                // "<![CDATA[": its text holds no markup, whatever it looks like.
                const char* rest = "CDATA[";
                while (*rest && (c = get()) == *rest) ++rest;
                // The terminator is reached only when all of "CDATA[" matched; otherwise c is the
                // first character that differed, and skipDeclaration() goes on from it.
                if (!*rest) {
                    skipPast("]]>");
                    continue;
                }
            }
            skipDeclaration(c);
            continue;
        }
        // EOF is negative, which get() would take for nothing pending.
        if (c != EOF) unget(c);
        readStartTag();
        return piece_;
    }
}

int GpxMarkupScanner::readName(std::string* name) {
    name->clear();
    bool tooLong = false;
    int c = get();
    while (c != EOF && !isBlank(c) && c != '>' && c != '/' && c != '<') {
        // Characters past the bound are still consumed, so reading goes on after the whole name:
        // 49 characters are kept, 50 give an empty name.
        if (name->size() < kNameKept)
            name->push_back(static_cast<char>(c));
        else
            tooLong = true;
        c = get();
    }
    if (tooLong) name->clear();
    return c;
}

void GpxMarkupScanner::readStartTag() {
    piece_ = Piece{};
    piece_.kind = Kind::StartTag;
    int c = readName(&piece_.name);
    int lastNonBlank = 0;
    // Starts with the character that ended the name: "<trk>" stops at once, with no attributes.
    for (;; c = get()) {
        if (c == '>') break;
        if (c == EOF || c == '<') {
            // A tag that never closes: what follows is no part of it.
            piece_.damaged = true;
            if (c == '<') unget(c);
            return;
        }
        if (piece_.attributes.size() < kAttributesKept)
            piece_.attributes.push_back(static_cast<char>(c));
        else
            piece_.damaged = true;
        if (!isBlank(c)) lastNonBlank = c;
    }
    // Only a "/" as the last nonblank character closes the element; one inside a value does not.
    if (lastNonBlank == '/') {
        piece_.selfClosing = true;
        const std::size_t slash = piece_.attributes.rfind('/');
        if (slash != std::string::npos) piece_.attributes.erase(slash);
    }
}

void GpxMarkupScanner::readEndTag() {
    piece_ = Piece{};
    piece_.kind = Kind::EndTag;
    int c = readName(&piece_.name);
    while (c != '>' && c != EOF && c != '<') c = get();
    if (c == '<') unget(c);
}

void GpxMarkupScanner::readText(int first) {
    piece_ = Piece{};
    piece_.kind = Kind::Text;
    int c = first;
    while (c != EOF && isBlank(c)) c = get();
    for (; c != EOF && c != '<'; c = get()) {
        // Blanks past the bound do not count as a cut, so 256 characters and a line break are
        // still a whole text.
        if (piece_.text.size() < kTextKept)
            piece_.text.push_back(static_cast<char>(c));
        else if (!isBlank(c))
            piece_.textCut = true;
    }
    if (c == '<') unget(c);
    while (!piece_.text.empty() && isBlank(static_cast<unsigned char>(piece_.text.back()))) piece_.text.pop_back();
}

void GpxMarkupScanner::skipPast(const char* closing) {
    // The last characters read, as many as the closing has (at most 3).
    const std::size_t n = std::strlen(closing);
    char last[3] = {0, 0, 0};
    std::size_t seen = 0;
    for (int c = get(); c != EOF; c = get()) {
        // The window slides by one character, so overlapping ends are found: "--->" gives "---",
        // then "-->".
        std::memmove(last, last + 1, n - 1);
        last[n - 1] = static_cast<char>(c);
        if (++seen >= n && std::memcmp(last, closing, n) == 0) return;
    }
}

void GpxMarkupScanner::skipDeclaration(int c) {
    // "<!DOCTYPE ... [ <!ENTITY ...> ]>": the ">" of its inner declarations
    // does not end it.
    int depth = 0;
    // In "<!DOCTYPE gpx [<!ENTITY a "b">]>" the "[" raises depth to 1, the inner ">" is passed,
    // "]" lowers it to 0, and the last ">" ends the declaration.
    for (; c != EOF; c = get()) {
        if (c == '[') ++depth;
        if (c == ']' && depth > 0) --depth;
        if (c == '>' && depth == 0) return;
    }
}
