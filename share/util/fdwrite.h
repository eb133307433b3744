#pragma once

// Writing a whole buffer to a descriptor.

#include <cstddef>
#include <string>

// Writes all `length` bytes of `data` to `fd`, going on after signals and
// short writes. False with errno on failure; a write that makes no progress
// fails with ENOSPC rather than looping.
bool writeFully(int fd, const void *data, size_t length);

inline bool writeFully(int fd, const std::string &bytes)
{
    return writeFully(fd, bytes.data(), bytes.size());
}
