// The markup of a GPX file read piece by piece, wherever its line breaks
// fall: writers put a whole document on one line, a point on one line, or an
// element over several lines, and all of them say the same thing.
//
// The scanner knows only what the track reader needs: start tags (name and
// attribute text), end tags, and the text between two pieces of markup.
// Comments, processing instructions, CDATA sections and declarations are
// passed over as a whole, so nothing inside them reads as an element. What
// it keeps of each piece is bounded, and a piece cut at its bound says so:
// a cut value is never taken for a whole one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class GpxMarkupScanner {
public:
    // Element names beyond this length match no element the reader knows.
    static constexpr std::size_t kNameKept = 49;
    // A start tag's attribute text (a point's position) beyond this is cut.
    static constexpr std::size_t kAttributesKept = 499;
    // Text between markup beyond this, blanks around it not counted, is cut.
    static constexpr std::size_t kTextKept = 256;

    enum class Kind {
        StartTag,  // "<name attributes>" or "<name attributes/>"
        EndTag,    // "</name>"
        Text,      // the characters up to the next "<"
        End,       // the end of the file
    };

    struct Piece {
        Kind kind = Kind::End;
        std::string name;        // tags: the element's name, empty when longer than kNameKept
        std::string attributes;  // start tags: the text after the name, up to ">" or "/>"
        bool selfClosing = false;
        // Start tags: the tag never reached its ">" (a "<" or the end of
        // the file came first) or its attributes were longer than kept.
        bool damaged = false;
        std::string text;  // text: without the blanks around it
        bool textCut = false;
    };

    // Reads from `file`, which stays the caller's.
    explicit GpxMarkupScanner(FILE* file) : file_(file) {}
    GpxMarkupScanner(const GpxMarkupScanner&) = delete;
    GpxMarkupScanner& operator=(const GpxMarkupScanner&) = delete;

    // The next piece; Kind::End at the end of the file, and from then on.
    const Piece& next();

private:
    int get();
    void unget(int c) { pending_ = c; }
    void readText(int first);
    void readStartTag();
    void readEndTag();
    // The name at the reader, or empty when longer than kNameKept; returns
    // the character that ended it.
    int readName(std::string* name);
    // Passes over a comment, a CDATA section or a processing instruction
    // up to and with its closing text (at most 3 characters).
    void skipPast(const char* closing);
    // Passes over a declaration from its character `c` on.
    void skipDeclaration(int c);

    FILE* file_;
    int pending_ = -1;  // a character read one too far, or -1
    Piece piece_;
};
