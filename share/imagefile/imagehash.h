#pragma once

// The duplicate key: decides whether an image already at a destination name is
// the image being copied.
//
// The key is "%s/%lld/%s/%s": an empty name field, the file size, the local
// modification time "%Y-%m-%d %H:%M:%S" (or "[no modtime]") and the reader's
// Exif time text (or "[no exif time]"). Two frames of a burst can share size,
// second and Exif time, so equal keys alone never prove a duplicate: the
// engine asks isDuplicateOf, which also compares the bytes.

#include <cstddef>
#include <memory>
#include <string>

class TV_TIFF;
struct stat;

// The status fields of a duplicate key: the file's size and its modification
// time as the key shows them. Two files whose bytes are the same and whose
// status fields are the same have the same key, so a caller that compares the
// bytes anyway need not read either file's Exif to know it.
struct ImageKeyStatus {
    bool read = false;                  // the status was read and its time could be shown
    long long size = 0;                 // 0 when the status could not be read
    char modTime[32] = "[no modtime]";

    // Both read, with the same size and the same time text.
    bool sameAs(const ImageKeyStatus &other) const;
};

// The status fields of the file at `path` (a disk or camera path).
ImageKeyStatus imageKeyStatus(const char *path);
// The status fields of a file whose properties are `st`.
ImageKeyStatus imageKeyStatus(const struct stat &st);

class ImageHash {
public:
    ImageHash();
    ~ImageHash();
    ImageHash(const ImageHash &) = delete;
    ImageHash &operator=(const ImageHash &) = delete;

    // Writes the duplicate key of the file at `path` into `key`, cut to
    // `keyLen` - 1 characters (the key is written in every case). `withName`
    // puts the file's name in the first field; false leaves it empty. True
    // when the file's size and time could be read and the reader could open it.
    bool GetKeyAndHash(const char *path, char *key, std::size_t keyLen, bool withName);
    // The same for a file whose status fields were read already.
    bool GetKeyAndHash(const char *path, const ImageKeyStatus &status, char *key, std::size_t keyLen,
                       bool withName);

    // The Exif time text of the file at `path` as far as the reader could
    // walk it, also when it could not walk the whole file and so gives no
    // key; "" when it read no time. Enough to tell that a file without a key
    // may hold the picture of one with a key, never that it does.
    std::string captureTimeReadSoFar(const char *path);

    // True when `source` (a disk or camera path) and the existing file at
    // `existing` are the same image: both keys can be built and are equal, and
    // the two files hold the same bytes.
    bool isDuplicateOf(const char *source, const char *existing);

private:
    std::unique_ptr<TV_TIFF> reader_;
};

// True when the two sources (disk or camera paths) can both be read whole and
// hold the same bytes.
bool sameFileContent(const char *pathA, const char *pathB);
