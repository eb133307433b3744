// What the image reader costs per card file: files whose counts, lengths and
// offsets claim far more than the file holds (the test builders' shapes at
// full size) and camera-like files with real Exif, each read on its own in a
// child process (so the peak memory printed is that file's) through the two
// paths every card file can take, and the examine window's for the files
// made to list a great deal:
//   date     the duplicate key's capture-date look-up (getDateTimeString)
//   preview  the preview step: open with every field collected, choose and
//            fetch the largest JPEG preview, write it with its Exif segment
//   listing  the examine window: the whole structure listed, its text kept
//            whole as the window keeps it
// For each file and path: the median time and the largest peak resident
// memory over the rounds, the read calls the child made and the bytes they
// took (as the kernel counts them, /proc/self/io), and what the reader made
// of the file.
//
//   reader_bounds_bench [--dir FOLDER] [--rounds R] [--only TEXT] [--timeout SECONDS]
//
// The files are written below FOLDER (a temporary folder by default) and
// removed afterwards. Only the reader's public calls are used, so the same
// source measures an older reader too.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_fixtures.h"
#include "share/imagefile/TV_TIFF.h"
#include "tests/support/costly_files.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/process_reads.h"

namespace {

namespace fs = std::filesystem;
using fvtest::Bytes;

struct Options {
    std::string dir;
    int rounds = 3;
    std::string only;
    int timeoutSeconds = 300;
};

enum class Mode { Date, Preview, Listing };

const char* modeName(Mode m) { return m == Mode::Date ? "date" : m == Mode::Preview ? "preview" : "listing"; }

struct BenchFile {
    std::string label;
    std::string path;
    bool listing = false;  // also read as the examine window reads it
};

struct Result {
    bool finished = false;  // the child ended normally within the time-out
    double seconds = 0;
    long peakKiB = 0;
    int opened = 0;
    int written = -1;  // preview path: 1 written, 0 not, -1 no preview found
    unsigned long long listed = 0;  // listing path: bytes of listing text
    uint64_t readCalls = 0;
    uint64_t readBytes = 0;
    char error[120] = {};
};

bool writeFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// What the child reports through its pipe.
struct Report {
    double seconds;
    long peakKiB;
    int opened;
    int written;
    unsigned long long listed;
    uint64_t readCalls;
    uint64_t readBytes;
    char error[120];
};

Report readOnce(const std::string& path, Mode mode) {
    Report r{};
    r.written = -1;
    const fvtest::ProcessReads before = fvtest::processReads();
    const auto start = std::chrono::steady_clock::now();
    if (mode == Mode::Listing) {
        TV_TIFF reader;
        std::string listing;
        reader.setListingSink([&](std::string_view piece) { listing.append(piece); });
        r.opened = reader.open(path.c_str(), true, false, false, false, false) ? 1 : 0;
        r.listed = listing.size();
        std::snprintf(r.error, sizeof r.error, "%s", r.opened ? "" : reader.errmsg);
        reader.close();
    } else if (mode == Mode::Date) {
        TV_TIFF reader;
        char text[200] = {};
        r.opened = reader.getDateTimeString(path.c_str(), text, sizeof text) ? 1 : 0;
        std::snprintf(r.error, sizeof r.error, "%s", r.opened ? text : reader.errmsg);
        reader.close();
    } else {
        TV_TIFF reader(nullptr, nullptr, true);
        r.opened = reader.open(path.c_str(), true, false, true, false, true) ? 1 : 0;
        std::snprintf(r.error, sizeof r.error, "%s", r.opened ? "" : reader.errmsg);
        if (r.opened) {
            bool isJPEG = false;
            TV_IFD* dir = reader.thumbIFD(isJPEG);
            unsigned long length = 0;
            unsigned char* data = dir != nullptr && isJPEG ? reader.JPEGthumb(dir, length) : nullptr;
            if (data != nullptr) {
                FILE* out = std::fopen("/dev/null", "wb");
                r.written = out != nullptr && reader.writeJPEG(out, data, length, nullptr) ? 1 : 0;
                if (out != nullptr) std::fclose(out);
                std::free(data);
            }
        }
        reader.close();
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const fvtest::ProcessReads taken = fvtest::readsSince(before, fvtest::processReads());
    r.readCalls = taken.calls;
    r.readBytes = taken.bytes;
    return r;
}

// The child: a fresh process of this program (so its peak memory is the
// read's own, not what the parent built), which reads the file once and
// writes its report to standard output.
// The process's own peak resident memory (VmHWM), which a fresh program
// starts anew; 0 when it cannot be read.
long peakResidentKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kib = std::atol(line + 6);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

int childMain(const std::string& path, Mode mode) {
    Report r = readOnce(path, mode);
    r.peakKiB = peakResidentKiB();
    return write(STDOUT_FILENO, &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 1;
}

Result measure(const std::string& self, const std::string& path, Mode mode, int timeoutSeconds) {
    Result result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(1);
        close(fds[1]);
        execl(self.c_str(), self.c_str(), "--child", path.c_str(), modeName(mode), static_cast<char*>(nullptr));
        _exit(1);
    }
    close(fds[1]);
    int status = 0;
    struct rusage usage {};
    const auto start = std::chrono::steady_clock::now();
    pid_t done = 0;
    while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeoutSeconds)) {
            kill(pid, SIGKILL);
            done = wait4(pid, &status, 0, &usage);
            break;
        }
        usleep(2000);
    }
    Report r{};
    const bool reported = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    close(fds[0]);
    result.peakKiB = usage.ru_maxrss;  // the fork's inherited pages included; replaced by the child's own below
    if (done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && reported) {
        result.finished = true;
        result.seconds = r.seconds;
        if (r.peakKiB > 0) result.peakKiB = r.peakKiB;
        result.opened = r.opened;
        result.written = r.written;
        result.listed = r.listed;
        result.readCalls = r.readCalls;
        result.readBytes = r.readBytes;
        std::memcpy(result.error, r.error, sizeof result.error);
        result.error[sizeof result.error - 1] = 0;
    } else {
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::snprintf(result.error, sizeof result.error, "%s",
                      WIFSIGNALED(status) ? (WTERMSIG(status) == SIGKILL ? "time-out or killed" : "crashed")
                                          : "no report");
    }
    return result;
}

