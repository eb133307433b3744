/*
 * Assembles the bytes of an X3F file from sections queued by chained calls. Nothing is laid out
 * until build(), which walks the queue, notes where each section landed and writes the directory
 * from those notes. The order of calls sets the indexes sameBytesAs() takes, and properties()
 * counts as one section. Overridden fields are written as given, even where they contradict the
 * data.
 */
#include "tests/support/x3f_builder.h"

#include <algorithm>
#include <cstring>

namespace fvtest {
namespace {

constexpr size_t kHeaderSize = 232;

void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}

}  // namespace

X3fProperties& X3fProperties::add(const std::string& name, const std::string& value) {
    // Offsets count characters, not bytes: add("ISO", "100") on an empty object records 0 and 4.
    // Reading through unsigned char keeps a byte such as 0xE9 at 0x00E9 instead of sign-extending
    // it.
    const uint32_t nameAt = static_cast<uint32_t>(chars.size());
    for (unsigned char c : name) chars.push_back(c);
    chars.push_back(0);
    const uint32_t valueAt = static_cast<uint32_t>(chars.size());
    for (unsigned char c : value) chars.push_back(c);
    chars.push_back(0);
    table.emplace_back(nameAt, valueAt);
    return *this;
}

X3fBuilder& X3fBuilder::version(uint16_t major, uint16_t minor) {
    version_ = (static_cast<uint32_t>(major) << 16) | minor;
    return *this;
}

X3fBuilder& X3fBuilder::section(const char type[4], const Bytes& data) {
    Section s;
    std::memcpy(s.type, type, 4);
    s.data = data;
    sections_.push_back(std::move(s));
    return *this;
}

X3fBuilder& X3fBuilder::properties(const X3fProperties& props) {
    Bytes data = {'S', 'E', 'C', 'p'};
    put32(data, 0x00020000);
    put32(data, props.countField.value_or(static_cast<uint32_t>(props.table.size())));
    put32(data, 0);  // character format: 16-bit
    put32(data, 0);
    put32(data, props.charLengthField.value_or(static_cast<uint32_t>(props.chars.size())));
    // The table starts 24 bytes in and the characters follow it, so with two pairs they begin at
    // byte 40.
    for (const auto& [name, value] : props.table) {
        put32(data, name);
        put32(data, value);
    }
    for (char16_t c : props.chars) put16(data, static_cast<uint16_t>(c));
    return section("PROP", data);
}

X3fBuilder& X3fBuilder::sameBytesAs(const char type[4], size_t index, uint32_t skip) {
    Section s;
    std::memcpy(s.type, type, 4);
    s.bytesOf = index;
    s.skip = skip;
    sections_.push_back(std::move(s));
    return *this;
}

X3fBuilder& X3fBuilder::directoryPointer(uint32_t offset) {
    pointer_ = offset;
    return *this;
}

Bytes X3fBuilder::build() const {
    Bytes file = {'F', 'O', 'V', 'b'};
    put32(file, version_);
    for (int i = 0; i < 16; ++i) file.push_back(static_cast<uint8_t>(0x10 + i));  // unique identifier
    put32(file, 0);     // mark bits
    put32(file, 2640);  // columns
    put32(file, 1760);  // rows
    put32(file, 0);     // rotation
    file.resize(kHeaderSize, 0);
    std::vector<std::pair<uint32_t, uint32_t>> placed;
    for (const Section& s : sections_) {
        if (s.bytesOf) {
            // Only entries already placed can be named; the index of this entry or a later one
            // gives offset 0 and length 0. The skip is capped so the length can't wrap: 25 into 10
            // bytes leaves 0.
            auto named = *s.bytesOf < placed.size() ? placed[*s.bytesOf] : std::make_pair(0u, 0u);
            const uint32_t skip = std::min(s.skip, named.second);
            placed.emplace_back(named.first + skip, named.second - skip);
            continue;
        }
        // The length is noted before padding: 10 bytes at 232 are listed as 10, and the next
        // section starts at 244.
        placed.emplace_back(static_cast<uint32_t>(file.size()), static_cast<uint32_t>(s.data.size()));
        file.insert(file.end(), s.data.begin(), s.data.end());
        while (file.size() % 4 != 0) file.push_back(0);
    }
    // Set even when directoryPointer() replaces the last four bytes, so directoryOffset() still
    // gives the real place.
    directory_ = static_cast<uint32_t>(file.size());
    file.insert(file.end(), {'S', 'E', 'C', 'd'});
    put32(file, 0x00020000);
    put32(file, static_cast<uint32_t>(sections_.size()));
    for (size_t i = 0; i < sections_.size(); ++i) {
        put32(file, placed[i].first);
        put32(file, placed[i].second);
        file.insert(file.end(), sections_[i].type, sections_[i].type + 4);
    }
    put32(file, pointer_.value_or(directory_));
    return file;
}

}  // namespace fvtest
