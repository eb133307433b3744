/*
 * Opens one image source, has a new TV_Header read it, and then answers from that header with the
 * time text and the collected fields. The source is a path, or a stream or buffer fixed at
 * construction. open() has to come first: with no header the field calls yield nothing and the
 * time text is empty. Each open drops the previous header, so what was read from the last file
 * goes with it.
 */
#include "share/imagefile/TV_TIFF.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "share/imagefile/bytereader.h"
#include "share/imagefile/tagnames.h"

TV_TIFF::TV_TIFF(FILE* stream, TV_DisplayFn displayFn, bool largest, const unsigned char* buffer, long length,
                 TV_KeyValFn keyvalFn)
    : xfile(std::make_unique<X_FILE>()), display(displayFn), keyval(keyvalFn), wantLargest(largest) {
    listing_.display = displayFn;
    if (buffer != nullptr) {
        x_fmemopen(buffer, length, xfile.get());
    } else if (stream != nullptr) {
        // Marking the stream as open here makes openUnguarded skip x_fopen; the path then serves
        // only as a line in the listing and ext stays "jpg".
        xfile->kind = X_KIND_DISK;
        xfile->stream = stream;
        callerStream_ = stream;
    }
    startPosition_ = x_ftell(xfile.get());
}

TV_TIFF::~TV_TIFF() {
    cleanup();
    // A stream handed in by the caller stays open: it is theirs.
    if (xfile && callerStream_ != nullptr && xfile->stream == callerStream_) xfile->stream = nullptr;
}

void TV_TIFF::close() {
    // ownsFile is set only after x_fopen succeeded, so a handed-in stream or buffer passes through
    // here untouched.
    if (ownsFile && xfile) x_fclose(xfile.get());
    ownsFile = false;
}

void TV_TIFF::cleanup() {
    close();
    header.reset();
}

bool TV_TIFF::open(const char* path, bool all, bool quick, bool collect, bool skipMakerNote, bool collectAll) {
    try {
        return openUnguarded(path, all, quick, collect, skipMakerNote, collectAll);
    } catch (const std::bad_alloc&) {
        errmsg = "Out of memory";
    } catch (const std::length_error&) {
        errmsg = "Out of memory";
    }
    return false;
}

bool TV_TIFF::openUnguarded(const char* path, bool all, bool quick, bool collect, bool skipMakerNote,
                            bool collectAll) {
    // The listing restarts before the path is shown, so that line counts toward the limit set
    // further down.
    listing_.restart();
    listing_.show("%s\n", path != nullptr ? path : "");
    cleanup();
    // The default extension, kept when the path has no dot or no file is opened from it.
    std::memcpy(ext, "jpg", 4);
    if (!xfile) xfile = std::make_unique<X_FILE>();
    if (path != nullptr && !xfile->isOpen()) {
        if (!x_fopen(path, xfile.get())) {
            x_fclose(xfile.get());
            errmsg = "Can't open file";
            return false;
        }
        ownsFile = true;
        if (const char* dot = std::strrchr(path, '.')) {
            size_t n = 0;
            // At most three characters are copied, leaving the fourth byte of ext for the
            // terminator: "a.TIFF" gives "TIF", lowered below to "tif" for the comparisons in
            // thumbIFD.
            while (n < 3 && dot[1 + n] != 0) {
                ext[n] = dot[1 + n];
                ++n;
            }
            ext[n] = 0;
        }
    }
    if (!ownsFile && xfile->isOpen()) {
        // A handed-in stream or buffer is read from where it stood when the
        // reader was made, each time it is opened.
        x_fseek(xfile.get(), startPosition_, SEEK_SET);
    }
    for (char* c = ext; *c != 0; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    header = std::make_unique<TV_Header>(xfile.get(), errmsg, listing_, keyval);
    // The listing may be as long as what the reader may keep of the file.
    listing_.bound(header->keptBudget(), header->fileSize);
    header->collectAll = collectAll;
    return header->read(all, quick, collect, skipMakerNote);
}

std::string TV_TIFF::dateTimeText() const {
    if (!header) return std::string();
    std::string text = header->DateTimeDigitized;
    if (header->SubSecTimeDigitized[0] != 0) {
        text += '.';
        text += header->SubSecTimeDigitized;
    }
    // DateTime is added only when it differs from the digitized time. With digitized D,
    // sub-seconds 12 and another time T the text is "D.12/T"; with equal times it is "D.12".
    if (header->DateTime[0] != 0 && std::strcmp(header->DateTime, header->DateTimeDigitized) != 0) {
        text += '/';
        text += header->DateTime;
    }
    return text;
}

bool TV_TIFF::getDateTimeString(const char* path, char* out, size_t outSize) {
    if (out != nullptr && outSize > 0) out[0] = 0;
    if (!open(path, true, true, false, false, false)) return false;
    const std::string text = dateTimeText();
    if (out != nullptr && outSize > 0) {
        // One byte is kept for the terminator: an outSize of 10 takes at most 9 characters, and a
        // shortened text still counts as success.
        const size_t n = text.size() < outSize - 1 ? text.size() : outSize - 1;
        std::memcpy(out, text.data(), n);
        out[n] = 0;
    }
    return true;
}

std::string TV_TIFF::dateTimeStringReadSoFar(const char* path) {
    // The walk keeps what it read before it stopped; the times come first in
    // a camera's file (IFD0, then its Exif directory).
    open(path, true, true, false, false, false);
    return dateTimeText();
}

void TV_TIFF::fieldStart() {
    if (header) header->fields->start();
}

bool TV_TIFF::fieldNext(const char** name, const char** value, int* tag, int* type, int* val, int* size, int* loc) {
    if (!header) return false;
    return header->fields->next(name, value, tag, type, val, size, loc);
}

bool TV_TIFF::isValidField(const char* name) { return isCollectableFieldName(name); }
