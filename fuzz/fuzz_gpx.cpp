// GPS track files: arbitrary text read as GPX, a Magellan log or a Sony log
// (the first byte chooses), then analysed and matched against a time.
#include "share/FVP/gps/gpx.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int reader = data[0] % 3;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    FILE *file = fmemopen(text.data(), text.size() + 1, "r");
    if (!file) return 0;

    GPX gpx(0);
    const char *msg = "";
    switch (reader) {
        case 0: gpx.readDataFileGPX("fuzz.gpx", &msg, file); break;
        case 1: gpx.readDataFileLogMagellan("fuzz.log", &msg, file); break;
        default: gpx.readDataFileLogSony("fuzz.log", &msg, file); break;
    }
    gpx.sortPoints();
    (void)gpx.analysisLines(gpx.trackCount() >= 2);
    (void)gpx.status();
    float latitude = 0, longitude = 0;
    std::optional<float> elevation;
    bool outOfRange = false;
    gpx.interpolateDateTime("20080305_140733", "fuzz.jpg", &latitude, &longitude, &elevation, outOfRange);
    return 0;
}
