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
class TV_Listing {
public:
    TV_DisplayFn display = nullptr;
    std::function<void(std::string_view)> sink;

    // True when anyone receives the listing; texts made only for it are
    // skipped otherwise.
    bool active() const { return display != nullptr || static_cast<bool>(sink); }
    void show(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vshow(const char* format, va_list args);
};

// Removes trailing white space.
std::string tv_trimRight(std::string text);
