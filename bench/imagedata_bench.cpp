// The picture comparison a second ingestion of a card runs when a file of the
// same name and capture time already stands under a root, against `cmp` of
// the same two files.
//
//   imagedata_bench [--rounds R] [--timeout S] [--dir FOLDER] [--only NAME]
//
// Pairs: a camera-sized NEF-like raw (24 MiB of sensor data, a JPEG preview,
// real Exif) and a small JPEG, each with its copy tagged with GPS positions
// by ExifTool (a plain copy when ExifTool is missing), then damaged or
// crafted pairs a card may hold:
// a chain of 65 directories, SubIFDs typed SLONG, a 1 MiB file of SubIFDs
// entries that all list one array of 2^18 zero offsets, 2^18 strips that
// are all the same 1 MiB (and 2^16 of them, and 2^18 that each start one
// byte further in), an 8 MiB X3F whose 1,000 directory sections all
// name the same 4 MiB of zeros (and each one byte further in), and a 4.4 MB
// RW2 whose first directory names one embedded JPEG 4,000 times, the JPEG
// opening with 66 APP segments of 64 KiB (every walk of it reads a few bytes
// 64 KiB apart).
//
// Each comparison runs in a child process of its own, with its address space
// capped at 4 GiB and killed after the time-out (default 60 s), so the time
// and the peak resident memory above the child's own are the comparison's.
// After one warm-up round, each round runs the comparison and `cmp -s` once,
// taking turns at going first; the medians are printed, with the time of a
// plain read of both files whole in 1 MiB blocks (cmp -s stops at the first
// difference, and at once when the sizes differ), and the read calls the
// comparison made and the bytes they took, as the kernel counts them.
//
// Goals: the camera-sized pair within 2.5x a plain read of both files, every
// crafted pair within 50 ms (a comparison that gives up reads a few times
// the files at most), and no comparison above 8 MB of peak memory over its
// process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/bench_process.h"
#include "share/FVP/ingest/image_data_match.h"
#include "tests/support/camera_raws.h"
#include "tests/support/costly_files.h"
#include "tests/support/image_data_match_text.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/tiff_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kTaken = "2024:03:15 10:01:00";
const char* kTakenLater = "2024:03:15 10:01:01";

struct Options {
    int rounds = 5;
    int timeoutSeconds = 60;
    std::string dir;
    std::string only;
};

struct Pair {
    std::string name;
    std::string a, b;
};

// What one comparison in its child did.
struct Measure {
    bool finished = false;
    double seconds = 0;
    long peakKb = 0;   // above the child's resident memory before comparing
    ImageDataMatch verdict = ImageDataMatch::Uncomparable;
    uint64_t readCalls = 0;   // read and pread calls (/proc/self/io syscr)
    uint64_t readBytes = 0;   // bytes they took (rchar)
};

// The process's read calls and bytes read so far (/proc/self/io).
void processReads(uint64_t& calls, uint64_t& bytes) {
    std::ifstream io("/proc/self/io");
    std::string line;
    while (std::getline(io, line)) {
        if (line.compare(0, 6, "syscr:") == 0) calls = strtoull(line.c_str() + 6, nullptr, 10);
        if (line.compare(0, 6, "rchar:") == 0) bytes = strtoull(line.c_str() + 6, nullptr, 10);
    }
}

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return atol(line.c_str() + length);
    }
    return 0;
}

bool writeFile(const std::string& path, const fvtest::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

Measure compareInChild(const Pair& pair, int timeoutSeconds) {
    Measure measure;
    int fds[2];
    if (pipe(fds) != 0) return measure;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const rlimit cap{4ull << 30, 4ull << 30};
        setrlimit(RLIMIT_AS, &cap);
        // Resets the peak to the memory in use now.
        if (FILE* refs = fopen("/proc/self/clear_refs", "w")) {
            fputs("5", refs);
            fclose(refs);
        }
        const long before = statusKb("VmRSS:");
        uint64_t callsBefore = 0, bytesBefore = 0;
        processReads(callsBefore, bytesBefore);
        const auto start = Clock::now();
        Measure child;
        child.verdict = compareImageData(pair.a.c_str(), pair.b.c_str());
        child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        processReads(child.readCalls, child.readBytes);
        child.readCalls -= callsBefore;
        child.readBytes -= bytesBefore;
        child.peakKb = statusKb("VmHWM:") - before;
        child.finished = true;
        const ssize_t written = write(fds[1], &child, sizeof child);
        _exit(written == static_cast<ssize_t>(sizeof child) ? 0 : 1);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return measure;
    }
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, timeoutSeconds * 1000) == 1 && read(fds[0], &measure, sizeof measure) == sizeof measure) {
        waitpid(pid, nullptr, 0);
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        measure = Measure{};
        measure.seconds = timeoutSeconds;
    }
    close(fds[0]);
    return measure;
}

