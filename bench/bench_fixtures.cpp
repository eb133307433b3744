/*
 * Builds the benchmark's cards and the GPS track that goes with them, the same for the same
 * CardSpec. makeCard walks the image numbers, derives each file's folder, name, capture time and
 * size from its index, and hands it to writeJpeg or writeRaw. Both put a camera-like set of
 * directories in front of the image data and end in finish(), which gives the file its capture
 * time. writeTrack starts from the same firstShotOf() and shot spacing, so track and images agree
 * in time.
 */
#include "bench/bench_fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "tests/support/gpx_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/tiff_builder.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using fvtest::Bytes;
using fvtest::TiffBuilder;
using fvtest::TiffDir;

constexpr time_t kFirstShoot = 1710489600 + 8 * 3600;  // 2024-03-15 08:00 UTC
constexpr int kSizeClasses = 6;
constexpr time_t kShotSpacing = 97;   // seconds between two images of a card

// Cards begin three days apart. At 97 seconds a shot, 400 images take under eleven hours, so the
// capture times of such cards do not overlap.
time_t firstShotOf(const CardSpec& spec) { return kFirstShoot + static_cast<time_t>(spec.cardIndex) * 3 * 86400; }

std::string exifTime(time_t when) {
    struct tm t;
    gmtime_r(&when, &t);
    char text[32];
    strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &t);
    return text;
}

// Bytes per pixel of the builder's picture at the quality used here, learned
// once from a small image.
double bytesPerPixel() {
    // Measured on the first call and kept, so the sample is encoded once per process.
    static const double measured = [] {
        fvtest::JpegOptions o;
        o.width = 600;
        o.height = 400;
        o.quality = 92;
        return static_cast<double>(fvtest::buildJpeg(o).size()) / (600.0 * 400.0);
    }();
    return measured;
}

// A whole JPEG of about `target` bytes, 3:2 like a camera's frame.
Bytes jpegBody(long long target, uint32_t seed) {
    const double pixels = static_cast<double>(target) / bytesPerPixel();
    fvtest::JpegOptions o;
    // At 3:2 the width is the root of 1.5 times the pixel count; both sides are then cut to
    // multiples of 16. For 1,000,000 pixels the root is 1224, which gives a width of 1216, and
    // 1216 / 1.5 = 810 gives a height of 800. The floor of 16 keeps a tiny target from giving an
    // empty picture.
    o.width = std::max(16, static_cast<int>(std::sqrt(pixels * 1.5)) / 16 * 16);
    o.height = std::max(16, static_cast<int>(o.width / 1.5) / 16 * 16);
    o.quality = 92;
    o.seed = seed;
    return fvtest::buildJpeg(o);
}

const Bytes& thumbnail() {
    static const Bytes thumb = [] {
        fvtest::JpegOptions o;
        o.width = 160;
        o.height = 120;
        o.quality = 80;
        return fvtest::buildJpeg(o);
    }();
    return thumb;
}

// The directories a camera writes: camera, capture and lens facts in IFD0 and
// the Exif directory, and a JPEG thumbnail in IFD1.
void cameraDirectories(TiffDir& ifd0, time_t shot, int number, int width, int height) {
    // One text serves all three time entries, so they cannot disagree. The width and height passed
    // in are only recorded in the directory; they do not size any picture here.
    const std::string when = exifTime(shot);
    ifd0.ascii(271, "Canon")
        .ascii(272, "Canon EOS R5")
        .shortValue(274, 1)
        .rationals(282, {{72, 1}})
        .rationals(283, {{72, 1}})
        .shortValue(296, 2)
        .ascii(305, "Firmware Version 1.8.1")
        .ascii(306, when)
        .ascii(315, "")
        .ascii(33432, "");
    TiffDir& exif = ifd0.exif();
    exif.rationals(33434, {{1, 250}})
        .rationals(33437, {{56, 10}})
        .shortValue(34850, 3)
        .shortValue(34855, 400)
        .bytes(36864, {'0', '2', '3', '1'}, fvtest::kUndefined)
        .ascii(36867, when)
        .ascii(36868, when)
        .rationals(37377, {{524288, 65536}}, fvtest::kSRational)
        .rationals(37378, {{327680, 65536}})
        .rationals(37380, {{0, 1}}, fvtest::kSRational)
        .shortValue(37383, 5)
        .shortValue(37385, 16)
        .rationals(37386, {{50, 1}})
        .bytes(37510, Bytes(264, 0), fvtest::kUndefined)
        .ascii(37520, "00")
        .ascii(37521, std::to_string(number % 100))
        .ascii(37522, std::to_string(number % 100))
        .bytes(40960, {'0', '1', '0', '0'}, fvtest::kUndefined)
        .shortValue(40961, 1)
        .longValue(40962, static_cast<uint32_t>(width))
        .longValue(40963, static_cast<uint32_t>(height))
        .rationals(41486, {{8192000, 1419}})
        .rationals(41487, {{5464000, 947}})
        .shortValue(41488, 2)
        .shortValue(41985, 0)
        .shortValue(41986, 0)
        .shortValue(41987, 0)
        .shortValue(41990, 0)
        .ascii(42033, "032021001234")
        .ascii(42036, "RF24-105mm F4 L IS USM");
    ifd0.next().shortValue(259, 6).rationals(282, {{72, 1}}).rationals(283, {{72, 1}}).shortValue(296, 2).blob(
        513, thumbnail(), 514);
}

