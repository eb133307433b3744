// Maker notes: arbitrary bytes as the block of each make, with the same bytes
// as the file that holds it (values outside the block are read from there).
// The memory source counts its reads as the disk does, so a note whose
// look-ups would cost the disk more than the file's budget traps.
#include "share/imagefile/makernote.h"
#include "share/imagefile/xfile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
const char *const kMakes[] = {"Canon",   "OLYMPUS", "FUJIFILM", "NIKON CORPORATION", "CASIO",
                              "Minolta", "SANYO",   "Asahi",    "PENTAX",            "LEICA",
                              "Panasonic", "SIGMA", "Kodak"};
const char *const kModels[] = {"Canon EOS-1D Mark II", "D200"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const char *make = kMakes[data[0] % (sizeof kMakes / sizeof kMakes[0])];
    const bool bigEndian = (data[1] & 1) != 0;
    const char *model = kModels[(data[1] >> 1) & 1];
    const int64_t tiffBase = (data[1] >> 2) & 0x3F;
    const uint8_t *block = data + 2;
    const size_t blockSize = size - 2;

    X_FILE file;
    x_fmemopen(data, static_cast<int64_t>(size), &file);
    std::string listing;
    MakerNoteFacts facts;
    // What the reader gives a note: what is left of the file's budget.
    facts.budget = x_readLeft(&file);
    showMakerNotes(block, blockSize, listing, make, model, bigEndian, &file, tiffBase, facts);
    const X_READ_COST cost = x_readCost(&file);
    if (cost.charged() > cost.budget || cost.sourceReads > cost.budget / kScatteredReadAhead + 64)
        __builtin_trap();
    x_fclose(&file);
    return 0;
}
