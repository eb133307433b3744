// Reading settings files: PropRead of a preset as the application saves it,
// and of two damaged shapes, a 4 MB file of lines without a TAB and a file of
// 95,000 distinct names; then a linked Destination preset of 80,000 keys
// (0.96 MB) read and copied into a Master preset, as choosing a Master does
// at start-up.
//
//   setfile_bench [--rounds R] [--dir FOLDER]
//
// After one warm-up read of each file, each round reads every file once, the
// order turning by one each round; the median, minimum and maximum time per
// file are printed, then the process's peak resident memory.
//
// Goals: a preset within 1 ms; each damaged shape within 0.5 s (the time of
// reading a few MB, not of its lines times its size); the linked preset read
// and copied within 0.5 s.
#include "share/util/ec.h"
#include "share/util/proper.h"

#include <sys/resource.h>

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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kCategory[] = "Preset_Bench";
const char kHeader[] = "Version\t1\nDate\tTue Dec 15 04:47:51 2026\n";

struct SetFile {
    const char *name;
    std::string text;
    std::vector<double> seconds;
    bool copiedIntoMaster = false;  // read, then copied into a Master preset
};

// A Master preset of the size the application writes: about 120 settings,
// a few of them most-recently-used lists of ten values.
std::string preset() {
    std::string text = kHeader;
    for (int i = 0; i < 120; ++i) {
        text += "Setting" + std::to_string(i) + "\t{@date}/{@filename} " + std::to_string(i) + "\n";
    }
    for (int list = 0; list < 6; ++list) {
        for (int i = 0; i < 10; ++i) {
            text += "ListMRU" + std::to_string(list) + "\tInclude: NEF CR2 " + std::to_string(i) + "\n";
        }
    }
    return text;
}

std::string linesWithoutTab() {
    std::string text = kHeader;
    for (int i = 0; text.size() < (4u << 20); ++i) text += "no tab " + std::to_string(i) + "\n";
    return text + "Last\tafter\n";
}

std::string distinctNames() {
    std::string text = kHeader;
    for (int i = 0; i < 95000; ++i) text += "Name" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
    return text;
}

// A linked preset of 80,000 keys, about 12 bytes a line.
std::string linkedPreset() {
    std::string text = kHeader;
    for (int i = 0; i < 80000; ++i) text += "D" + std::to_string(i) + "\t" + std::to_string(i % 1000) + "\n";
    return text;
}

double readOnce(const SetFile &file) {
    PropSetPtr master;
    if (file.copiedIntoMaster) master = PropRead(kCategory, "preset");
    const Clock::time_point start = Clock::now();
    PropSetPtr set = PropRead(kCategory, file.name);
    if (set && master) PropCopyAll(master.get(), set.get());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!set || set->props.size() < 3) {
        std::fprintf(stderr, "reading %s failed\n", file.name);
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 5;
    std::string dir = fs::temp_directory_path() / "fv_setfile_bench";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rounds R] [--dir FOLDER]\n", argv[0]);
            return 2;
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::create_directories(fs::path(dir) / kCategory);
    if (!PropInit(dir.c_str())) return 1;

    std::vector<SetFile> files = {
        {"preset", preset(), {}},
        {"lines_without_tab", linesWithoutTab(), {}},
        {"distinct_names", distinctNames(), {}},
        {"linked_80000_keys", linkedPreset(), {}, true},
    };
    for (SetFile &file : files) {
        std::ofstream(fs::path(dir) / kCategory / file.name, std::ios::binary) << file.text;
        readOnce(file);  // warm-up: the file in the page cache
    }
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < files.size(); ++k) {
            SetFile &file = files[(k + static_cast<size_t>(round)) % files.size()];
            file.seconds.push_back(readOnce(file));
        }
    }

    std::printf("%-20s %10s %12s %12s %12s\n", "file", "bytes", "median s", "min s", "max s");
    for (const SetFile &file : files) {
        std::printf("%-20s %10zu %12.6f %12.6f %12.6f\n", file.name, file.text.size(), bench::median(file.seconds),
                    *std::min_element(file.seconds.begin(), file.seconds.end()),
                    *std::max_element(file.seconds.begin(), file.seconds.end()));
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    fs::remove_all(dir, ignored);
    return 0;
}
