// TV_TIFF: the reader of one image file at a time. It opens the file (disk
// or camera), recognises its format, reads its TIFF structure and hands back
// the summary fields, the collected fields, the directory tree for previews
// and, through the display function, a listing of the whole structure.
//
// Every piece of state belongs to the reader object, so readers on different
// threads never share anything; one reader serves one thread at a time.
// No call throws: running out of memory is reported as "Out of memory".
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "share/imagefile/TV_Header.h"
#include "share/imagefile/TV_IFD.h"
#include "share/imagefile/imagefields.h"
#include "share/imagefile/xfile.h"

class TV_TIFF {
public:
    // With a buffer the reader reads that memory; otherwise the stream (which
    // stays the caller's), or, with neither, the path given to open().
    explicit TV_TIFF(FILE* stream = nullptr, TV_DisplayFn display = nullptr, bool wantLargest = false,
                     const unsigned char* buffer = nullptr, long length = 0, TV_KeyValFn keyval = nullptr);
    ~TV_TIFF();
    TV_TIFF(const TV_TIFF&) = delete;
    TV_TIFF& operator=(const TV_TIFF&) = delete;

    bool open(const char* path, bool all, bool quick, bool collect, bool skipMakerNote, bool collectAll);
    // Closes a file the reader opened itself; header and fields stay readable.
    void close();
    // close(), then forgets the header, directories and fields.
    void cleanup();

    // "DateTimeDigitized[.SubSec][/DateTime]" of the file into out.
    bool getDateTimeString(const char* path, char* out, size_t outSize);
    // The same text as far as the walk read the file's times, also when it
    // could not walk the whole file ("" when it read none). Such a text may
    // be cut short: it can say that two files may hold one picture, never
    // that they do.
    std::string dateTimeStringReadSoFar(const char* path);

    void fieldStart();
    bool fieldNext(const char** name, const char** value, int* tag, int* type, int* val, int* size, int* loc);
    // True when name is a collectable field name, ignoring case.
    static bool isValidField(const char* name);

    // Previews and thumbnails.
    TV_IFD* thumbIFD(bool& isJPEG);
    // A heap copy of a JPEG preview (the caller frees it with free()).
    unsigned char* JPEGthumb(TV_IFD* dir, unsigned long& length);
    // Writes the JPEG stream `data` to `out` with this file's collected
    // fields as its Exif segment and the XMP sidecar at xmpPath (none: no
    // XMP). The writer's own failure text is not passed on.
    bool writeJPEG(FILE* out, const unsigned char* data, unsigned long length, const char* xmpPath);

    // Receives the listing in addition to the display function; per reader.
    void setListingSink(std::function<void(std::string_view)> sink) { listing_.sink = std::move(sink); }

    // Longest JPEG preview JPEGthumb hands out; anything longer is refused.
    static constexpr unsigned long kMaxThumbLength = 64ul << 20;

    bool ownsFile = false;
    std::unique_ptr<X_FILE> xfile;
    const char* errmsg = "OK";
    std::unique_ptr<TV_Header> header;
    TV_DisplayFn display;
    TV_KeyValFn keyval;
    bool wantLargest;
    char ext[4] = {};

private:
    // The time text of what the last open read.
    std::string dateTimeText() const;
    bool openUnguarded(const char* path, bool all, bool quick, bool collect, bool skipMakerNote, bool collectAll);
    unsigned char* thumbUnguarded(TV_IFD* dir, unsigned long& length);
    TV_Listing listing_;
    FILE* callerStream_ = nullptr;
    int64_t startPosition_ = 0;
};
