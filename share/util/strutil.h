#pragma once

// Small text, path and time helpers shared by the portable code.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

// Appends `text` (null = "") to the heap text held by `*holder` (null = a new
// empty text) and returns the new text, also stored in `*holder`. The caller
// frees the text with free(). On lack of memory returns null and `*holder`
// becomes null (the old text is freed).
char *appendStr(char **holder, const char *text);

// `format` filled from `args` and cut to at most limit - 1 bytes, as
// vsnprintf into a buffer of `limit` bytes cuts it; empty for a null format
// or a formatting error. `limit` is at least 1.
std::string vformatCut(size_t limit, const char *format, va_list args);

// Formats at most 999 characters and appends them with appendStr.
char *appendStrFmt(char **holder, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Upper-cases every byte of `text` in place (toupper per byte).
void str_toupper(char *text);

// Replaces every `from` character of `text` by `to` in place.
void str_replace(char *text, char from, char to);

// Copies `src` into `dst` (at most size - 1 bytes) and always terminates it.
// A size of 0 writes nothing.
void strcpymax(char *dst, const char *src, size_t size);

// As strcpymax, but a UTF-8 sequence that does not fit whole is left out, so
// the copy never ends in the middle of a character.
void strcpymaxUtf8(char *dst, const char *src, size_t size);

// How many bytes of `text` are left when it is cut to at most `limit` bytes
// without splitting a UTF-8 sequence: a character the cut falls into is left
// out whole.
size_t utf8CutLength(std::string_view text, size_t limit);

// Cuts `text` to utf8CutLength(text, limit) bytes.
void cutUtf8(std::string &text, size_t limit);

// strncmp in which "/" and "\" compare equal; n == 0 gives 0.
int strncmpAnySlash(const char *a, const char *b, size_t n);

// The part of `path` after its last "/" or "\" (the path itself when it has none).
const char *lastComponent(const char *path);
char *lastComponent(char *path);

// fgets that accepts LF, CR or CR LF as a line end and stores a single "\n".
// A line longer than size - 1 is returned cut, without "\n"; the rest comes
// with the next call. Null at end of stream with nothing read, or on error.
char *fgets_universal(char *buffer, int size, FILE *stream);

// Local time of `time` formatted by strftime into one shared 50-byte buffer,
// overwritten by each call; "00000000_000000" when the conversion fails.
const char *date_time(time_t time, const char *format);

// Sleeps n hundredths of a second (0..99).
void sleepHundredths(int n);

// Text for the user from bytes that should be UTF-8: valid sequences are kept,
// every byte that does not start a valid sequence is taken as Latin-1.
std::string utf8OrLatin1(const char *bytes, size_t length);
inline std::string utf8OrLatin1(const std::string &bytes) { return utf8OrLatin1(bytes.data(), bytes.size()); }

// Bytes taken by the character that begins at `at` of `text`: a well-formed
// UTF-8 sequence counts whole, any other byte is a character of its own. 0
// at or past the end.
size_t utf8CharacterLength(std::string_view text, size_t at);

// The well-formed UTF-8 sequence that begins at `at` of `text`: its length
// (1..4) with its code point in `codePoint`, or 0 when the bytes there do not
// begin one (overlongs, surrogates and values above U+10FFFF included).
size_t utf8Decode(std::string_view text, size_t at, uint32_t &codePoint);

// Appends the UTF-8 sequence of `codePoint` (at most U+10FFFF) to `out`.
void appendUtf8(std::string &out, uint32_t codePoint);

// True when `bytes` are well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool isValidUtf8(const char *bytes, size_t length);
