// Cards for the ingestion benchmark: camera-like images with real Exif blocks
// and decodable image data, written into a DCIM tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct CardSpec {
    int count = 400;            // images on the card
    long long minBytes = 5ll << 20;
    long long maxBytes = 25ll << 20;
    bool rawsToo = true;        // two of three images are TIFF-based raws (.CR2)
    int cardIndex = 0;          // gives each card its own days and file numbers
};

// Writes the card below `cardRoot` (its DCIM folder) and returns the bytes
// written, or -1 on failure. Images of one size class share their JPEG scan
// data, but every file has its own Exif block (camera, capture time, thumbnail),
// so every file differs and every JPEG decodes whole.
long long makeCard(const std::string& cardRoot, const CardSpec& spec);

// Writes a GPX track to `path` that covers every capture time of the card
// `spec` describes, one point a minute, so each of its images can be tagged.
bool writeTrack(const std::string& path, const CardSpec& spec);

// Sum of the sizes of the regular files below `root`.
long long treeBytes(const std::string& root);

}  // namespace bench
