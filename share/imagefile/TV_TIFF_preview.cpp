// Choosing and fetching the embedded previews and thumbnails of an image.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "share/imagefile/JPEGutil.h"
#include "share/imagefile/TV_TIFF.h"
#include "share/imagefile/bytereader.h"

namespace {

// Gathers the best JPEG and the best uncompressed strip image while thumbIFD walks the
// directories. It only points at directories, which the header's tree owns.
struct Candidates {
    bool largest = false;
    TV_IFD* jpeg = nullptr;
    TV_IFD* strip = nullptr;

    void test(TV_IFD* d) {
        if (d == nullptr) return;
        if (d->jpegOffset > 0 && d->jpegLength > 0) {
            // Without largest the first JPEG found stays. With it only a strictly longer one
            // replaces it, so the earlier of two equal lengths is kept.
            if (jpeg == nullptr || (largest && d->jpegLength > jpeg->jpegLength)) jpeg = d;
        }
        const int width = strip != nullptr ? strip->ImageWidth : 0;
        const int height = strip != nullptr ? strip->ImageLength : 0;
        // Both sides must exceed those of the kept strip image. With largest set, 160x120 gives
        // way to 1024x768 but not to 200x100. The starting size of 0x0 also rules out directories
        // without dimensions.
        if (d->Compression == 1 && !d->stripOffsets.empty() && d->ImageWidth > width && d->ImageLength > height) {
            if (strip == nullptr || largest) strip = d;
        }
    }
};

}  // namespace

// Walks the main chain and the direct sub-directories of each entry, then picks between the two
// candidates. isJPEG has a meaning only when the result is not null.
TV_IFD* TV_TIFF::thumbIFD(bool& isJPEG) {
    if (!header || !header->firstIFD) return nullptr;
    const bool largest = wantLargest && std::strcmp(ext, "mef") != 0;
    TV_IFD* first = header->firstIFD.get();
    // For this extension the first directory is returned without looking at its contents;
    // thumbUnguarded still checks the offset and length it holds.
    if (std::strcmp(ext, "rw2") == 0) {
        isJPEG = true;
        return first;
    }
    Candidates c;
    c.largest = largest;
    for (TV_IFD* d = first; d != nullptr; d = d->next.get()) {
        c.test(d);
        // When the largest is wanted, a first directory with compression 6 ends the search before
        // any other directory can be compared with it.
        if (d == first && largest && std::strcmp(ext, "cr2") == 0 && d->Compression == 6) {
            isJPEG = true;
            return d;
        }
        for (int i = 0; i < d->numSubIFDs; ++i) c.test(d->subIFD[i].dir.get());
    }
    // In a JPEG file with the largest wanted, an embedded JPEG is passed over. If no strip image
    // exists either, the result is null, and JPEGthumb given null hands out the whole file.
    if (c.jpeg != nullptr && (!largest || !header->isJPEG)) {
        // A strip image with both sides under 200 is preferred over the JPEG when the largest is
        // not asked for.
        if (!largest && c.strip != nullptr && c.strip->ImageWidth < 200 && c.strip->ImageLength < 200) {
            isJPEG = false;
            return c.strip;
        }
        isJPEG = true;
        return c.jpeg;
    }
    if (c.strip != nullptr) {
        isJPEG = false;
        if (std::strncmp(header->Make, "OLYMPUS", 7) == 0 &&
            (c.strip->ImageWidth > 1600 || c.strip->ImageLength > 1600)) {
            return nullptr;
        }
        return c.strip;
    }
    return nullptr;
}

unsigned char* TV_TIFF::JPEGthumb(TV_IFD* dir, unsigned long& length) {
    length = 0;
    try {
        return thumbUnguarded(dir, length);
    } catch (const std::bad_alloc&) {
        errmsg = "Out of memory";
    }
    // Together with the zero set at the start, this makes a null result always come with length 0.
    length = 0;
    return nullptr;
}

unsigned char* TV_TIFF::thumbUnguarded(TV_IFD* dir, unsigned long& length) {
    if (!header || !xfile || !xfile->isOpen()) {
        errmsg = "File not opened";
        return nullptr;
    }
    X_FILE* f = xfile.get();
    // The position is noted so that the read below can put the file back where it stood.
    const int64_t bookmark = x_ftell(f);
    int64_t at = 0;
    int64_t size = 0;
    if (dir == nullptr) {
        if (header->isJPEG) {
            if (x_fseek(f, 0, SEEK_END) != 0) {
                errmsg = "Seek error - file may be short";
                return nullptr;
            }
            size = x_ftell(f);
        } else {
            // These header values are used as they are, while offsets taken from a directory have
            // header->base added.
            at = header->previewOffset;
            size = header->previewLength;
        }
    } else if (dir->previewOffset > 0) {
        at = header->base + dir->previewOffset;
        size = dir->previewSize;
    } else if (dir->stripByteCount != 0 && !dir->stripOffsets.empty()) {
        // Only the first strip is used, with stripByteCount as its length.
        at = header->base + dir->stripOffsets[0];
        size = dir->stripByteCount;
    } else {
        at = header->base + dir->jpegOffset;
        size = dir->jpegLength;
    }
    // A preview of no length, or one that does not lie wholly inside the
    // file, is not there; neither is one past the longest we hand out.
    if (size <= 0 || at < 0 || (dir == nullptr && !header->isJPEG && at == 0) ||
        !ByteReader::fits(static_cast<uint64_t>(at), static_cast<uint64_t>(size),
                          static_cast<uint64_t>(header->fileSize)) ||
        static_cast<uint64_t>(size) > kMaxThumbLength) {
        // errmsg is left alone here, so a null result need not come with a new message.
        x_fseek(f, bookmark, SEEK_SET);
        return nullptr;
    }
    // Allocated with malloc because the caller releases it with free().
    auto* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (data == nullptr) {
        errmsg = "Out of memory";
        x_fseek(f, bookmark, SEEK_SET);
        return nullptr;
    }
    // The preview is handed out whole: one read of bytes known to lie inside
    // the file, which the walk's budget does not cut.
    x_allowRead(f, static_cast<uint64_t>(size));
    const char* failure = nullptr;
    if (x_fseek(f, at, SEEK_SET) != 0) failure = "Seek error - file may be short";
    else if (x_fread(data, 1, static_cast<size_t>(size), f) != size) failure = "Read error - file may be short (reading value)";
    // The bookmark is restored even after a failed read, and an earlier failure keeps its own
    // message.
    if (x_fseek(f, bookmark, SEEK_SET) != 0 && failure == nullptr) {
        failure = "Seek error - file may be short (seeking to bookmark)";
    }
    if (failure != nullptr) {
        errmsg = failure;
        std::free(data);
        return nullptr;
    }
    // Set only once the read and the seek back have both succeeded.
    length = static_cast<unsigned long>(size);
    return data;
}

bool TV_TIFF::writeJPEG(FILE* out, const unsigned char* data, unsigned long length, const char* xmpPath) {
    if (!header || out == nullptr || data == nullptr) return false;
    try {
        // The fields come from this reader's last open, so the file they describe must have been
        // opened first.
        const std::vector<JpegExifField> fields = jpegFieldsOf(*this);
        const char* message = nullptr;
        JPEGutil writer;
        return writer.writeJPEG(out, data, length, fields, message, xmpPath);
    } catch (const std::bad_alloc&) {
        errmsg = "Out of memory";
    }
    return false;
}
