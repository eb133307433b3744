/*
 * Builds, cuts, scans and converts C texts and UTF-8, and also formats times and sleeps.
 * appendStrFmt passes its arguments through vformatCut to appendStr, which manages the malloc'd
 * text behind the caller's holder. Decoding, validating and converting rest on utf8SequenceLength,
 * so they agree on what is well formed. The cutting functions look just at the continuation bit
 * pattern, so they need no valid text.
 */
#include "share/util/strutil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

char *appendStr(char **holder, const char *text)
{
    if (holder == nullptr) {
        return nullptr;
    }
    if (text == nullptr) {
        text = "";
    }
    if (*holder == nullptr) {
        *holder = static_cast<char *>(std::malloc(200));
        if (*holder == nullptr) {
            return nullptr;
        }
        (*holder)[0] = '\0';
    }
    const size_t oldLength = std::strlen(*holder);
    const size_t addLength = std::strlen(text);
    char *grown = static_cast<char *>(std::realloc(*holder, oldLength + addLength + 1));
    // A failed realloc leaves the old block allocated, so it is freed here and the holder cleared;
    // the caller has nothing left to free.
    if (grown == nullptr) {
        std::free(*holder);
        *holder = nullptr;
        return nullptr;
    }
    // One byte more than the length brings the terminating NUL along.
    std::memcpy(grown + oldLength, text, addLength + 1);
    *holder = grown;
    return grown;
}

std::string vformatCut(size_t limit, const char *format, va_list args)
{
    if (format == nullptr || limit == 0) {
        return std::string();
    }
    std::string text(limit, '\0');
    const int n = std::vsnprintf(text.data(), limit, format, args);
    if (n < 0) {
        return std::string();
    }
    // vsnprintf returns the length the whole text would have had, not what it stored. With limit
    // 1000 and a 1500-byte result, n is 1500 and 999 bytes are kept; the min also drops the NUL
    // from the string.
    text.resize(std::min(static_cast<size_t>(n), limit - 1));
    return text;
}

char *appendStrFmt(char **holder, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string piece = vformatCut(1000, format, args);
    va_end(args);
    return appendStr(holder, piece.c_str());
}

void str_toupper(char *text)
{
    if (text == nullptr) {
        return;
    }
    for (; *text != '\0'; ++text) {
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
    }
}

void str_replace(char *text, char from, char to)
{
    if (text == nullptr) {
        return;
    }
    for (; *text != '\0'; ++text) {
        if (*text == from) {
            *text = to;
        }
    }
}

void strcpymax(char *dst, const char *src, size_t size)
{
    if (dst == nullptr || size == 0) {
        return;
    }
    if (src == nullptr) {
        src = "";
    }
    // strncpy fills the rest of `dst` with NULs when `src` is short, and writes no NUL when `src`
    // has `size` bytes or more; the next line covers that case.
    std::strncpy(dst, src, size);
    dst[size - 1] = '\0';
}

void strcpymaxUtf8(char *dst, const char *src, size_t size)
{
    if (dst == nullptr || size == 0) {
        return;
    }
    if (src == nullptr) {
        src = "";
    }
    // Stops at size - 1, so src[length] is either the NUL or the first byte left out, and may be
    // read in both cases.
    size_t length = strnlen(src, size - 1);
    const auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    if (isContinuation(src[length])) {
        // The cut falls inside a character: leave the whole character out. A
        // character has at most three continuation bytes; a longer run is not
        // UTF-8 and is cut where it is.
        size_t start = length;
        // For "a" and the bytes C3 A9 with size 3, length is 2 and src[2] is A9. One step back
        // reaches the lead byte C3 at 1, so just "a" is copied.
        while (start > 0 && length - start < 3 && isContinuation(src[start])) {
            --start;
        }
        if (!isContinuation(src[start])) {
            length = start;
        }
    }
    std::memcpy(dst, src, length);
    dst[length] = '\0';
}

size_t utf8CutLength(std::string_view text, size_t limit)
{
    if (text.size() <= limit) {
        return text.size();
    }
    size_t n = limit;
    // text[n] is the first byte cut off; while it continues a character, the cut moves left.
    // Unlike strcpymaxUtf8 this has no limit of three steps, so a text of nothing but continuation
    // bytes is cut to 0.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    return n;
}

void cutUtf8(std::string &text, size_t limit)
{
    text.resize(utf8CutLength(text, limit));
}

// Takes an unsigned byte, so bytes from 0x80 up compare as positive numbers, as in strncmp.
static int slashFolded(unsigned char c) { return c == '\\' ? '/' : c; }

int strncmpAnySlash(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int ca = slashFolded(static_cast<unsigned char>(a[i]));
        const int cb = slashFolded(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca - cb;
        }
        // Both bytes are equal here, so one NUL means that both texts end; reading on would pass
        // their ends.
        if (ca == '\0') {
            return 0;
        }
    }
    return 0;
}

