/*
 * Builds a text key for an image from its file status and its Exif time, and settles equal keys by
 * comparing the two files byte by byte. The status half comes from a stat and can be handed in
 * ready-made; the Exif half comes from a reader that an ImageHash creates on first use, keeps, and
 * closes after a file. Calls on one object share that reader, so they must not overlap. The byte
 * comparison uses no state of the object and runs only after both keys were built and match.
 */
#include "share/imagefile/imagehash.h"

#include "share/imagefile/TV_TIFF.h"
#include "share/imagefile/compare_blocks.h"
#include "share/imagefile/xfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

constexpr std::size_t kKeySize = 300;
constexpr std::size_t kTimeTextSize = 300;

// Returns a pointer into `path`, not a copy, so it lives only as long as `path`. Both separators
// count: "a/b\c.jpg" gives "c.jpg", and a path ending in a separator gives an empty name.
const char *baseName(const char *path) {
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// Reads up to `want` bytes, going on after short reads until the end.
int64_t readFully(X_FILE *file, unsigned char *buffer, std::size_t want) {
    // The element size is 1, so each result is a byte count: a want of 10 may arrive as 6 and then
    // 4. A result below `want` means the file ended; an error gives -1 and drops the partial
    // count.
    std::size_t got = 0;
    while (got < want) {
        int64_t n = x_fread(buffer + got, 1, want - got, file);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(got);
}

} // namespace

bool ImageKeyStatus::sameAs(const ImageKeyStatus &other) const {
    // Two unread statuses hold identical defaults, so without the `read` tests they would pass as
    // equal.
    return read && other.read && size == other.size && std::strcmp(modTime, other.modTime) == 0;
}

ImageKeyStatus imageKeyStatus(const struct stat &st) {
    ImageKeyStatus status;
    status.size = static_cast<long long>(st.st_size);
    struct tm local;
    time_t when = st.st_mtime;
    status.read = localtime_r(&when, &local) != nullptr &&
                  std::strftime(status.modTime, sizeof status.modTime, "%Y-%m-%d %H:%M:%S", &local) != 0;
    // strftime leaves the buffer unspecified when it fails, so the placeholder has to be written
    // again. The size stays valid even then.
    if (!status.read)
        std::snprintf(status.modTime, sizeof status.modTime, "[no modtime]");
    return status;
}

ImageKeyStatus imageKeyStatus(const char *path) {
    struct stat st;
    if (path == nullptr || x_stat(path, &st) != 0)
        return ImageKeyStatus();
    return imageKeyStatus(st);
}

// Defined here because the header only forward-declares TV_TIFF, and unique_ptr needs the complete
// type to delete it.
ImageHash::ImageHash() = default;
ImageHash::~ImageHash() = default;

bool ImageHash::GetKeyAndHash(const char *path, char *key, std::size_t keyLen, bool withName) {
    return GetKeyAndHash(path, imageKeyStatus(path), key, keyLen, withName);
}

bool ImageHash::GetKeyAndHash(const char *path, const ImageKeyStatus &status, char *key, std::size_t keyLen,
                              bool withName) {
    if (key == nullptr || keyLen == 0)
        return false;
    key[0] = '\0';
    if (path == nullptr)
        return false;

    // A failure from here on only clears `ok`; the key is still written, with placeholders for
    // what could not be read.
    bool ok = status.read;
    char exifTime[kTimeTextSize] = "";
    try {
        if (!reader_)
            reader_ = std::make_unique<TV_TIFF>();
        if (!reader_->getDateTimeString(path, exifTime, sizeof exifTime))
            ok = false;
        reader_->close();
    } catch (const std::bad_alloc &) {
        exifTime[0] = '\0';
        ok = false;
    }
    if (exifTime[0] == '\0' || std::strcmp(exifTime, "/") == 0)
        std::snprintf(exifTime, sizeof exifTime, "[no exif time]");

    // With a name, "/a/b.jpg" of 2048 bytes and neither time gives "b.jpg/2048/[no modtime]/[no
    // exif time]"; without one the key starts at the first slash.
    std::snprintf(key, keyLen, "%s/%lld/%s/%s", withName ? baseName(path) : "", status.size, status.modTime,
                  exifTime);
    return ok;
}

std::string ImageHash::captureTimeReadSoFar(const char *path) {
    if (path == nullptr)
        return std::string();
    try {
        if (!reader_)
            reader_ = std::make_unique<TV_TIFF>();
        std::string text = reader_->dateTimeStringReadSoFar(path);
        reader_->close();
        return text == "/" ? std::string() : text;
    } catch (const std::bad_alloc &) {
        if (reader_)
            reader_->close();
        return std::string();
    }
}

bool ImageHash::isDuplicateOf(const char *source, const char *existing) {
    char sourceKey[kKeySize];
    char existingKey[kKeySize];
    // The name is left out so that a copy under another name can still match.
    if (!GetKeyAndHash(source, sourceKey, sizeof sourceKey, false))
        return false;
    if (!GetKeyAndHash(existing, existingKey, sizeof existingKey, false))
        return false;
    if (std::strcmp(sourceKey, existingKey) != 0)
        return false;
    return sameFileContent(source, existing);
}

bool sameFileContent(const char *pathA, const char *pathB) {
    if (pathA == nullptr || pathB == nullptr)
        return false;
    try {
        X_FILE a, b;
        if (!x_fopen(pathA, &a) || !x_fopen(pathB, &b))
            return false;
        // Each byte of both files is read once, front to back: the read
        // budget, which bounds walks over a file's structure, has nothing to
        // cut here and must never make two equal files look different.
        x_liftBudget(&a);
        x_liftBudget(&b);
        int64_t sizeA = x_fsize(&a), sizeB = x_fsize(&b);
        if (sizeA < 0 || sizeA != sizeB)
            return false;
        const CompareBlocks blocks =
            threadCompareBlocks(static_cast<std::size_t>(std::min<int64_t>(sizeA, kCompareBlockSize)));
        if (blocks.a == nullptr)
            return false;
        int64_t left = sizeA;
        while (left > 0) {
            // Never more than the smaller of file size and block size, which is what the buffers
            // were requested for.
            std::size_t want = static_cast<std::size_t>(std::min<int64_t>(left, kCompareBlockSize));
            if (readFully(&a, blocks.a, want) != static_cast<int64_t>(want) ||
                readFully(&b, blocks.b, want) != static_cast<int64_t>(want))
                return false;
            if (std::memcmp(blocks.a, blocks.b, want) != 0)
                return false;
            left -= static_cast<int64_t>(want);
        }
        // Both must end where their size said: a file that grew is not equal.
        unsigned char extra;
        return x_fread(&extra, 1, 1, &a) == 0 && x_fread(&extra, 1, 1, &b) == 0;
    } catch (const std::bad_alloc &) {
        return false;
    }
}