// `cmp -s` of the pair: its time and its own peak memory.
double timeCmp(const std::string& cmp, const Pair& pair, long& peakKb) {
    const auto start = Clock::now();
    const pid_t pid = bench::startProgram({cmp, "-s", pair.a, pair.b});
    int status = 0;
    rusage usage{};
    if (pid > 0) wait4(pid, &status, 0, &usage);
    peakKb = usage.ru_maxrss;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both files read whole in 1 MiB blocks.
double timeReadBoth(const Pair& pair) {
    std::vector<char> buffer(1 << 20);
    const auto start = Clock::now();
    for (const std::string* path : {&pair.a, &pair.b}) {
        const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
        close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Noise that only `seed` decides.
fvtest::Bytes noise(uint32_t seed, size_t size) {
    fvtest::Bytes data(size);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        memcpy(data.data() + i, &state, 8);
    }
    return data;
}

// A camera-sized NEF-like raw: a thumbnail in IFD0, a 1,600 x 1,067 JPEG
// preview and 24 MiB of sensor data in SubIFDs, the Exif a camera writes.
fvtest::Bytes cameraSizedRaw() {
    fvtest::JpegOptions preview;
    preview.width = 1600;
    preview.height = 1067;
    preview.seed = 7;
    fvtest::TiffBuilder raw(false);
    raw.ifd0().ascii(271, "NIKON CORPORATION").ascii(272, "NIKON D700").ascii(306, kTaken).stripImage(160, 120, 120);
    raw.ifd0().subIFD().shortValue(259, 6).blob(513, fvtest::buildJpeg(preview), 514);
    raw.ifd0().subIFD().longValue(256, 4288).longValue(257, 2848).shortValue(259, 1).blob(273, noise(7, 24u << 20),
                                                                                         279);
    raw.ifd0().exif().ascii(36867, kTaken).ascii(36868, kTaken).ascii(272, "NIKON D700");
    return raw.build();
}

bool tagWithExifTool(const std::string& exiftool, const std::string& path) {
    return bench::runProgram({exiftool, "-q", "-m", "-overwrite_original_in_place", "-gps:GPSLatitudeRef=N",
                              "-gps:GPSLatitude=45.5", "-gps:GPSLongitudeRef=E", "-gps:GPSLongitude=7.25", path});
}

// The pairs' names and paths; with `write`, their files are written too.
bool makePairs(const std::string& dir, bool write, std::vector<Pair>& pairs) {
    const auto add = [&](const std::string& name, const auto& a, const auto& b) {
        Pair pair{name, dir + "/" + name + ".a", dir + "/" + name + ".b"};
        pairs.push_back(pair);
        return !write || (writeFile(pair.a, a()) && writeFile(pair.b, b()));
    };
    bool ok = true;
    const auto raw = [] { return cameraSizedRaw(); };
    ok &= add("camera_raw_tagged", raw, raw);
    if (write) {
        const std::string exiftool = bench::findProgram("exiftool");
        if (!exiftool.empty() && !tagWithExifTool(exiftool, pairs.back().b)) ok = false;
        if (exiftool.empty()) printf("exiftool is missing: the camera-sized pair is a plain copy\n");
    }
    // A small JPEG (the size of a camera's thumbnail-quality shot) tagged
    // the same way: the cost of one comparison beyond its reads.
    const auto smallJpeg = [] {
        fvtest::TiffBuilder exif(true);
        exif.ifd0().ascii(271, "NIKON CORPORATION").ascii(272, "NIKON D700").ascii(306, kTaken);
        exif.ifd0().exif().ascii(36867, kTaken);
        fvtest::JpegOptions options;
        options.width = 640;
        options.height = 480;
        options.exifTiff = exif.build();
        return fvtest::buildJpeg(options);
    };
    ok &= add("jpeg_small_tagged", smallJpeg, smallJpeg);
    if (write) {
        const std::string exiftool = bench::findProgram("exiftool");
        if (!exiftool.empty() && !tagWithExifTool(exiftool, pairs.back().b)) ok = false;
    }
    ok &= add("chain_65_directories", [] { return fvtest::tiffDirectoryChain(kTaken, 65, 0x80); },
              [] { return fvtest::tiffDirectoryChain(kTaken, 65, 0x81); });
    ok &= add("subifds_slong", [] { return fvtest::nefLikeRaw(kTaken, 1, fvtest::kSLong); },
              [] { return fvtest::nefLikeRaw(kTaken, 2, fvtest::kSLong); });
    ok &= add("subifds_bomb", [] { return fvtest::subIfdsBomb(kTaken, 1u << 18, 0x80); },
              [] { return fvtest::subIfdsBomb(kTakenLater, 1u << 18, 0x80); });
    ok &= add("strips_all_one_mib", [] { return fvtest::overlappingStrips(kTaken, 1u << 18, 1u << 20, 1, false); },
              [] { return fvtest::overlappingStrips(kTakenLater, 1u << 18, 1u << 20, 1, false); });
    ok &= add("strips_65536_one_mib", [] { return fvtest::overlappingStrips(kTaken, 1u << 16, 1u << 20, 1, false); },
              [] { return fvtest::overlappingStrips(kTakenLater, 1u << 16, 1u << 20, 1, false); });
    ok &= add("strips_shifted", [] { return fvtest::overlappingStrips(kTaken, 1u << 18, 1u << 20, 1, true); },
              [] { return fvtest::overlappingStrips(kTakenLater, 1u << 18, 1u << 20, 1, true); });
    ok &= add("x3f_1000_sections", [] { return fvtest::x3fRepeatedZeroSections(kTaken, 1, 997, 4u << 20, 4u << 20); },
              [] { return fvtest::x3fRepeatedZeroSections(kTakenLater, 1, 997, 4u << 20, 4u << 20); });
    ok &= add("x3f_sections_shifted",
              [] { return fvtest::x3fRepeatedZeroSections(kTaken, 1, 997, 4u << 20, 4u << 20, true); },
              [] { return fvtest::x3fRepeatedZeroSections(kTakenLater, 1, 997, 4u << 20, 4u << 20, true); });
    ok &= add("rw2_jpeg_named_4000", [] { return fvtest::repeatedJpegRw2(kTaken, 4000, 66, 1); },
              [] { return fvtest::repeatedJpegRw2(kTakenLater, 4000, 66, 1); });
    return ok;
}

// Writes the pairs in a child, so this process stays small and the peak
// memory `cmp` inherits from it at its start says little more than its own.
bool writePairs(const std::string& dir) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<Pair> pairs;
        const bool ok = makePairs(dir, true, pairs);
        fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue) {
            o.rounds = std::max(1, atoi(argv[++i]));
        } else if (arg == "--timeout" && hasValue) {
            o.timeoutSeconds = std::max(1, atoi(argv[++i]));
        } else if (arg == "--dir" && hasValue) {
            o.dir = argv[++i];
        } else if (arg == "--only" && hasValue) {
            o.only = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--rounds R] [--timeout S] [--dir FOLDER] [--only NAME]\n", argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return 2;
    const std::string cmp = bench::findProgram("cmp");
    if (cmp.empty()) {
        fprintf(stderr, "cmp is missing\n");
        return 1;
    }
    std::string base = o.dir.empty() ? fs::temp_directory_path().string() : o.dir;
    std::string dir = base + "/imagedata_bench.XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        fprintf(stderr, "cannot make a folder in %s\n", base.c_str());
        return 1;
    }
    std::vector<Pair> pairs;
    if (!writePairs(dir) || !makePairs(dir, false, pairs)) {
        fprintf(stderr, "cannot write the pairs in %s\n", dir.c_str());
        fs::remove_all(dir);
        return 1;
    }
    printf("%-22s %8s %13s %10s %8s %9s %8s %9s %9s %10s\n", "pair", "MB each", "verdict", "compare s", "peak MB",
           "cmp s", "ratio", "read s", "reads", "MB read");
    long cmpPeakKb = 0;
    for (const Pair& pair : pairs) {
        if (!o.only.empty() && pair.name != o.only) continue;
        std::vector<double> compareTimes, cmpTimes, readTimes;
        long peakKb = 0;
        Measure last;
        for (int round = 0; round <= o.rounds; ++round) {
            Measure measure;
            double cmpSeconds = 0;
            if (round % 2 == 0) {
                measure = compareInChild(pair, o.timeoutSeconds);
                cmpSeconds = timeCmp(cmp, pair, cmpPeakKb);
            } else {
                cmpSeconds = timeCmp(cmp, pair, cmpPeakKb);
                measure = compareInChild(pair, o.timeoutSeconds);
            }
            const double readSeconds = timeReadBoth(pair);
            last = measure;
            if (!measure.finished) break;   // a comparison past the time-out is not run again
            if (round == 0) continue;       // warm-up
            compareTimes.push_back(measure.seconds);
            cmpTimes.push_back(cmpSeconds);
            readTimes.push_back(readSeconds);
            peakKb = std::max(peakKb, measure.peakKb);
        }
        const double size = static_cast<double>(fs::file_size(pair.a)) / (1 << 20);
        if (!last.finished) {
            printf("%-22s %8.2f %13s %10s %8s %9s %8s %9s %9s %10s\n", pair.name.c_str(), size, "killed",
                   (">" + std::to_string(o.timeoutSeconds)).c_str(), "-", "-", "-", "-", "-", "-");
        } else {
            const double compareMedian = bench::median(compareTimes), cmpMedian = bench::median(cmpTimes);
            printf("%-22s %8.2f %13s %10.4f %8.2f %9.4f %8.2f %9.4f %9llu %10.1f\n", pair.name.c_str(), size,
                   fvtest::matchName(last.verdict), compareMedian, peakKb / 1024.0, cmpMedian,
                   cmpMedian > 0 ? compareMedian / cmpMedian : 0.0, bench::median(readTimes),
                   static_cast<unsigned long long>(last.readCalls), last.readBytes / 1e6);
        }
        fflush(stdout);
    }
    printf("cmp's peak resident memory (at least this process's, which it starts from): %.2f MB\n",
           cmpPeakKb / 1024.0);
    fs::remove_all(dir);
    return 0;
}
