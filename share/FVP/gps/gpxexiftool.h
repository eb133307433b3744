// Writing one image's position through ExifTool, so that the image changes
// only as a whole.
//
// ExifTool writes the tagged image into a hidden temporary folder beside the
// image (never into the image itself); only a complete file it left there,
// after the tool and everything it started have ended well, replaces the
// image, by one rename in its folder. A tool that fails, is stopped or is
// killed at any moment leaves the image as it was, and the temporary folder
// is removed. The tagged file keeps the image's permissions; its
// modification time is the time it was written.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct GpsTagValues {
    float latitude = 0;
    float longitude = 0;
    // None: the image gets no altitude, and an altitude it had is removed,
    // so it never keeps one that belongs to another place.
    std::optional<float> elevation;
};

// How a running ExifTool is asked to stop: `cancelled` is polled while it
// runs; once it answers true and `stopDelay` has passed, the tool gets
// `stopSignal`.
struct ExifToolStop {
    std::function<bool()> cancelled;
    int stopSignal = 0;
    std::chrono::milliseconds stopDelay{0};
};

// What became of one image.
struct ExifToolOutcome {
    bool tagged = false;     // the image is the tagged file now
    bool cancelled = false;  // a stop ended the tool; the image is as it was
    std::string error;                  // why the image is not tagged
    std::vector<std::string> warnings;  // what the tool said about a file it wrote
};

// The argument vector ExifTool runs with: the values and the temporary
// output `written` for the absolute image path `image`.
std::vector<std::string> exiftoolArguments(const std::string& tool, const GpsTagValues& values,
                                           const std::string& written, const std::string& image);

// Tags the image at the absolute path `image` with the program `tool`.
ExifToolOutcome tagImageWithExifTool(const std::string& tool, const std::string& image, const GpsTagValues& values,
                                     const ExifToolStop& stop);
