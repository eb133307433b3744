// Appending 16- and 32-bit numbers in either byte order, for the builders that
// write file structures byte by byte.
#pragma once

#include <cstdint>
#include <vector>

namespace fvtest {

inline void put16(std::vector<uint8_t>& out, uint16_t v, bool big) {
    if (big) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    } else {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
}

inline void put32(std::vector<uint8_t>& out, uint32_t v, bool big) {
    put16(out, static_cast<uint16_t>(big ? v >> 16 : v), big);
    put16(out, static_cast<uint16_t>(big ? v : v >> 16), big);
}

}  // namespace fvtest