bool writeAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t w = write(fd, data, n);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Closes the descriptor on every early return of a writer; finish() takes it over on the way to
// success.
struct OutFile {
    int fd;
    explicit OutFile(const std::string& path) : fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
    ~OutFile() {
        if (fd >= 0) close(fd);
    }
};

bool finish(OutFile& out, const std::string& path, time_t mtime) {
    const int fd = out.fd;
    // Cleared first so that the destructor does not close the same descriptor again.
    out.fd = -1;
    if (close(fd) != 0) return false;
    // Set after the last write and the close, because writing would move the modification time on.
    // Names made from modification times depend on it.
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// SOI, the camera's Exif APP1, then the shared body after its own SOI.
bool writeJpeg(const std::string& path, const Bytes& body, time_t shot, int number) {
    TiffBuilder tiff(false);
    cameraDirectories(tiff.ifd0(), shot, number, 6000, 4000);
    const Bytes exif = tiff.build();
    Bytes head = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    // The length counts its own two bytes and the six of "Exif" with its two zeros, but not the
    // marker. It is stored high byte first: 10,000 bytes of Exif give 10,008, written as 0x27
    // 0x18. Two bytes hold at most 65,535, so the Exif block may not exceed 65,527.
    const size_t segment = exif.size() + 8;
    head[4] = static_cast<uint8_t>(segment >> 8);
    head[5] = static_cast<uint8_t>(segment);
    head.insert(head.end(), exif.begin(), exif.end());
    OutFile out(path);
    if (out.fd < 0 || !writeAll(out.fd, head.data(), head.size()) ||
        !writeAll(out.fd, body.data() + 2, body.size() - 2))
        return false;
    return finish(out, path, shot);
}

// A TIFF-based raw: the camera's directories with a preview, then one strip
// of sensor data that fills the file to `size` bytes. The strip is 16-bit
// samples 8,192 wide, as many rows as it holds whole, so it holds every row
// its directory gives, as a camera's uncompressed strip does.
bool writeRaw(const std::string& path, long long size, time_t shot, int number) {
    constexpr uint32_t kRowBytes = 8192 * 2;
    auto build = [&](uint32_t dataOffset, uint32_t dataBytes) {
        // Only whole rows are counted: 19,950,000 bytes / 16,384 give 1217 rows, and the bytes
        // left over stay in the strip. At least one row is given, even for an empty strip.
        const uint32_t rows = std::max<uint32_t>(1, dataBytes / kRowBytes);
        TiffBuilder tiff(false);
        cameraDirectories(tiff.ifd0(), shot, number, 8192, 5464);
        TiffDir& raw = tiff.ifd0().subIFD();
        raw.longValue(256, 8192)
            .longValue(257, rows)
            .shortValue(258, 16)
            .shortValue(259, 1)
            .shortValue(262, 32803)
            .rawEntry(273, fvtest::kLong, 1, dataOffset)
            .shortValue(277, 1)
            .longValue(278, rows)
            .longValue(279, dataBytes);
        return tiff.build();
    };
    // Built once with zeros just to learn its length, then again with the real offset and byte
    // count. This works because those fields take the same room whatever their values, so the
    // strip begins right behind the head.
    const size_t headSize = build(0, 0).size();
    // When the head alone exceeds `size` there is no strip data, and the file is as long as the
    // head.
    const long long dataBytes = std::max<long long>(0, size - static_cast<long long>(headSize));
    const Bytes head = build(static_cast<uint32_t>(headSize), static_cast<uint32_t>(dataBytes));
    OutFile out(path);
    if (out.fd < 0 || !writeAll(out.fd, head.data(), head.size())) return false;
    // One megabyte of pseudo-random bytes, made once and reused for every raw. Its first four
    // bytes are overwritten for each write, so two threads must not write raws at once.
    static std::vector<uint8_t> block = [] {
        std::vector<uint8_t> b(1 << 20);
        uint32_t state = 12345;
        for (uint8_t& c : b) {
            state = state * 1103515245u + 12345u;
            // Takes higher bits, as the lowest bits of such a generator repeat after short
            // periods.
            c = static_cast<uint8_t>(state >> 16);
        }
        return b;
    }();
    // The multiplier is odd, so different file numbers start from different stamps even after the
    // 32-bit wrap.
    uint32_t stamp = static_cast<uint32_t>(number) * 2654435761u;
    for (long long left = dataBytes; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(block.size())));
        std::memcpy(block.data(), &stamp, sizeof stamp);  // no two blocks alike
        ++stamp;
        if (!writeAll(out.fd, block.data(), n)) return false;
        left -= static_cast<long long>(n);
    }
    return finish(out, path, shot);
}

}  // namespace

