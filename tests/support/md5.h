// MD5 (RFC 1321), for fixtures whose format names a block by its digest
// (Extended XMP's GUID).
#pragma once

#include <string>
#include <string_view>

namespace fvtest {

// The digest of `data` as 32 upper-case hexadecimal digits.
std::string md5Hex(std::string_view data);

} // namespace fvtest
