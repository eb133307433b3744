/*
 * Stores files under ids counted up from 1, with a second map from path to id: getForFile turns a
 * path into the id that read then takes. Each method holds the one mutex throughout, so calls from
 * several threads are serialised.
 */
#include "tests/support/memory_camera.h"

#include <cstring>

uint32_t MemoryCamera::addFile(const std::string& path, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t id = nextObject_++;
    File file;
    // The size must be taken before the bytes are moved away.
    file.size = bytes.size();
    file.bytes = std::move(bytes);
    files_[id] = std::move(file);
    // Adding a path again points it to the new id; the old id stays readable.
    byPath_[path] = id;
    return id;
}

uint32_t MemoryCamera::addPatternFile(const std::string& path, uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t id = nextObject_++;
    File file;
    file.size = size;
    file.pattern = true;
    files_[id] = std::move(file);
    byPath_[path] = id;
    return id;
}

void MemoryCamera::setFailReads(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    failReads_ = fail;
}

std::vector<MemoryCamera::ReadCall> MemoryCamera::reads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

void MemoryCamera::clearReads() {
    std::lock_guard<std::mutex> lock(mutex_);
    reads_.clear();
}

int MemoryCamera::getForFile(const char* path, uint32_t* object, uint64_t* size) {
    std::lock_guard<std::mutex> lock(mutex_);
    *object = 0;
    *size = 0;
    auto it = byPath_.find(path != nullptr ? path : "");
    if (it == byPath_.end()) return -1;
    *object = it->second;
    *size = files_[it->second].size;
    return 0;
}

int64_t MemoryCamera::read(uint32_t object, void* buffer, uint64_t count, uint64_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the checks, so failed reads are listed too.
    reads_.push_back({object, count, offset});
    auto it = files_.find(object);
    if (failReads_ || it == files_.end()) return -1;
    const File& file = it->second;
    // Comparing with the remainder avoids overflow in offset + count. There are no partial reads:
    // 3 bytes at offset 8 of 10 fail.
    if (offset > file.size || count > file.size - offset) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    if (file.pattern) {
        for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((offset + i) % 251);
    } else if (count > 0) {
        std::memcpy(out, file.bytes.data() + offset, count);
    }
    return static_cast<int64_t>(count);
}
