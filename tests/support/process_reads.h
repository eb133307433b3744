// What this process has read from files so far, as the kernel counts it
// (/proc/self/io): the bytes and the read calls (read and pread alike). A
// test takes it before and after one reader's work on a disk file to see
// what that work took from the disk, whatever the reader's own counts say.
#pragma once

#include <cstdint>

namespace fvtest {

struct ProcessReads {
    bool known = false;  // false when /proc/self/io cannot be read
    uint64_t bytes = 0;  // rchar
    uint64_t calls = 0;  // syscr
};

ProcessReads processReads();

// What was read between two counts.
inline ProcessReads readsSince(const ProcessReads& before, const ProcessReads& after) {
    ProcessReads d;
    d.known = before.known && after.known;
    d.bytes = after.bytes - before.bytes;
    d.calls = after.calls - before.calls;
    return d;
}

}  // namespace fvtest
