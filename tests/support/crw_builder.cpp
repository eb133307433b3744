/*
 * Collects heap entries in call order and turns them into bytes in two passes: build() first lays
 * out the values and notes where each one went, then writes the directory from those notes. Nested
 * heaps are built recursively in the byte order of their parent. buildCrw puts the file header
 * before a little-endian root heap.
 */
#include "tests/support/crw_builder.h"

#include <cstring>

#include "tests/support/byte_order.h"

namespace fvtest {

// The element width stays 0, so build() writes these bytes unchanged in both byte orders.
CrwHeap& CrwHeap::value(uint16_t tagWord, const Bytes& data) {
    Entry e;
    e.tagWord = tagWord;
    e.data = data;
    entries_.push_back(std::move(e));
    return *this;
}

CrwHeap& CrwHeap::text(uint16_t tagWord, const std::string& text) {
    Bytes data(text.begin(), text.end());
    data.push_back(0);
    return value(tagWord, data);
}

CrwHeap& CrwHeap::shorts(uint16_t tagWord, const std::vector<uint16_t>& values) {
    // Kept little-endian here and swapped when built big-endian.
    Entry e;
    e.tagWord = tagWord;
    for (uint16_t v : values) put16(e.data, v, false);
    e.size = 2;  // element width, for the byte-order swap
    entries_.push_back(std::move(e));
    return *this;
}

CrwHeap& CrwHeap::longs(uint16_t tagWord, const std::vector<uint32_t>& values) {
    Entry e;
    e.tagWord = tagWord;
    for (uint32_t v : values) put32(e.data, v, false);
    e.size = 4;
    entries_.push_back(std::move(e));
    return *this;
}

CrwHeap& CrwHeap::inEntry(uint16_t tagWord, const Bytes& eight) {
    Entry e;
    // Keeps the low 14 bits and sets the location bits to 01: 0x1029 becomes 0x5029.
    e.tagWord = static_cast<uint16_t>((tagWord & 0x3FFF) | 0x4000);
    e.kind = Kind::InEntry;
    e.data = eight;
    // The entry has exactly 8 bytes after its tag word: shorter data is filled with zeros, longer
    // data is cut.
    e.data.resize(8, 0);
    entries_.push_back(std::move(e));
    return *this;
}

CrwHeap& CrwHeap::heap(uint16_t tagWord, const CrwHeap& child) {
    Entry e;
    e.tagWord = tagWord;
    e.kind = Kind::Heap;
    // Stores a copy, so entries added to `child` later do not reach this heap.
    e.child.push_back(child);
    entries_.push_back(std::move(e));
    return *this;
}

CrwHeap& CrwHeap::rawEntry(uint16_t tagWord, uint32_t size, uint32_t offset) {
    Entry e;
    e.tagWord = tagWord;
    e.kind = Kind::Raw;
    e.size = size;
    e.offset = offset;
    entries_.push_back(std::move(e));
    return *this;
}

Bytes CrwHeap::build(bool big) const {
    Bytes block;
    std::vector<std::pair<uint32_t, uint32_t>> placed;  // size, offset of each entry's value
    for (const Entry& e : entries_) {
        Bytes data;
        switch (e.kind) {
        case Kind::Value:
            data = e.data;
            if (big && (e.size == 2 || e.size == 4)) {
                for (size_t i = 0; i + e.size <= data.size(); i += e.size)
                    for (size_t a = i, b = i + e.size - 1; a < b; ++a, --b) std::swap(data[a], data[b]);
            }
            break;
        case Kind::Heap:
            data = e.child.front().build(big);
            break;
        case Kind::InEntry:
        case Kind::Raw:
            // Nothing goes into the value area, but a pair is still recorded to keep `placed` in
            // step with `entries_`, which share an index below.
            placed.emplace_back(e.size, e.offset);
            continue;
        }
        // Taken before the value is appended and padded. The text "ab" is recorded as size 3 at
        // offset 0, the pad byte brings the block to 4, the directory starts there, and the whole
        // block is 20 bytes.
        placed.emplace_back(static_cast<uint32_t>(data.size()), static_cast<uint32_t>(block.size()));
        block.insert(block.end(), data.begin(), data.end());
        if (block.size() % 2 != 0) block.push_back(0);
    }
    const uint32_t directory = static_cast<uint32_t>(block.size());
    put16(block, static_cast<uint16_t>(entries_.size()), big);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        put16(block, e.tagWord, big);
        if (e.kind == Kind::InEntry) {
            block.insert(block.end(), e.data.begin(), e.data.end());
        } else {
            put32(block, placed[i].first, big);
            put32(block, placed[i].second, big);
        }
    }
    // The directory is found from the block's last 4 bytes, so nothing may be appended after this.
    put32(block, directory, big);
    return block;
}

Bytes buildCrw(const CrwHeap& root) {
    Bytes file = {'I', 'I'};
    put32(file, kCrwRootOffset, false);
    const char* signature = "HEAPCCDR";
    file.insert(file.end(), signature, signature + 8);
    put32(file, 0x00010002, false);
    // The fields so far take 18 bytes; zeros fill the rest up to the root heap.
    file.resize(kCrwRootOffset, 0);
    const Bytes heap = root.build(false);
    file.insert(file.end(), heap.begin(), heap.end());
    return file;
}

}  // namespace fvtest
