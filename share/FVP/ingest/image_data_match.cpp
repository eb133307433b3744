#include "share/FVP/ingest/image_data_match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "share/FVP/ingest/image_data_layout.h"

namespace {

constexpr size_t kCompareChunk = 1 << 20;

ImageDataMatch compareBlocks(ImageDataSource& a, const std::vector<ImageDataBlock>& blocksA, ImageDataSource& b,
                             const std::vector<ImageDataBlock>& blocksB) {
    if (blocksA.size() != blocksB.size()) return ImageDataMatch::Different;
    for (size_t i = 0; i < blocksA.size(); ++i) {
        if (blocksA[i].length != blocksB[i].length) return ImageDataMatch::Different;
    }
    std::vector<char> bufferA(kCompareChunk), bufferB(kCompareChunk);
    for (size_t i = 0; i < blocksA.size(); ++i) {
        for (uint64_t done = 0; done < blocksA[i].length;) {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(kCompareChunk, blocksA[i].length - done));
            if (!a.readAt(blocksA[i].offset + done, bufferA.data(), part) ||
                !b.readAt(blocksB[i].offset + done, bufferB.data(), part))
                return ImageDataMatch::Uncomparable;
            if (memcmp(bufferA.data(), bufferB.data(), part) != 0) return ImageDataMatch::Different;
            done += part;
        }
    }
    return ImageDataMatch::Same;
}

}  // namespace

ImageDataMatch compareImageData(const char* pathA, const char* pathB) {
    if (pathA == nullptr || pathB == nullptr) return ImageDataMatch::Uncomparable;
    try {
        ImageDataSource a, b;
        if (!a.open(pathA) || !b.open(pathB)) return ImageDataMatch::Uncomparable;
        std::vector<ImageDataBlock> blocksA, blocksB;
        const ImageDataKind kindA = locateImageData(a, blocksA);
        const ImageDataKind kindB = locateImageData(b, blocksB);
        if (kindA == ImageDataKind::Unknown || kindB == ImageDataKind::Unknown) return ImageDataMatch::Uncomparable;
        if (kindA != kindB) return ImageDataMatch::Different;
        return compareBlocks(a, blocksA, b, blocksB);
    } catch (const std::bad_alloc&) {
        return ImageDataMatch::Uncomparable;
    }
}

bool sameJpegImageData(const unsigned char* data, size_t length, const char* path) {
    if (data == nullptr || length == 0 || path == nullptr) return false;
    try {
        ImageDataSource stream, file;
        stream.openMemory(data, length);
        if (!file.open(path)) return false;
        ImageDataBlock streamPicture{}, filePicture{};
        if (!jpegPictureBlock(stream, 0, stream.size(), true, streamPicture) ||
            !jpegPictureBlock(file, 0, file.size(), false, filePicture))
            return false;
        return compareBlocks(stream, {streamPicture}, file, {filePicture}) == ImageDataMatch::Same;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
