/*
 * Scans the kernel's counters line by line and reports them as known only when both wanted lines
 * were parsed.
 */
#include "tests/support/process_reads.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace fvtest {

ProcessReads processReads() {
    ProcessReads r;
    FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr) return r;
    char line[128];
    bool bytes = false, calls = false;
    while (std::fgets(line, sizeof line, io) != nullptr) {
        uint64_t value = 0;
        // The literal prefix must match before a number is converted, so other counters fall
        // through both tests.
        if (std::sscanf(line, "rchar: %" SCNu64, &value) == 1) {
            r.bytes = value;
            bytes = true;
        } else if (std::sscanf(line, "syscr: %" SCNu64, &value) == 1) {
            r.calls = value;
            calls = true;
        }
    }
    std::fclose(io);
    r.known = bytes && calls;
    return r;
}

}  // namespace fvtest
