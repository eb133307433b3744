// The mount table: arbitrary text as /proc/self/mountinfo.
#include "share/platform/mountinfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const MountEntry &entry : parseMountInfo(text)) {
        (void)isLocalVolume(entry);
        if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') {
            __builtin_trap();  // only absolute mount points may come out
        }
    }
    (void)unescapeMountField(text);
    return 0;
}
