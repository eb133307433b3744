// Maker notes: arbitrary bytes as the block of each make, with the same bytes
// as the file that holds it (values outside the block are read from there).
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
    // The budget the reader gives a note in a file of this size.
    facts.budget = 4 * static_cast<uint64_t>(size) + (1u << 20);
    showMakerNotes(block, blockSize, listing, make, model, bigEndian, &file, tiffBase, facts);
    x_fclose(&file);
    return 0;
}
