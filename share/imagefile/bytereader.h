// ByteReader: a bounds-checked view of outside bytes (camera files, JPEG
// segments, maker notes, raw containers) with a byte order. Every get checks
// the bytes left; a get past the end returns 0 and sets a sticky error that the
// caller tests once after a run of reads. Offsets and lengths are 64-bit, and
// nothing here throws or allocates.
#pragma once

#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, uint64_t size, bool bigEndian = false)
        : data_(static_cast<const uint8_t*>(data)), size_(data != nullptr ? size : 0), bigEndian_(bigEndian) {}

    // True when [offset, offset + length) lies inside a block of blockSize
    // bytes, computed without overflow.
    static bool fits(uint64_t offset, uint64_t length, uint64_t blockSize) {
        return offset <= blockSize && length <= blockSize - offset;
    }

    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
    void clearError() { failed_ = false; }

    bool bigEndian() const { return bigEndian_; }
    void setBigEndian(bool big) { bigEndian_ = big; }

    uint64_t size() const { return size_; }
    uint64_t position() const { return pos_; }
    uint64_t remaining() const { return size_ - pos_; }
    const uint8_t* data() const { return data_; }

    // Moves to an absolute position; a position past the end fails and
    // leaves the position unchanged.
    bool seek(uint64_t position) {
        if (position > size_) return fail();
        pos_ = position;
        return true;
    }
    bool skip(uint64_t count) {
        if (count > remaining()) return fail();
        pos_ += count;
        return true;
    }

    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }
    uint64_t u64() { return take(8); }
    int8_t s8() { return static_cast<int8_t>(u8()); }
    int16_t s16() { return static_cast<int16_t>(u16()); }
    int32_t s32() { return static_cast<int32_t>(u32()); }
    float f32() {
        uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double f64() {
        uint64_t bits = u64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Reads at an absolute offset without moving the position.
    uint8_t u8At(uint64_t offset) { return static_cast<uint8_t>(peek(offset, 1)); }
    uint16_t u16At(uint64_t offset) { return static_cast<uint16_t>(peek(offset, 2)); }
    uint32_t u32At(uint64_t offset) { return static_cast<uint32_t>(peek(offset, 4)); }

    // Copies count bytes out; past the end nothing is copied, the output is
    // zeroed and the error is set.
    bool bytes(void* out, uint64_t count) {
        if (count > remaining()) {
            if (out != nullptr && count > 0) std::memset(out, 0, static_cast<size_t>(count));
            return fail();
        }
        if (count > 0) std::memcpy(out, data_ + pos_, static_cast<size_t>(count));
        pos_ += count;
        return true;
    }

    // A pointer to the next count bytes, the position moved past them; none
    // (and the error) when fewer remain.
    const uint8_t* view(uint64_t count) {
        if (count > remaining()) {
            fail();
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += count;
        return p;
    }

    // A reader over [offset, offset + length) of this one with the same byte
    // order; an empty, failed reader (and the error here) when it does not fit.
    ByteReader sub(uint64_t offset, uint64_t length) {
        if (!fits(offset, length, size_)) {
            fail();
            ByteReader empty;
            empty.failed_ = true;
            return empty;
        }
        return ByteReader(data_ + offset, length, bigEndian_);
    }

private:
    bool fail() {
        failed_ = true;
        return false;
    }
    uint64_t decode(const uint8_t* p, unsigned count) const {
        uint64_t value = 0;
        if (bigEndian_) {
            for (unsigned i = 0; i < count; ++i) value = (value << 8) | p[i];
        } else {
            for (unsigned i = count; i > 0; --i) value = (value << 8) | p[i - 1];
        }
        return value;
    }
    uint64_t take(unsigned count) {
        if (count > remaining()) {
            pos_ = size_;
            fail();
            return 0;
        }
        uint64_t value = decode(data_ + pos_, count);
        pos_ += count;
        return value;
    }
    uint64_t peek(uint64_t offset, unsigned count) {
        if (!fits(offset, count, size_)) {
            fail();
            return 0;
        }
        return decode(data_ + offset, count);
    }

    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
    bool bigEndian_ = false;
    bool failed_ = false;
};
