// Canon CRW files built in code: heaps are built bottom-up, each block laid
// out as its values, then its directory, then the 4-byte offset of that
// directory. A heap can hold values, 8-byte values kept in the entry, nested
// heaps and entries written exactly as given (for malformed files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fvtest {

using Bytes = std::vector<uint8_t>;

class CrwHeap {
public:
    // A value stored in the heap; `tagWord` is the whole 16-bit tag word
    // (location bits 00).
    CrwHeap& value(uint16_t tagWord, const Bytes& data);
    CrwHeap& text(uint16_t tagWord, const std::string& text);  // adds the closing zero
    CrwHeap& shorts(uint16_t tagWord, const std::vector<uint16_t>& values);
    CrwHeap& longs(uint16_t tagWord, const std::vector<uint32_t>& values);
    // A value of 8 bytes kept in the entry itself (location bits 01 are set).
    CrwHeap& inEntry(uint16_t tagWord, const Bytes& eight);
    // A nested heap built before this one (its tag word should carry a
    // heap type, 0x2800 or 0x3000).
    CrwHeap& heap(uint16_t tagWord, const CrwHeap& child);
    // An entry written as given: size and offset relative to this block.
    CrwHeap& rawEntry(uint16_t tagWord, uint32_t size, uint32_t offset);

    // The block's bytes in the given byte order.
    Bytes build(bool bigEndian = false) const;

private:
    enum class Kind { Value, InEntry, Heap, Raw };
    struct Entry {
        uint16_t tagWord = 0;
        Kind kind = Kind::Value;
        Bytes data;                      // Value, InEntry (8 bytes), Heap (the built child)
        std::vector<CrwHeap> child;      // Heap: kept to build in the right byte order
        uint32_t size = 0;               // Raw: the size field; Value: element width (2, 4) to swap
        uint32_t offset = 0;             // Raw
    };
    std::vector<Entry> entries_;
};

// The 26-byte file header ("II", header length 26, "HEAPCCDR", version 1.2)
// followed by the root heap.
Bytes buildCrw(const CrwHeap& root);

// Offset of the root heap in a file made by buildCrw.
constexpr uint32_t kCrwRootOffset = 26;

}  // namespace fvtest