const char *lastComponent(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    const char *after = path;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            // A separator at the very end leaves `after` on the NUL, so "a/b/" gives an empty
            // text, not "b".
            after = p + 1;
        }
    }
    return after;
}

char *lastComponent(char *path) { return const_cast<char *>(lastComponent(static_cast<const char *>(path))); }

char *fgets_universal(char *buffer, int size, FILE *stream)
{
    if (buffer == nullptr || size <= 0 || stream == nullptr) {
        return nullptr;
    }
    int stored = 0;
    // Keeps one byte for the NUL. With size 4, "abc" and its line end come as "abc" and then "\n"
    // from the next call.
    while (stored < size - 1) {
        const int c = std::getc(stream);
        if (c == EOF) {
            // An error discards what was stored so far, while a plain end of file still hands out
            // a last line without a line end.
            if (std::ferror(stream) || stored == 0) {
                return nullptr;
            }
            break;
        }
        if (c == '\r') {
            // A CR may be half of a CR LF, so one character is read ahead; if it belongs to the
            // next line it goes back to the stream.
            const int next = std::getc(stream);
            if (next != '\n' && next != EOF) {
                std::ungetc(next, stream);
            }
            buffer[stored++] = '\n';
            break;
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    buffer[stored] = '\0';
    return buffer;
}

const char *date_time(time_t time, const char *format)
{
    static char buffer[50];
    struct tm local {};
    if (localtime_r(&time, &local) == nullptr) {
        return "00000000_000000";
    }
    // strftime returns 0 when the text does not fit and leaves the buffer's contents undefined, so
    // it is made empty.
    if (std::strftime(buffer, sizeof buffer, format, &local) == 0) {
        buffer[0] = '\0';
    }
    return buffer;
}

void sleepHundredths(int n)
{
    if (n < 0) {
        n = 0;
    }
    if (n > 99) {
        n = 99;
    }
    // The clamp to 99 keeps the nanoseconds at 990000000 or less, below the full second that
    // nanosleep refuses.
    struct timespec wait {0, static_cast<long>(n) * 10000000L};
    // An interrupted nanosleep writes the time left into `wait`, so the retry sleeps just the
    // remainder.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// Length of the well-formed UTF-8 sequence at `p` (1..4), or 0 when the byte
// there does not begin one.
static size_t utf8SequenceLength(const unsigned char *p, size_t left)
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        return 1;
    }
    size_t length;
    // These bounds apply to the second byte alone; some lead bytes narrow them below, and later
    // bytes are held to 80..BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could begin only overlong forms, and 80..BF are continuation bytes, so they fall
    // through to 0.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (c == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) {
            low = 0x90;
        } else if (c == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        return 0;
    }
    // Must come before p[1] is read, since a sequence may be cut off by the end of the text.
    if (left < length) {
        return 0;
    }
    if (p[1] < low || p[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool isValidUtf8(const char *bytes, size_t length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    size_t i = 0;
    while (i < length) {
        // A sequence is never longer than the bytes left, so `i` ends exactly at `length`; an
        // empty text is valid.
        const size_t n = utf8SequenceLength(p + i, length - i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

size_t utf8Decode(std::string_view text, size_t at, uint32_t &codePoint)
{
    if (at >= text.size()) {
        return 0;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(text.data()) + at;
    const size_t n = utf8SequenceLength(p, text.size() - at);
    if (n == 0) {
        return 0;
    }
    // Indexed by sequence length, giving the payload bits of the lead byte. E2 82 AC has length 3:
    // 2, then 0x82, then 0x20AC.
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    codePoint = p[0] & kLeadBits[n];
    for (size_t k = 1; k < n; ++k) {
        codePoint = (codePoint << 6) | (p[k] & 0x3F);
    }
    return n;
}

void appendUtf8(std::string &out, uint32_t codePoint)
{
    // The ranges pick the shortest form: 0xE9 takes two bytes, C3 from its upper bits and A9 from
    // its low six.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

size_t utf8CharacterLength(std::string_view text, size_t at)
{
    if (at >= text.size()) {
        return 0;
    }
    const size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char *>(text.data()) + at, text.size() - at);
    // Returning 1 for a malformed byte lets a caller that steps by this length move on.
    return n > 0 ? n : 1;
}

std::string utf8OrLatin1(const char *bytes, size_t length)
{
    std::string out;
    if (bytes == nullptr) {
        return out;
    }
    out.reserve(length);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    size_t i = 0;
    while (i < length) {
        const size_t n = utf8SequenceLength(p + i, length - i);
        if (n > 0) {
            out.append(bytes + i, n);
            i += n;
        } else {
            // A Latin-1 byte 0x80..0xFF is the code point of the same value.
            out.push_back(static_cast<char>(0xC0 | (p[i] >> 6)));
            // Byte E9 becomes C3 A9, so the output can grow past the reserved length.
            out.push_back(static_cast<char>(0x80 | (p[i] & 0x3F)));
            ++i;
        }
    }
    return out;
}
