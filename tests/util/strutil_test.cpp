/*
 * Checks the string helpers mostly through tables of inputs and expected results, run in a loop
 * that names the failing case. The copying and cutting tests centre on exact size limits, with
 * filler bytes showing where writing stopped. The UTF-8 tests share one notion of a well-formed
 * sequence across cutting, validating, decoding and encoding, down to the byte lengths. The date
 * test changes the process's time zone and has to put it back before it ends.
 */
#include "share/util/strutil.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns the malloc'ed text that the append functions build. They receive the address of the
// pointer, so the holder frees whatever block it points to last, also when an ASSERT leaves the
// test early.
struct HeapText {
    char *text = nullptr;
    ~HeapText() { std::free(text); }
};

TEST(AppendStr, GrowsFromNullAndTreatsNullTextAsEmpty)
{
    HeapText holder;
    // Appending null to a null pointer still yields an allocated empty string, so the holder can
    // be read as text afterwards.
    ASSERT_NE(appendStr(&holder.text, nullptr), nullptr);
    EXPECT_STREQ(holder.text, "");
    appendStr(&holder.text, "ab");
    char *result = appendStr(&holder.text, "cd");
    EXPECT_EQ(result, holder.text);
    EXPECT_STREQ(holder.text, "abcd");
}

TEST(AppendStr, FormattedPieceIsCutAt999Characters)
{
    HeapText holder;
    const std::string longText(1500, 'x');
    appendStrFmt(&holder.text, "%s", longText.c_str());
    // The 1500 characters are cut to 999. The limit applies to each formatted piece, not to the
    // whole text: the next call adds five more characters after them.
    EXPECT_EQ(std::strlen(holder.text), 999u);
    appendStrFmt(&holder.text, "%d-%s", 7, "end");
    EXPECT_STREQ(holder.text + 999, "7-end");
}

// The attribute sits on a separate declaration because GCC does not accept it in this position on
// a definition. It makes the compiler check the arguments from the third on against the format in
// the second.
std::string cutFormat(size_t limit, const char *format, ...) __attribute__((format(printf, 2, 3)));
std::string cutFormat(size_t limit, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is kept in a local because va_end has to run before the function returns.
    std::string text = vformatCut(limit, format, args);
    va_end(args);
    return text;
}

TEST(VformatCut, CutsLikeAFixedBufferAndTreatsNullFormatAsEmpty)
{
    EXPECT_EQ(cutFormat(10, "%d-%s", 42, "ok"), "42-ok");
    // The limit counts the terminator, as a buffer size does: 6 leaves room for five characters,
    // so "abcde" on the next line fits exactly, and a limit of 1 leaves none.
    EXPECT_EQ(cutFormat(6, "%s", "abcdefgh"), "abcde");
    EXPECT_EQ(cutFormat(6, "%s", "abcde"), "abcde");
    EXPECT_EQ(cutFormat(1, "%s", "abc"), "");
    EXPECT_EQ(cutFormat(10, nullptr), "");
}

