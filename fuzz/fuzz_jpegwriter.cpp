// The JPEG writer: collected fields made from arbitrary bytes (tags, types,
// sizes, stored values and value texts as a hostile file could make the
// reader collect them), written as a JPEG and read back by the reader.
#include "share/imagefile/JPEGutil.h"
#include "share/imagefile/TV_TIFF.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Input {
    const uint8_t *p;
    size_t left;
    bool take(void *out, size_t n) {
        if (n > left)
            return false;
        __builtin_memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    std::vector<JpegExifField> fields;
    while (fields.size() < 64) {
        uint16_t tag;
        uint8_t type, loc, textLength;
        int32_t val;
        uint16_t valueSize;
        if (!in.take(&tag, 2) || !in.take(&type, 1) || !in.take(&loc, 1) || !in.take(&valueSize, 2) ||
            !in.take(&val, 4) || !in.take(&textLength, 1))
            break;
        std::string text(textLength <= in.left ? textLength : in.left, '\0');
        in.take(text.data(), text.size());
        fields.push_back({tag, type % 14, val, static_cast<int16_t>(valueSize), loc % 3, text});
    }

    static const unsigned char preview[] = {0xFF, 0xD8, 0xFF, 0xD9};
    char *out = nullptr;
    size_t outSize = 0;
    FILE *stream = open_memstream(&out, &outSize);
    if (stream == nullptr)
        return 0;
    JPEGutil writer;
    const char *msg = nullptr;
    bool written = writer.writeJPEG(stream, preview, sizeof preview, fields, msg, nullptr);
    std::fclose(stream);
    if (written) {
        TV_TIFF reader(nullptr, nullptr, false, reinterpret_cast<unsigned char *>(out), static_cast<long>(outSize));
        reader.open("written.jpg", true, false, true, false, true);
    }
    std::free(out);
    return 0;
}
