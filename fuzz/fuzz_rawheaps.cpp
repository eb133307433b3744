// Canon CRW heaps and Sigma X3F property lists: arbitrary bytes opened as an
// image file from memory, every field collected and the structure listed.
// The seeds are CRW and X3F files, so mutations stay near those formats. The
// memory source counts its reads as the disk does, so an input whose reads
// would cost the disk more than the file's budget traps; the listing must
// stay within the file's bound (listing_watch.h).
#include "share/imagefile/TV_TIFF.h"
#include "share/imagefile/xfile.h"
#include "fuzz/listing_watch.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void openWith(const uint8_t *data, size_t size, bool all, bool quick) {
    TV_TIFF reader(nullptr, nullptr, true, data, static_cast<long>(size));
    ListingWatch listing(reader);
    reader.open("fuzz.crw", all, quick, true, false, true);
    listing.checkAfterOpen();
    reader.fieldStart();
    const char *name = nullptr;
    const char *value = nullptr;
    while (reader.fieldNext(&name, &value, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        if (value == nullptr)
            __builtin_trap();
    }
    bool isJPEG = false;
    TV_IFD *dir = reader.thumbIFD(isJPEG);
    (void)dir;
    const X_READ_COST cost = x_readCost(reader.xfile.get());
    if (cost.charged() > cost.budget || cost.sourceReads > cost.budget / kScatteredReadAhead + 64)
        __builtin_trap();
    reader.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    openWith(data, size, true, false);
    openWith(data, size, false, true);
    return 0;
}
