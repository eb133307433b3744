// Writes the fuzz targets' seed corpus from the fixture builders:
//   make_fuzz_corpus OUTPUT_FOLDER
// gives OUTPUT_FOLDER/fuzz_NAME/SEED for each target.
#include "tests/support/jpeg_builder.h"
#include "tests/support/makernote_builder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using fvtest::Bytes;
using fvtest::MakerNoteBuilder;
using fvtest::MakerStyle;

bool put(const std::filesystem::path &folder, const std::string &name, const Bytes &bytes) {
    std::filesystem::create_directories(folder);
    if (!fvtest::writeBytes((folder / name).string(), bytes)) {
        std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
        return false;
    }
    return true;
}

// The maker-note target reads a make index, a flags byte, then the block.
Bytes makerSeed(uint8_t makeIndex, uint8_t flags, const Bytes &note) {
    Bytes seed = {makeIndex, flags};
    seed.insert(seed.end(), note.begin(), note.end());
    return seed;
}

bool makerNoteSeeds(const std::filesystem::path &out) {
    const auto folder = out / "fuzz_makernote";
    bool ok = true;
    // Values outside the entries are placed at offsets from the start of the
    // fuzz input, which the target treats as the file with tiffBase 0.
    ok &= put(folder, "canon", makerSeed(0, 0x02, MakerNoteBuilder(MakerStyle::Plain, false)
                                                      .addShorts(0x93, {0, 2, 50000})
                                                      .addLong(0x0c, 1234567)
                                                      .addAscii(0x06, "Canon EOS-1D Mark II")
                                                      .build(2)));
    ok &= put(folder, "olympus", makerSeed(1, 0, MakerNoteBuilder(MakerStyle::Olympus, false)
                                                     .addLong(0x101, 5000)
                                                     .addLong(0x102, 20000)
                                                     .addRational(0x204, 10, 20)
                                                     .build(2)));
    ok &= put(folder, "fujifilm", makerSeed(2, 0, MakerNoteBuilder(MakerStyle::Fujifilm, false)
                                                      .addAscii(0x0000, "0130")
                                                      .addShorts(0x1001, {3})
                                                      .build()));
    ok &= put(folder, "nikon_v2", makerSeed(3, 0x03, MakerNoteBuilder(MakerStyle::NikonV2, true)
                                                         .addLong(0xa7, 1234)
                                                         .addAscii(0xa0, "NO 3012345")
                                                         .addBytes(0x01, {0, 2, 1, 0})
                                                         .addRational(0x85, 7, 3)
                                                         .build()));
    ok &= put(folder, "nikon_v1", makerSeed(3, 0, MakerNoteBuilder(MakerStyle::NikonV1, false)
                                                      .addShorts(0x03, {2})
                                                      .build()));
    ok &= put(folder, "casio_qvc", makerSeed(4, 0, MakerNoteBuilder(MakerStyle::CasioQvc, false)
                                                       .addAscii(0x2001, "casio text")
                                                       .build(2)));
    ok &= put(folder, "minolta", makerSeed(5, 1, MakerNoteBuilder(MakerStyle::Plain, true)
                                                     .addShorts(0x00, {1})
                                                     .addLong(0x88, 100)
                                                     .addLong(0x89, 200)
                                                     .build()));
    ok &= put(folder, "sanyo", makerSeed(6, 0, MakerNoteBuilder(MakerStyle::Sanyo, false)
                                                   .addRational(0x223, 300, 10, true)
                                                   .build()));
    ok &= put(folder, "pentax", makerSeed(8, 1, MakerNoteBuilder(MakerStyle::AsahiAoc, true)
                                                    .addShorts(0x08, {1})
                                                    .build()));
    ok &= put(folder, "leica", makerSeed(9, 0, MakerNoteBuilder(MakerStyle::Leica, false)
                                                   .addShorts(0x01, {1})
                                                   .build()));
    ok &= put(folder, "panasonic", makerSeed(10, 0, MakerNoteBuilder(MakerStyle::Panasonic, false)
                                                        .addShorts(0x01, {2})
                                                        .build()));
    ok &= put(folder, "sigma", makerSeed(11, 0, MakerNoteBuilder(MakerStyle::Foveon, false)
                                                    .addAscii(0x02, "SN1234")
                                                    .build(2)));
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    bool ok = makerNoteSeeds(out);
    return ok ? 0 : 1;
}