std::vector<BenchFile> makeFiles(const std::string& dir) {
    std::vector<BenchFile> files;
    auto add = [&](const std::string& label, const std::string& name, const std::function<Bytes()>& make,
                   bool listing = false) {
        const std::string path = dir + "/" + name;
        if (writeFile(path, make())) files.push_back({label, path, listing});
        else std::fprintf(stderr, "cannot write %s\n", path.c_str());
    };
    add("tiny JPEG (the floor)", "tiny.jpg", [] { return fvtest::buildJpeg({}); });
    add("65,534 entries, each value the whole 1 MB file", "whole_values.tif",
        [] { return fvtest::overlappingDirectoriesTiff(65534, 1, 1 << 20); });
    add("100 directories overlapping one such table", "overlapping.tif",
        [] { return fvtest::overlappingDirectoriesTiff(65534, 100, 1 << 20); });
    add("CRW: 2,000 Artist entries over one 1 MB text", "artists.crw",
        [] { return fvtest::repeatedArtistCrw(2000, 1 << 20); });
    add("1,000 ImageDescriptions of 1 MB and a JPEG preview", "descriptions.nef",
        [] { return fvtest::repeatedDescriptionTiff(1000, 1 << 20, fvtest::buildJpeg({})); });
    add("4 MiB TIFF: two directories of 33,000 201-byte texts naming one", "texts.nef",
        [] { return fvtest::repeatedTextsTiff(33000, 201, fvtest::buildJpeg({}), 4 << 20); });
    add("100 chained directories: whole-file strips, XMP, maker note (4 MB)", "chained.tif",
        [] { return fvtest::chainedWholeFileDirectoriesTiff(100, 4 << 20); });
    add("X3F: 100,000 properties naming one 1,000-character value", "properties.x3f",
        [] { return fvtest::repeatedPropertyX3f(100000, 1000); });
    add("maker note: 65,000 OwnerName look-ups of 1,000 bytes", "ownernames.tif",
        [] { return fvtest::repeatedOwnerNameTiff(65000, 1000); });
    add("4 MB TIFF: 100 directories of values outside the file", "outside.tif",
        [] { return fvtest::valuesOutsideTiff(65534, 100, 4 << 20); }, true);
    add("4 MB CRW: 65,534 ShotInfo entries over one 512-byte value", "shotinfo.crw",
        [] { return fvtest::repeatedShotInfoCrw(65534, 512, 3 << 20); }, true);
    add("X3F: 500,000 property rows naming one 1,000-character value", "rows.x3f",
        [] { return fvtest::repeatedPropertyX3f(500000, 1000, "LENSNAME"); }, true);
    // Reads of a few bytes far apart: each a miss of any window.
    add("4 MB, 100 overlapping directories, DateTimes 64 KiB apart", "far_values.tif",
        [] { return fvtest::farValuesTiff(20000, 100, 4 << 20); });
    add("1 MB, the same", "far_values_1mb.tif", [] { return fvtest::farValuesTiff(20000, 100, 1 << 20); });
    add("CRW: 65,000 TimeStamps taking turns between two places 1 MB apart", "two_places.crw",
        [] { return fvtest::alternatingValuesCrw(65000, 2, 1 << 20); });
    add("CRW: the same among three places", "three_places.crw",
        [] { return fvtest::alternatingValuesCrw(65000, 3, 1 << 20); });
    // A camera-like JPEG and raw (real Exif, thumbnail, 20 MB each).
    const std::string card = dir + "/card";
    bench::CardSpec spec;
    spec.count = 2;
    spec.minBytes = spec.maxBytes = 20ll << 20;
    spec.rawsToo = true;
    if (bench::makeCard(card, spec) > 0) {
        std::vector<std::string> images;
        for (const auto& entry : fs::recursive_directory_iterator(card))
            if (entry.is_regular_file()) images.push_back(entry.path().string());
        std::sort(images.begin(), images.end());
        for (const std::string& image : images)
            files.push_back({std::string("camera-like ") + fs::path(image).extension().string() + " (20 MB)", image});
    }
    return files;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dir" && hasValue) o.dir = argv[++i];
        else if (arg == "--rounds" && hasValue) o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && hasValue) o.only = argv[++i];
        else if (arg == "--timeout" && hasValue) o.timeoutSeconds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--dir FOLDER] [--rounds R] [--only TEXT] [--timeout SECONDS]\n", argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        const Mode mode = std::strcmp(argv[3], "preview") == 0   ? Mode::Preview
                          : std::strcmp(argv[3], "listing") == 0 ? Mode::Listing
                                                                 : Mode::Date;
        return childMain(argv[2], mode);
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    Options o;
    if (!parse(argc, argv, o)) return 2;
    std::string dir = o.dir;
    bool made = false;
    if (dir.empty()) {
        char pattern[] = "/tmp/reader_bounds_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
        made = true;
    } else {
        dir += "/reader_bounds_files";
        fs::create_directories(dir);
        made = true;
    }
    const std::vector<BenchFile> files = makeFiles(dir);
    std::printf("%-68s %-8s %10s %12s %10s %10s  %s\n", "file", "path", "time (s)", "peak (MiB)", "reads",
                "MB read", "result");
    for (const BenchFile& f : files) {
        if (!o.only.empty() && f.label.find(o.only) == std::string::npos) continue;
        for (const Mode mode : {Mode::Date, Mode::Preview, Mode::Listing}) {
            if (mode == Mode::Listing && !f.listing) continue;
            std::vector<double> times;
            long peak = 0;
            Result last;
            // Alternating rounds: the two paths of a file take turns.
            for (int round = 0; round < o.rounds; ++round) {
                last = measure(self, f.path, mode, o.timeoutSeconds);
                times.push_back(last.seconds);
                peak = std::max(peak, last.peakKiB);
                if (!last.finished) break;
            }
            std::sort(times.begin(), times.end());
            const double median = times[times.size() / 2];
            std::string result;
            if (!last.finished) result = last.error;
            else if (mode == Mode::Date) result = last.opened ? std::string("date \"") + last.error + "\"" : std::string("not read: ") + last.error;
            else if (mode == Mode::Listing)
                result = std::to_string(last.listed) + " bytes listed" +
                         (last.opened ? std::string() : std::string(", not read: ") + last.error);
            else if (!last.opened) result = std::string("not read: ") + last.error;
            else result = last.written == 1 ? "preview written" : last.written == 0 ? "preview NOT written" : "no preview";
            std::printf("%-68s %-8s %10.3f %12.1f %10llu %10.1f  %s\n", f.label.c_str(), modeName(mode), median,
                        static_cast<double>(peak) / 1024.0, static_cast<unsigned long long>(last.readCalls),
                        static_cast<double>(last.readBytes) / 1e6, result.c_str());
            std::fflush(stdout);
        }
    }
    if (made) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return 0;
}
