// Sigma X3F files built in code: the 232-byte header, sections in the order
// added (property sections among them), the section directory, and the
// directory's offset in the last four bytes. Little-endian throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fvtest {

using Bytes = std::vector<uint8_t>;

// A property section: a table of (name, value) offsets in 16-bit characters
// into its character data. Built from texts, or with the fields overridden
// for malformed files.
struct X3fProperties {
    std::vector<std::pair<uint32_t, uint32_t>> table;
    std::u16string chars;
    std::optional<uint32_t> countField;       // bytes 8-11 of the section header
    std::optional<uint32_t> charLengthField;  // bytes 20-23 of the section header

    // Adds a name and a value, each closed by a zero character.
    X3fProperties& add(const std::string& name, const std::string& value);
};

class X3fBuilder {
public:
    X3fBuilder& version(uint16_t major, uint16_t minor);
    X3fBuilder& section(const char type[4], const Bytes& data);
    X3fBuilder& properties(const X3fProperties& props);
    // A directory entry of `type` that names the bytes of the section added
    // `index`-th (from 0) once more, from `skip` bytes in, as a damaged or
    // crafted file may.
    X3fBuilder& sameBytesAs(const char type[4], size_t index, uint32_t skip = 0);
    // Replaces the directory offset in the last four bytes.
    X3fBuilder& directoryPointer(uint32_t offset);

    Bytes build() const;
    // Where build() put the section directory.
    uint32_t directoryOffset() const { return directory_; }

private:
    struct Section {
        char type[4];
        Bytes data;
        std::optional<size_t> bytesOf;   // names another section's bytes
        uint32_t skip = 0;               // from this many bytes in
    };
    std::vector<Section> sections_;
    uint32_t version_ = (2u << 16) | 1u;
    std::optional<uint32_t> pointer_;
    mutable uint32_t directory_ = 0;
};

}  // namespace fvtest
