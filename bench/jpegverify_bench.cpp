// JPEG verification (checkjpeg) file by file, each in a child process of its
// own so that the peak memory printed is that file's: JPEGs of 1 to 4 MiB
// whose blocks take next to no bits (arithmetic coding fed zero bytes, and
// Huffman tables of one-bit codes; gray and colour) under frames claiming up
// to 65,496 x 65,500, one whose one-bit blocks fill its claim, and real-size
// controls from the test builders (flat progressive 8000 x 6000 frames among
// them) and, given as arguments, real camera JPEGs.
// For each: the time of the verification (median of the rounds), the peak
// resident memory of the child, the verdict and libjpeg's or the refusal's
// first line.
//
//   jpegverify_bench [--rounds R] [--control FILE]...
//
// Goals: every shape within 2 s and 64 MB; every control passes.
// A progressive file of hundreds of scans over flat blocks, and its detailed
// control, try the bound of the blocks the scans visit.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "share/imagefile/jpegverify.h"
#include "tests/support/jpeg_builder.h"

namespace {

using fvtest::BlockCoding;
using fvtest::Bytes;

struct BenchFile {
    std::string label;
    std::string path;
    bool control = false;  // must pass
};

// What the child reports through its pipe.
struct Report {
    double seconds = 0;
    long peakKiB = 0;
    bool passed = false;
    char message[160] = {};
};

Report verifyOnce(const std::string &path) {
    Report r;
    std::string messages;
    const auto start = std::chrono::steady_clock::now();
    r.passed = checkjpeg(path.c_str(), &messages);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    r.peakKiB = usage.ru_maxrss;
    const std::string first = messages.substr(0, messages.find('\n'));
    std::snprintf(r.message, sizeof r.message, "%s", first.c_str());
    return r;
}

bool measure(const std::string &path, Report &out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        const Report r = verifyOnce(path);
        const bool sent = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    const bool got = read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<BenchFile> makeFiles(const std::string &dir, const std::vector<std::string> &controls) {
    std::vector<BenchFile> files;
    const auto add = [&](const std::string &label, const std::string &name, const Bytes &bytes, bool control) {
        const std::string path = dir + "/" + name;
        if (fvtest::writeBytes(path, bytes)) files.push_back({label, path, control});
        else std::fprintf(stderr, "cannot write %s\n", path.c_str());
    };
    struct Sparse {
        const char *label;
        const char *name;
        BlockCoding coding;
        bool colour;
        uint16_t width, height;
        size_t bytes;
    };
    const Sparse sparse[] = {
        {"arithmetic gray 1 MiB claiming 65496 x 65500", "arith_g1.jpg", BlockCoding::Arithmetic, false, 65496, 65500,
         1 << 20},
        {"arithmetic colour 1 MiB claiming 65496 x 65500", "arith_c1.jpg", BlockCoding::Arithmetic, true, 65496, 65500,
         1 << 20},
        {"arithmetic gray 1 MiB claiming 65496 x 23000", "arith_g1b.jpg", BlockCoding::Arithmetic, false, 65496, 23000,
         1 << 20},
        {"arithmetic gray 4 MiB claiming 65496 x 65500", "arith_g4.jpg", BlockCoding::Arithmetic, false, 65496, 65500,
         4 << 20},
        {"arithmetic colour 4 MiB claiming 65496 x 65500", "arith_c4.jpg", BlockCoding::Arithmetic, true, 65496, 65500,
         4 << 20},
        {"arithmetic gray 4 MiB claiming 16384 x 16384", "arith_g4s.jpg", BlockCoding::Arithmetic, false, 16384, 16384,
         4 << 20},
        {"one-bit Huffman gray 1 MiB claiming 65496 x 65500", "onebit_g1.jpg", BlockCoding::OneBitHuffman, false, 65496,
         65500, 1 << 20},
        {"one-bit Huffman gray 4 MiB claiming 65496 x 65500", "onebit_g4.jpg", BlockCoding::OneBitHuffman, false, 65496,
         65500, 4 << 20},
        {"one-bit Huffman colour 4 MiB claiming 65496 x 65500", "onebit_c4.jpg", BlockCoding::OneBitHuffman, true,
         65496, 65500, 4 << 20},
        // Past the bound of one block per two bits of the file, then just within it.
        {"arithmetic gray 4 MiB claiming 46336 x 46336", "arith_g4past.jpg", BlockCoding::Arithmetic, false, 46336,
         46336, 4 << 20},
        {"arithmetic gray 4 MiB claiming 32768 x 32768", "arith_g4edge.jpg", BlockCoding::Arithmetic, false, 32768,
         32768, 4 << 20},
        {"arithmetic colour 1 MiB claiming 13312 x 13312", "arith_c1edge.jpg", BlockCoding::Arithmetic, true, 13312,
         13312, 1 << 20},
        {"one-bit Huffman colour 4 MiB claiming 26624 x 26624", "onebit_c4edge.jpg", BlockCoding::OneBitHuffman, true,
         26624, 26624, 4 << 20},
        // 4 MiB of two-bit blocks fill 4096 x 4096 blocks.
        {"one-bit Huffman gray 4 MiB filling 32768 x 32768", "onebit_g4fill.jpg", BlockCoding::OneBitHuffman, false,
         32768, 32768, 4 << 20},
    };
    for (const Sparse &s : sparse)
        add(s.label, s.name, fvtest::sparseBlocksJpeg(s.coding, s.colour, s.width, s.height, s.bytes), false);
    const auto real = [](int width, int height, bool progressive) {
        fvtest::JpegOptions options;
        options.width = width;
        options.height = height;
        options.progressive = progressive;
        options.quality = 92;
        return fvtest::buildJpeg(options);
    };
    const auto refined = [](int side, bool flat) {
        fvtest::JpegOptions options;
        options.width = options.height = side;
        options.grayscale = options.progressive = options.optimizeCoding = true;
        options.flat = flat;
        options.refinedBits = 10;
        return fvtest::buildJpeg(options);
    };
    add("progressive gray 6000 x 6000 flat, 704 scans", "scans_flat.jpg", refined(6000, true), false);
    add("control: progressive gray 2048 x 2048 detailed, 704 scans", "scans_real.jpg", refined(2048, false), true);
    add("control: builder 6000 x 4000 baseline", "real_b.jpg", real(6000, 4000, false), true);
    add("control: builder 6000 x 4000 progressive", "real_p.jpg", real(6000, 4000, true), true);
    // Flat progressive frames as real encoders write them (libjpeg's own
    // script): coefficients hundreds of times their file.
    const auto flat = [](bool grayscale, bool fullChroma) {
        fvtest::JpegOptions options;
        options.width = 8000;
        options.height = 6000;
        options.grayscale = grayscale;
        options.fullChroma = fullChroma;
        options.progressive = options.flat = true;
        return fvtest::buildJpeg(options);
    };
    add("control: builder 8000 x 6000 progressive flat, gray", "flat_g.jpg", flat(true, false), true);
    add("control: builder 8000 x 6000 progressive flat, colour", "flat_c.jpg", flat(false, false), true);
    add("control: builder 8000 x 6000 progressive flat, 4:4:4", "flat_c444.jpg", flat(false, true), true);
    for (const std::string &path : controls)
        files.push_back({"control: " + std::filesystem::path(path).filename().string(), path, true});
    return files;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 3;
    std::vector<std::string> controls;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--control") && i + 1 < argc) {
            controls.emplace_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--rounds R] [--control FILE]...\n", argv[0]);
            return 2;
        }
    }
    char pattern[] = "/tmp/jpegverify_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    int failures = 0;
    std::printf("%-56s %10s %10s %11s  %s\n", "file", "bytes", "time (s)", "peak (MB)", "verdict");
    for (const BenchFile &f : makeFiles(dir, controls)) {
        std::vector<double> times;
        long peak = 0;
        Report last;
        bool ok = true;
        for (int round = 0; round < rounds && ok; ++round) {
            ok = measure(f.path, last);
            times.push_back(last.seconds);
            peak = std::max(peak, last.peakKiB);
        }
        std::sort(times.begin(), times.end());
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(f.path, ec);
        // A control is a real picture: it must pass, in what its size needs.
        const bool goal = ok && (f.control ? last.passed : times[times.size() / 2] <= 2.0 && peak <= 64 * 1024);
        if (!goal) ++failures;
        std::printf("%-56s %10llu %10.3f %11.1f  %s%s%s%s\n", f.label.c_str(), static_cast<unsigned long long>(bytes),
                    times[times.size() / 2], static_cast<double>(peak) / 1024.0,
                    !ok ? "no report" : last.passed ? "passes" : "fails", last.message[0] ? ": " : "", last.message,
                    goal ? "" : "  [past the goal]");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
