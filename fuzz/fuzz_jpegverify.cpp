// JPEG verification: arbitrary bytes decoded through the libjpeg error
// handling, whose fatal errors and warnings leave by longjmp; and the header
// probe that decides, before any decode, what a decode would need, and the
// walk of the markers that sums the blocks the scans visit, in memory and
// from the file.
#include "share/imagefile/jpegdecodecost.h"
#include "share/imagefile/jpegverify.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int fd = memfd_create("fuzz-jpeg", 0);
    if (fd < 0)
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    checkjpeg(path);
    const JpegDecodeCost cost = jpegDecodeCost(data, size, {1, 8, 4});
    // The walk of the file read in pieces tells what the walk in memory does.
    const uint64_t visits = jpegScanVisits(data, size, cost);
    if (jpegScanVisitsOfFile(fd, cost, std::numeric_limits<uint64_t>::max()) != visits)
        __builtin_trap();
    return 0;
}