long long makeCard(const std::string& cardRoot, const CardSpec& spec) {
    std::map<int, Bytes> bodies;  // size class -> JPEG
    const long long span = spec.maxBytes - spec.minBytes;
    long long total = 0;
    const time_t start = firstShotOf(spec);
    for (int i = 0; i < spec.count; ++i) {
        // Card 0 starts at 0001 and card 1 at 1001, so cards of up to 1000 images share no numbers
        // among the first ten. Number 10000 wraps to 0000.
        const int number = (spec.cardIndex * 1000 + i + 1) % 10000;
        // A new folder starts after 999 images: index 998 is still in 100CANON, 999 is in
        // 101CANON. Numbers that repeat after a wrap therefore fall in different folders.
        const std::string folder = cardRoot + "/DCIM/" + std::to_string(100 + i / 999) + "CANON";
        std::error_code ec;
        fs::create_directories(folder, ec);
        const time_t shot = start + static_cast<time_t>(i) * kShotSpacing;
        const bool raw = spec.rawsToo && i % 3 != 0;
        char name[32];
        snprintf(name, sizeof name, "IMG_%04d.%s", number, raw ? "CR2" : "JPG");
        const std::string path = folder + "/" + name;
        if (raw) {
            // Scatters the sizes from minBytes up to just below maxBytes, the same on each run.
            // With the default limits, index 1 gives 32,459,981 % 20,971,520 = 11,488,461, plus
            // 5,242,880 makes 16,731,341 bytes. An empty span would divide by zero, so it gives
            // minBytes.
            const long long size = spec.minBytes + (span > 0 ? (static_cast<long long>(i) * 7919 * 4099) % span : 0);
            if (!writeRaw(path, size, shot, number)) return -1;
        } else {
            // With raws, JPEGs fall on indexes 0, 3, 6 and so on; dividing by 3 numbers them 0, 1,
            // 2, so all six classes come up. Without the division only classes 0 and 3 would.
            const int sizeClass = (i / (spec.rawsToo ? 3 : 1)) % kSizeClasses;
            auto found = bodies.find(sizeClass);
            if (found == bodies.end()) {
                // Spreads the classes evenly from minBytes to maxBytes: by default class 0 aims at
                // 5 MiB, class 1 at 9 and class 5 at 25.
                const long long target = spec.minBytes + span * sizeClass / (kSizeClasses - 1);
                found = bodies.emplace(sizeClass, jpegBody(target, static_cast<uint32_t>(sizeClass + 1))).first;
            }
            if (!writeJpeg(path, found->second, shot, number)) return -1;
        }
        struct stat st;
        // Adds the size on disk, since a JPEG only comes near its target.
        if (stat(path.c_str(), &st) != 0) return -1;
        total += st.st_size;
    }
    return total;
}

bool writeTrack(const std::string& path, const CardSpec& spec) {
    // The track starts ten minutes before the first shot and runs past the last one. For 400
    // images it spans 40,000 seconds, which gives 667 points.
    const time_t first = firstShotOf(spec) - 600;
    const time_t last = firstShotOf(spec) + static_cast<time_t>(spec.count) * kShotSpacing + 600;
    fvtest::GpxBuilder gpx;
    gpx.track("shoot");
    int step = 0;
    for (time_t when = first; when <= last; when += 60, ++step) {
        struct tm t;
        gmtime_r(&when, &t);
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
        gpx.point(45.0 + step * 0.0001, 7.0 + step * 0.0002, 300 + step % 50, text);
    }
    return fvtest::writeTextFile(path, gpx.text());
}

long long treeBytes(const std::string& root) {
    long long total = 0;
    std::error_code ec;
    // An error in the walk ends it and the sum so far is returned; a missing root gives 0.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) total += static_cast<long long>(it->file_size(ec));
    }
    return total;
}

}  // namespace bench
