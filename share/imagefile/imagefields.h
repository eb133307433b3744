// The fields a reader collects from an image (named Exif entries with their
// value text and the raw facts needed to write the entry again), and the
// listing output through which a reader shows a file's structure.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

// printf-style receiver of the structure listing, piece by piece.
using TV_DisplayFn = void (*)(const char* format, ...);
// Receiver of interpreted values (name, value text).
using TV_KeyValFn = void (*)(const char* name, const char* value);

// One collected entry.
struct TV_Field {
    int tag = 0;        // the entry's tag (the maker note's tag for its derived fields)
    int type = 0;       // TIFF type 1-12
    int val = 0;        // single value, -1 for several values in the entry, else the value's offset
    int size = 0;       // total value size in bytes
    int loc = 0;        // 1 first directory, 2 Exif directory, 0 elsewhere
    const char* name = nullptr;  // constant collectable name, or none
    std::string value;  // display text of the values
};

class TV_FieldList {
public:
    bool add(const char* name, const char* value, int tag, int type, int val, int size, int loc);
    void start() { cursor_ = 0; }
    // False after the last field; otherwise fills every output (pointers stay
    // valid until the list is deleted) and moves on.
    bool next(const char** name, const char** value, int* tag, int* type, int* val, int* size, int* loc);
    bool empty() const { return fields_.empty(); }
    const std::deque<TV_Field>& fields() const { return fields_; }
    // The value of the first field of that name, or none.
    const char* find(const char* name) const;
    // Memory the fields hold: each record and its value text.
    uint64_t bytes() const { return bytes_; }

private:
    std::deque<TV_Field> fields_;  // a deque keeps each field in place as more are added
    uint64_t bytes_ = 0;
    size_t cursor_ = 0;
};

// Where one reader's listing goes: the caller's display function, and an
// optional per-reader sink.
//
// A file's listing is bounded by the file: its counts and offsets can name
// one small value many thousand times, and each naming is a line. Once the
// text handed out would pass the bound, the listing ends with one line that
// says it was cut and why; nothing is handed out after it, so a receiver
// that keeps the text keeps no more than the bound.
class TV_Listing {
public:
    TV_DisplayFn display = nullptr;
    std::function<void(std::string_view)> sink;

    // Starts the listing of another file: nothing shown yet, not cut, no bound.
    void restart();
    // Bounds this file's listing to `limit` bytes, the cut line included.
    // `fileSize` is named in the cut line.
    void bound(uint64_t limit, int64_t fileSize);

    // True when anyone receives the listing and it is not cut; texts made
    // only for it are skipped otherwise.
    bool active() const { return (display != nullptr || static_cast<bool>(sink)) && !cut_; }
    bool cut() const { return cut_; }
    // Bytes handed out for this file so far, the cut line included.
    uint64_t shown() const { return shown_; }
    void show(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vshow(const char* format, va_list args);

private:
    void handOut(const char* piece, size_t length);

    uint64_t limit_ = UINT64_MAX;
    uint64_t shown_ = 0;
    bool cut_ = false;
    std::string cutLine_;
};

// Removes trailing white space.
std::string tv_trimRight(std::string text);
