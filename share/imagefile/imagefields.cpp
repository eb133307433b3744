/*
 * Holds the collected fields in the order they were added, and passes the text listing on to a
 * sink and a display function. A listing is restarted, then bounded once the limit is known; when
 * a piece no longer fits, a closing line is handed out in its place.
 */
#include "share/imagefile/imagefields.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

bool TV_FieldList::add(const char* name, const char* value, int tag, int type, int val, int size, int loc) {
    TV_Field field;
    // The name is kept as a pointer, so its text must outlive the list; the value is copied, with
    // null stored as "".
    field.name = name;
    field.value = value != nullptr ? value : "";
    field.tag = tag;
    field.type = type;
    field.val = val;
    field.size = size;
    field.loc = loc;
    // Counts the record plus its value text, so many small fields add up too.
    bytes_ += sizeof(TV_Field) + field.value.size();
    fields_.push_back(std::move(field));
    return true;
}

// Each call moves the cursor on by one. Output pointers may be null, and the value text belongs to
// the list.
bool TV_FieldList::next(const char** name, const char** value, int* tag, int* type, int* val, int* size,
                        int* loc) {
    if (cursor_ >= fields_.size()) return false;
    const TV_Field& f = fields_[cursor_++];
    if (name) *name = f.name;
    if (value) *value = f.value.c_str();
    if (tag) *tag = f.tag;
    if (type) *type = f.type;
    if (val) *val = f.val;
    if (size) *size = f.size;
    if (loc) *loc = f.loc;
    return true;
}

const char* TV_FieldList::find(const char* name) const {
    if (name == nullptr) return nullptr;
    // A linear search, case-sensitive; of several fields with one name the first added is
    // returned.
    for (const TV_Field& f : fields_) {
        if (f.name != nullptr && std::strcmp(f.name, name) == 0) return f.value.c_str();
    }
    return nullptr;
}

void TV_Listing::restart() {
    limit_ = UINT64_MAX;
    shown_ = 0;
    cut_ = false;
    cutLine_.clear();
}

void TV_Listing::bound(uint64_t limit, int64_t fileSize) {
    char line[200];
    const int n = std::snprintf(line, sizeof line,
                                "\n[Listing cut here: its text reached the limit of %" PRIu64
                                " bytes for this file of %" PRId64 " bytes; the rest is not listed.]\n",
                                limit, fileSize);
    // snprintf returns the length the full text would have, so it is capped at the 199 characters
    // the buffer can hold.
    cutLine_.assign(line, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof line - 1) : 0);
    limit_ = limit;
}

void TV_Listing::handOut(const char* piece, size_t length) {
    shown_ += length;
    if (sink) sink(std::string_view(piece, length));
    // The piece goes through "%s" so that percent signs in file text are not taken as a format.
    if (display != nullptr) display("%s", piece);
}

void TV_Listing::show(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vshow(format, args);
    va_end(args);
}

void TV_Listing::vshow(const char* format, va_list args) {
    if (!active()) return;
    va_list again;
    // The first vsnprintf uses up args; the copy serves the second pass for long pieces.
    va_copy(again, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // Room is kept for the cut line, so the listing with it stays within the
    // bound; a piece that does not fit is not handed out in part.
    const uint64_t reserved = shown_ + cutLine_.size();
    // With a limit of 1000, 800 bytes shown and a cut line of 120, room is 80: a piece of 80 bytes
    // is shown, one of 81 brings the cut line. The test avoids an unsigned wrap when nothing is
    // left.
    const uint64_t room = limit_ > reserved ? limit_ - reserved : 0;
    if (static_cast<uint64_t>(n) > room) {
        va_end(again);
        cut_ = true;
        handOut(cutLine_.c_str(), cutLine_.size());
        return;
    }
    std::string large;
    const char* piece = small;
    // 511 characters still fit beside the terminator; from 512 on the text in small is truncated
    // and is formatted again.
    if (static_cast<size_t>(n) >= sizeof small) {
        // Long pieces (an XMP packet) are shown whole.
        large.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        // Drops the extra byte that was needed for the terminator.
        large.resize(static_cast<size_t>(n));
        piece = large.c_str();
    }
    va_end(again);
    handOut(piece, static_cast<size_t>(n));
}

// Leading blanks stay, and a text of nothing but whitespace becomes empty.
std::string tv_trimRight(std::string text) {
    while (!text.empty()) {
        char c = text.back();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') break;
        text.pop_back();
    }
    return text;
}