TEST(Strcpymax, CopiesBoundedAndTerminated)
{
    struct Case {
        const char *src;
        size_t size;
        const char *expected;
    } cases[] = {
        {"abc", 10, "abc"},
        {"abcdefgh", 5, "abcd"},  // as long as or longer than the buffer: size - 1 characters
        {"abcd", 5, "abcd"},
        {"abcde", 5, "abcd"},
        {"", 3, ""},
        {"x", 1, ""},
    };
    for (const Case &c : cases) {
        char buffer[16];
        // The filler makes the byte at index c.size a guard that must still be '#' after the copy.
        // Sizes in the table therefore have to stay below 16.
        std::memset(buffer, '#', sizeof buffer);
        strcpymax(buffer, c.src, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.src << " size " << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer for " << c.src;
    }
}

TEST(Strcpymax, SizeZeroWritesNothing)
{
    char buffer[4] = {'#', '#', '#', '#'};
    strcpymax(buffer, "abc", 0);
    EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST(StrcpymaxUtf8, NeverEndsInsideACharacter)
{
    // The size includes the terminator, so size 5 leaves four bytes: "caf" and the first byte of
    // the e-acute, which is dropped. In the run of A9 bytes there is no lead byte to go back to,
    // so three bytes are kept.
    struct Case {
        const char *src;
        size_t size;
        const char *expected;
    } cases[] = {
        {"caf\xC3\xA9", 5, "caf"},             // the two-byte e-acute would not fit whole
        {"caf\xC3\xA9", 6, "caf\xC3\xA9"},
        {"\xF0\x9F\x93\xB7x", 4, ""},         // a four-byte character needs four bytes
        {"ab\xE2\x82\xAC", 5, "ab"},
        {"ab\xE2\x82\xAC", 6, "ab\xE2\x82\xAC"},
        {"\xA9\xA9\xA9\xA9\xA9\xA9", 4, "\xA9\xA9\xA9"},  // not UTF-8: cut where it falls
        {"plain text", 6, "plain"},
    };
    for (const Case &c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        strcpymaxUtf8(buffer, c.src, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.src << " size " << c.size;
        EXPECT_EQ(buffer[c.size], '#');
    }
    char untouched[2] = {'#', '#'};
    strcpymaxUtf8(untouched, "abc", 0);
    EXPECT_EQ(untouched[0], '#');
}

TEST(CutUtf8, LeavesOutTheCharacterTheCutFallsInto)
{
    const std::string euro = "ab\xE2\x82\xAC";  // "ab" and a three-byte character
    // The limit here is a count of text bytes with no terminator included. One beyond the end
    // gives the text's own length.
    EXPECT_EQ(utf8CutLength(euro, 10), 5u);
    EXPECT_EQ(utf8CutLength(euro, 5), 5u);
    // Four bytes would end after the second byte of the three-byte character, so the cut goes back
    // to its start at 2.
    EXPECT_EQ(utf8CutLength(euro, 4), 2u);
    EXPECT_EQ(utf8CutLength(euro, 3), 2u);
    EXPECT_EQ(utf8CutLength(euro, 2), 2u);
    EXPECT_EQ(utf8CutLength("abc", 0), 0u);
    std::string text = euro + "z";
    cutUtf8(text, 4);
    EXPECT_EQ(text, "ab");
    text = euro + "z";
    cutUtf8(text, 5);
    EXPECT_EQ(text, euro);
}

TEST(StrncmpAnySlash, SlashesCompareEqual)
{
    // The count may exceed both texts, in which case the comparison ends with them: "/x/y" and
    // "/x/yz" differ at the fifth character even with a count of 10. A count of 0 makes any two
    // texts equal.
    struct Case {
        const char *a;
        const char *b;
        size_t n;
        bool equal;
    } cases[] = {
        {"C:\\a\\b", "C:/a/b/c", 6, true},
        {"/a", "/b", 2, false},
        {"/a", "/b", 0, true},
        {"/x/y", "\\x\\y", 10, true},
        {"/x/y", "/x/yz", 10, false},
        {"ab", "ab", 10, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(strncmpAnySlash(c.a, c.b, c.n) == 0, c.equal) << c.a << " vs " << c.b << " over " << c.n;
    }
    // The sign matters too, not just equality: the result orders texts as strncmp does.
    EXPECT_LT(strncmpAnySlash("/a", "/b", 2), 0);
}

TEST(LastComponent, AfterEitherSeparator)
{
    struct Case {
        const char *path;
        const char *expected;
    } cases[] = {
        {"dir\\sub/file.jpg", "file.jpg"},
        {"file.jpg", "file.jpg"},
        {"", ""},
        {"/a/b/", ""},
        {"a\\b", "b"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(lastComponent(c.path), c.expected) << c.path;
    }
}

TEST(InPlaceChanges, UpperCaseAndCharacterReplace)
{
    // An array, not a pointer to a literal, because both functions write into the text.
    char text[] = "a\\b\\Nef.crw";
    str_replace(text, '\\', '/');
    EXPECT_STREQ(text, "a/b/Nef.crw");
    str_toupper(text);
    EXPECT_STREQ(text, "A/B/NEF.CRW");
}

// Reads every line of `bytes` through fgets_universal with a buffer of `size`.
std::vector<std::string> readLines(const std::string &bytes, int size)
{
    std::vector<std::string> lines;
    // The cast only satisfies fmemopen's signature; a stream opened with "r" does not write to the
    // bytes.
    FILE *stream = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
    if (stream == nullptr) {
        ADD_FAILURE() << "fmemopen failed";
        return lines;
    }
    std::vector<char> buffer(static_cast<size_t>(size));
    while (fgets_universal(buffer.data(), size, stream) != nullptr) {
        lines.emplace_back(buffer.data());
    }
    std::fclose(stream);
    return lines;
}

TEST(FgetsUniversal, AcceptsEveryLineEnd)
{
    // The size includes the terminator, so 4 yields pieces of three characters and the line end
    // arrives alone. In "\r\r\n\n" the first CR ends a line by itself, CR LF ends the second, and
    // the last LF the third.
    struct Case {
        std::string bytes;
        int size;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\rc\n", 80, {"a\n", "b\n", "c\n"}},
        {"last line without end", 80, {"last line without end"}},
        {"x\r", 80, {"x\n"}},
        {"\r\r\n\n", 80, {"\n", "\n", "\n"}},
        {"abcdef\n", 4, {"abc", "def", "\n"}},  // a long line comes in pieces
        {"", 80, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(readLines(c.bytes, c.size), c.lines) << "input of " << c.bytes.size() << " bytes";
    }
}

TEST(DateTime, FormatsLocalTimeIntoOneSharedBuffer)
{
    const char *oldTz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the text getenv returned. Later the old pointer
    // is only tested for null, to tell an unset variable from an empty one.
    const std::string saved = oldTz != nullptr ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const char *first = date_time(0, "%Y%m%d_%H%M%S");
    EXPECT_STREQ(first, "19700101_000000");
    // One day plus 3661 seconds is 01:01:01 on the second of January. The earlier result had to be
    // checked before this call, which overwrites the same buffer.
    const char *second = date_time(86400 + 3661, "%Y%m%d_%H%M%S");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "19700102_010101");
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Berlin was one hour ahead of UTC at the epoch, so a changed zone takes effect on the next
    // call after tzset.
    EXPECT_STREQ(date_time(0, "%Y%m%d_%H%M%S"), "19700101_010000");
    if (oldTz != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(Utf8OrLatin1, KeepsValidTextAndDecodesStrayBytesAsLatin1)
{
    // A byte outside a well-formed sequence becomes the code point of the same number: E9 turns
    // into U+00E9, written C3 A9. In a rejected sequence each byte is converted separately, so the
    // cut E2 82 gives two characters.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},             // valid UTF-8 stays
        {"caf\xE9 ok", "caf\xC3\xA9 ok"},           // Latin-1 e-acute
        {"\xC3\xA9\xFF", "\xC3\xA9\xC3\xBF"},       // valid then stray byte
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},           // overlong slash is not UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // surrogate is not UTF-8
        {"\xE2\x82", "\xC3\xA2\xC2\x82"},           // cut sequence
        {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},   // four-byte sequence stays
    };
    for (const Case &c : cases) {
        EXPECT_EQ(utf8OrLatin1(c.in), c.out) << c.in;
        // Whatever the input, the result must be valid UTF-8. Both temporaries live until the full
        // expression ends, so the data pointer stays good during the call.
        EXPECT_TRUE(isValidUtf8(utf8OrLatin1(c.in).data(), utf8OrLatin1(c.in).size()));
    }
    EXPECT_FALSE(isValidUtf8("\xE9", 1));
}

TEST(Utf8Decode, GivesTheCodePointOfEachWellFormedSequenceOnly)
{
    // The payload bits are joined from the lead byte down: E2 82 AC carries 2, 02 and 2C, which
    // make 0x20AC.
    struct Case {
        std::string text;
        size_t length;  // 0: not a well-formed sequence
        uint32_t codePoint;
    } cases[] = {
        {"A", 1, 0x41},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x93\xB7", 4, 0x1F4F7},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC0\xAF", 0, 0},          // overlong
        {"\xE0\x80\xAF", 0, 0},      // overlong
        {"\xED\xA0\x80", 0, 0},      // surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
        {"\xE2\x82", 0, 0},          // cut short
        {"\xA9", 0, 0},              // continuation byte first
    };
    for (const Case &c : cases) {
        uint32_t codePoint = 0;
        EXPECT_EQ(utf8Decode(c.text, 0, codePoint), c.length) << c.text;
        // After a length of 0 the code point is left unchecked, so callers should go by the
        // length.
        if (c.length != 0) {
            EXPECT_EQ(codePoint, c.codePoint) << c.text;
        }
    }
    uint32_t unused = 0;
    // A position at the end of the text also gives 0 instead of reading past it.
    EXPECT_EQ(utf8Decode("ab", 2, unused), 0u);
}

TEST(AppendUtf8, WritesTheSequenceUtf8DecodeReadsBackAtEachLengthBoundary)
{
    // The pairs straddle the points where a sequence grows by a byte: 0x7F to 0x80, 0x7FF to
    // 0x800, and past 0xFFFF at 0x10000. 0x10FFFF is the highest code point.
    const struct {
        uint32_t codePoint;
        size_t length;
    } cases[] = {{0x41, 1}, {0x7F, 1}, {0x80, 2}, {0xE9, 2}, {0x7FF, 2}, {0x800, 3},
                 {0x20AC, 3}, {0xFFFD, 3}, {0x10000, 4}, {0x1F4F7, 4}, {0x10FFFF, 4}};
    for (const auto &c : cases) {
        // The leading "x" shows that existing text is kept, and makes the new sequence start at
        // offset 1, where it is decoded.
        std::string out = "x";
        appendUtf8(out, c.codePoint);
        ASSERT_EQ(out.size(), 1 + c.length) << std::hex << c.codePoint;
        uint32_t decoded = 0;
        EXPECT_EQ(utf8Decode(out, 1, decoded), c.length) << std::hex << c.codePoint;
        EXPECT_EQ(decoded, c.codePoint);
    }
}

}  // namespace
