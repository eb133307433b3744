/*
 * Calls write until the buffer is used up, so a zero length succeeds without touching the
 * descriptor.
 */
#include "share/util/fdwrite.h"

#include <unistd.h>

#include <cerrno>

bool writeFully(int fd, const void *data, size_t length)
{
    const char *bytes = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write sets no errno for a zero return, so one is supplied.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
