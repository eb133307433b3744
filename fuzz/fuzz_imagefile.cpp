// The image reader: arbitrary bytes opened as an image file from memory. Every
// field is collected, the whole structure listed, the preview chosen and
// fetched, and the collected fields written again as a JPEG Exif segment.
// The memory source counts its reads as the disk does (window fills
// included), so an input whose reads would cost the disk more than the
// file's budget traps.
// The listing must stay within the file's bound (listing_watch.h).
#include "share/imagefile/JPEGutil.h"
#include "share/imagefile/TV_TIFF.h"
#include "share/imagefile/xfile.h"
#include "fuzz/listing_watch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What every read through the handle cost stays within its budget (the
// file's, plus the room made for a preview handed out whole), and its
// reads of the source within what that budget buys in small windows.
void trapOverBudget(const X_FILE *file) {
    const X_READ_COST cost = x_readCost(file);
    if (cost.charged() > cost.budget || cost.sourceReads > cost.budget / kScatteredReadAhead + 64)
        __builtin_trap();
}

void readPreview(TV_TIFF &reader) {
    bool isJPEG = false;
    TV_IFD *dir = reader.thumbIFD(isJPEG);
    if (dir != nullptr && !isJPEG) {
        for (int i = 0; i < dir->numStrips && i < 4; ++i) {
            unsigned long size = dir->getStrip(i, nullptr);
            if (size > 0 && size <= (1u << 20)) {
                std::string strip(size, '\0');
                dir->getStrip(i, reinterpret_cast<unsigned char *>(strip.data()));
            }
        }
        return;
    }
    unsigned long length = 0;
    unsigned char *jpeg = reader.JPEGthumb(dir, length);
    if (jpeg != nullptr && length > 0) {
        char *out = nullptr;
        size_t outSize = 0;
        if (FILE *stream = open_memstream(&out, &outSize)) {
            JPEGutil writer;
            const char *msg = nullptr;
            writer.writeJPEG(stream, jpeg, length, jpegFieldsOf(reader), msg, nullptr);
            std::fclose(stream);
        }
        std::free(out);
    }
    std::free(jpeg);
}

// The name's extension steers the preview choice (CR2, RW2, MEF).
void openWith(const char *name, const uint8_t *data, size_t size, bool quick, bool skipMakerNote, bool collectAll,
              bool largest) {
    TV_TIFF reader(nullptr, nullptr, largest, data, static_cast<long>(size));
    ListingWatch listing(reader);
    reader.open(name, true, quick, true, skipMakerNote, collectAll);
    listing.checkAfterOpen();
    readPreview(reader);
    trapOverBudget(reader.xfile.get());
    reader.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    openWith("fuzz.cr2", data, size, false, false, true, true);
    openWith("fuzz.rw2", data, size, true, true, false, false);
    openWith("fuzz.nef", data, size, false, false, false, false);
    return 0;
}
