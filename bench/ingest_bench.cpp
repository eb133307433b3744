// The ingestion engine against `cp -r` and `sync` on the same disk, with the
// settings a photographer actually uses.
//
//   ingest_bench [--mode card|small|again|reader] [--cards N] [--count N]
//                [--min-kb A] [--max-kb B] [--rounds R] [--dir FOLDER]
//                [--backup | --no-backup] [--verify] [--bare] [--reader-only]
//                [--full] [--gps] [--keep]
//
// Modes:
//   card    (default) N cards (default 1) of 400 camera-sized images each
//           (5-25 MB; a third JPEGs, the rest TIFF-based raws), default
//           settings: backup root on, names and folders from the Exif dates,
//           sidecars from the metadata template. The baseline copies every
//           card to every root the engine writes (one `cp -r` per root and
//           card, the cards in parallel), then one `sync`.
//   small   1,000 JPEGs of 80 KB to 2 MB, default settings without backup.
//   again   The same card again: the card is ingested once untimed (and once
//           more, timed, as the first ingestion's figure; with --gps the one
//           untimed run gives that figure), then ingested
//           again into the same roots, where every image is a duplicate and
//           nothing is written. The baseline is `rsync -ac` of the card over a
//           complete copy of it, once per root the engine holds (it reads both
//           sides of every pair, as a content check must); without rsync,
//           `diff -rq`, which reads the same bytes without checksumming them.
//           1,000 JPEGs of 80 KB, default settings (backup on); --full: 100
//           camera-sized images of 10-25 MB (two of three raws); --gps: a
//           GPX track is loaded for every run, so the first ingestion tags
//           the copies with ExifTool and the same card again meets tagged
//           copies.
//   reader  The capture dates of 1,000 JPEGs through the image reader,
//           against `exiv2` given every file in one run, and against a plain
//           open, read of 64 KiB and close of every file.
//
// The engine runs in a process of its own (its peak memory is its own), with
// the argument vector FVParams builds from the presets' defaults; --verify
// turns JPEG verification on, --no-backup the backup root off, --bare gives
// the old vector (modification-time names, no sidecars).
//
// After one warm-up round, each round runs the engine and the baseline once,
// taking turns at going first; the median, minimum and maximum of the per-round
// ratios are printed with the engine's peak resident memory.
//
// Goals: one card <= 1.10 (with verification <= 1.5); small files <= 1.3;
// the same card again <= 1.5 (after GPS tagging <= 2) and no slower than the
// first ingestion;
// eight cards <= 1.05 (with verification <= 1.5); reader >= 3x exiv2 and
// within 2x the plain reads; peak memory <= 64 MB everywhere.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/bench_engine.h"
#include "bench/bench_fixtures.h"
#include "bench/bench_process.h"
#include "share/imagefile/TV_TIFF.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string mode = "card";
    int cards = 1;
    int count = -1;
    long long minKb = -1;
    long long maxKb = -1;
    int rounds = 5;
    std::string dir = "/work/tmp-bench";
    int backup = -1;   // -1: the mode's default
    bool verify = false;
    bool bare = false;
    bool readerOnly = false;
    bool keep = false;   // leave the folder with the last round's copies for a look
    bool full = false;   // again: camera-sized images instead of small JPEGs
    bool gps = false;    // again: a track loaded, the copies tagged by the first run
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void removeTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The baseline: every card copied to every root, cards in parallel, then sync.
bool baselineCopy(const std::string& root, int cards, int roots) {
    std::vector<std::thread> chains;
    std::vector<char> ok(static_cast<size_t>(cards), 1);
    for (int c = 0; c < cards; ++c) {
        chains.emplace_back([&, c] {
            for (int r = 0; r < roots; ++r) {
                const std::string target = root + "/cp/root" + std::to_string(r);
                std::error_code ec;
                fs::create_directories(target, ec);
                if (!bench::runProgram({"/bin/cp", "-r", "--preserve=timestamps", bench::cardRoot(root, c),
                                        target + "/card" + std::to_string(c)}))
                    ok[static_cast<size_t>(c)] = 0;
            }
        });
    }
    for (std::thread& t : chains) t.join();
    return bench::runProgram({"/bin/sync"}) && std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

struct Round {
    double engine = 0;
    double baseline = 0;
};

// Times the engine and its baseline in turns over `count` rounds after a
// warm-up, the engine first in even rounds, so that neither always meets a
// cache the other warmed. A turn gives its seconds, or a negative number when
// it failed (having said why); then no more rounds are run.
bool alternateRounds(int count, const char* baselineName, const std::function<double(int round)>& engineTurn,
                     const std::function<double()>& baselineTurn, std::vector<Round>& rounds) {
    for (int round = 0; round <= count; ++round) {
        Round r;
        const bool engineFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            double& seconds = (turn == 0) == engineFirst ? r.engine : r.baseline;
            seconds = (turn == 0) == engineFirst ? engineTurn(round) : baselineTurn();
            if (seconds < 0) return false;
        }
        if (round == 0) {
            printf("warm-up: engine %.3f s, baseline %.3f s\n", r.engine, r.baseline);
            continue;
        }
        printf("round %d (%s first): engine %.3f s, baseline %.3f s, ratio %.3f\n", round,
               engineFirst ? "engine" : baselineName, r.engine, r.baseline, r.engine / r.baseline);
        fflush(stdout);
        rounds.push_back(r);
    }
    return true;
}

void printSummary(const std::vector<Round>& rounds, const char* engineName, const char* baselineName,
                  const char* goal) {
    std::vector<double> ratios, engine, baseline;
    for (const Round& r : rounds) {
        ratios.push_back(r.engine / r.baseline);
        engine.push_back(r.engine);
        baseline.push_back(r.baseline);
    }
    printf("%s median %.3f s (min %.3f, max %.3f)\n", engineName, bench::median(engine),
           *std::min_element(engine.begin(), engine.end()), *std::max_element(engine.begin(), engine.end()));
    printf("%s median %.3f s (min %.3f, max %.3f)\n", baselineName, bench::median(baseline),
           *std::min_element(baseline.begin(), baseline.end()),
           *std::max_element(baseline.begin(), baseline.end()));
    printf("ratio %s / %s: median %.3f (min %.3f, max %.3f) %s\n", engineName, baselineName, bench::median(ratios),
           *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()), goal);
}

int runCopyMode(const Options& o, const std::string& self, const std::string& root) {
    const bool small = o.mode == "small";
    bench::EngineSettings settings;
    settings.cards = o.cards;
    settings.backup = o.backup >= 0 ? o.backup == 1 : !small;
    settings.verify = o.verify;
    settings.bare = o.bare;

    long long bytes = 0;
    for (int c = 0; c < o.cards; ++c) {
        bench::CardSpec spec;
        spec.cardIndex = c;
        spec.count = o.count > 0 ? o.count : small ? 1000 : 400;
        spec.minBytes = (o.minKb > 0 ? o.minKb : small ? 80 : 5 * 1024) * 1024;
        spec.maxBytes = (o.maxKb > 0 ? o.maxKb : small ? 2048 : 25 * 1024) * 1024;
        spec.rawsToo = !small;
        const long long made = bench::makeCard(bench::cardRoot(root, c), spec);
        if (made < 0) {
            fprintf(stderr, "could not write card %d\n", c);
            return 1;
        }
        bytes += made;
    }
    sync();
    const int roots = settings.backup ? 2 : 1;
    printf("%d card(s), %.0f MB in all; backup %s, JPEG verification %s, %s vector\n", o.cards,
           static_cast<double>(bytes) / 1048576.0, settings.backup ? "on" : "off", settings.verify ? "on" : "off",
           settings.bare ? "bare" : "default");
    printf("baseline: %d x cp -r per card (cards in parallel) + sync\n", roots);

    long peakKb = 0;
    const auto engineTurn = [&](int round) {
        const bench::EngineOutcome e = bench::runEngineProcess(self, root, settings);
        if (!e.ok) {
            fprintf(stderr, "ingestion failed:\n%s\n", e.failure.c_str());
            return -1.0;
        }
        const long long copied = bench::treeBytes(root + "/engine/primary") +
                                 (settings.backup ? bench::treeBytes(root + "/engine/backup") : 0);
        if (copied < bytes * roots) {
            fprintf(stderr, "the engine copied %lld bytes of %lld\n", copied, bytes * roots);
            return -1.0;
        }
        peakKb = std::max(peakKb, e.peakKb);
        if (!o.keep || round < o.rounds) removeTree(root + "/engine");
        sync();
        return e.seconds;
    };
    const auto baselineTurn = [&] {
        const auto start = Clock::now();
        if (!baselineCopy(root, o.cards, roots)) {
            fprintf(stderr, "cp or sync failed\n");
            return -1.0;
        }
        const double seconds = secondsSince(start);
        removeTree(root + "/cp");
        sync();
        return seconds;
    };
    std::vector<Round> rounds;
    if (!alternateRounds(o.rounds, "cp", engineTurn, baselineTurn, rounds)) return 1;
    const char* goal = o.cards > 1 ? (settings.verify ? "(goal <= 1.5)" : "(goal <= 1.05)")
                       : small     ? "(goal <= 1.3)"
                       : settings.verify ? "(goal <= 1.5)"
                                         : "(goal <= 1.10)";
    printSummary(rounds, "engine", "baseline", goal);
    printf("engine peak RSS: %.1f MB (goal <= 64 MB)\n", static_cast<double>(peakKb) / 1024.0);
    return 0;
}

struct TreeShape {
    long long files = 0;
    long long bytes = 0;
    bool operator==(const TreeShape& other) const { return files == other.files && bytes == other.bytes; }
};

TreeShape treeShape(const std::string& root) {
    TreeShape shape;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        ++shape.files;
        shape.bytes += static_cast<long long>(it->file_size(ec));
    }
    return shape;
}

// The content check a peer makes of a card against a complete copy: every
// pair read on both sides, nothing written.
std::vector<std::string> contentCheckArgv(const std::string& card, const std::string& copy) {
    const std::string rsync = bench::findProgram("rsync");
    if (!rsync.empty()) return {rsync, "-ac", card + "/", copy + "/"};
    return {bench::findProgram("diff"), "-rq", card, copy};
}

int runAgainMode(const Options& o, const std::string& self, const std::string& root) {
    bench::EngineSettings settings;
    settings.backup = o.backup != 0;   // the Master's default is on
    settings.verify = o.verify;
    settings.bare = o.bare;
    bench::CardSpec spec;
    spec.count = o.count > 0 ? o.count : o.full ? 100 : 1000;
    spec.minBytes = (o.minKb > 0 ? o.minKb : o.full ? 10 * 1024 : 80) * 1024;
    spec.maxBytes = (o.maxKb > 0 ? o.maxKb : o.full ? 25 * 1024 : 80) * 1024;
    spec.rawsToo = o.full;
    const std::string card = bench::cardRoot(root, 0);
    const long long bytes = bench::makeCard(card, spec);
    if (bytes < 0) {
        fprintf(stderr, "could not write the card\n");
        return 1;
    }
    if (o.gps) {
        if (bench::findProgram("exiftool").empty()) {
            fprintf(stderr, "--gps needs exiftool on PATH\n");
            return 1;
        }
        settings.gpsTrack = root + "/track.gpx";
        if (!bench::writeTrack(settings.gpsTrack, spec)) {
            fprintf(stderr, "could not write the track\n");
            return 1;
        }
    }
    const int roots = settings.backup ? 2 : 1;
    const bool haveRsync = !bench::findProgram("rsync").empty();
    printf("%d images, %.0f MB; backup %s, JPEG verification %s, GPS tagging %s, %s vector\n", spec.count,
           static_cast<double>(bytes) / 1048576.0, settings.backup ? "on" : "off", settings.verify ? "on" : "off",
           o.gps ? "on" : "off", settings.bare ? "bare" : "default");
    printf("baseline: %d x %s of the card over a complete copy\n", roots,
           haveRsync ? "rsync -ac" : "diff -rq (rsync is not installed)");

    // The first ingestion: once untimed (cold), then again from nothing, timed.
    // With tagging the first ingestion is ExifTool's time and is run once.
    double firstSeconds = 0;
    for (int pass = 0; pass < (o.gps ? 1 : 2); ++pass) {
        removeTree(root + "/engine");
        sync();
        const bench::EngineOutcome e = bench::runEngineProcess(self, root, settings);
        if (!e.ok) {
            fprintf(stderr, "the first ingestion failed:\n%s\n", e.failure.c_str());
            return 1;
        }
        firstSeconds = e.seconds;
    }
    sync();
    const TreeShape ingested = treeShape(root + "/engine");
    if (ingested.bytes < bytes * roots) {
        fprintf(stderr, "the first ingestion copied %lld bytes of %lld\n", ingested.bytes, bytes * roots);
        return 1;
    }
    std::vector<std::string> copies;
    for (int r = 0; r < roots; ++r) {
        copies.push_back(root + "/mirror/root" + std::to_string(r));
        std::error_code ec;
        fs::create_directories(root + "/mirror", ec);
        if (!bench::runProgram({"/bin/cp", "-a", card, copies.back()})) {
            fprintf(stderr, "cp failed\n");
            return 1;
        }
    }
    sync();

    long peakKb = 0;
    const auto engineTurn = [&](int) {
        const bench::EngineOutcome e = bench::runEngineProcess(self, root, settings);
        if (!e.ok) {
            fprintf(stderr, "the same card again failed:\n%s\n", e.failure.c_str());
            return -1.0;
        }
        if (!(treeShape(root + "/engine") == ingested)) {
            fprintf(stderr, "the same card again changed the roots\n");
            return -1.0;
        }
        peakKb = std::max(peakKb, e.peakKb);
        return e.seconds;
    };
    const auto baselineTurn = [&] {
        const auto start = Clock::now();
        for (const std::string& copy : copies) {
            if (!bench::runProgram(contentCheckArgv(card, copy))) {
                fprintf(stderr, "the content check of the copy failed\n");
                return -1.0;
            }
        }
        return secondsSince(start);
    };
    std::vector<Round> rounds;
    if (!alternateRounds(o.rounds, "baseline", engineTurn, baselineTurn, rounds)) return 1;
    printSummary(rounds, "again", haveRsync ? "rsync -ac" : "diff -rq", o.gps ? "(goal <= 2)" : "(goal <= 1.5)");
    std::vector<double> again;
    for (const Round& r : rounds) again.push_back(r.engine);
    printf("first ingestion%s %.3f s; the same card again (median) / first ingestion: %.3f (goal <= 1)\n",
           o.gps ? " (once, cold)" : "", firstSeconds, bench::median(again) / firstSeconds);
    printf("engine peak RSS: %.1f MB (goal <= 64 MB)\n", static_cast<double>(peakKb) / 1024.0);
    return 0;
}

std::vector<std::string> jpegsBelow(const std::string& root) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".JPG") files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The capture date of every file as the macro engine reads it.
bool readerPass(const std::vector<std::string>& files) {
    size_t found = 0;
    for (const std::string& path : files) {
        TV_TIFF reader;
        if (!reader.open(path.c_str(), true, true, true, false, false)) continue;
        const char* when = reader.header->fields->find("DateTimeOriginal");
        if (when != nullptr && *when != 0) ++found;
        reader.close();
    }
    return found == files.size();
}

void plainPass(const std::vector<std::string>& files) {
    static char buffer[64 * 1024];
    for (const std::string& path : files) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (read(fd, buffer, sizeof buffer) < 0) perror("read");
        close(fd);
    }
}

int runReaderMode(const Options& o, const std::string& root) {
    bench::CardSpec spec;
    spec.count = o.count > 0 ? o.count : 1000;
    spec.minBytes = (o.minKb > 0 ? o.minKb : 80) * 1024;
    spec.maxBytes = (o.maxKb > 0 ? o.maxKb : 2048) * 1024;
    spec.rawsToo = false;
    if (bench::makeCard(bench::cardRoot(root, 0), spec) < 0) return 1;
    const std::vector<std::string> files = jpegsBelow(bench::cardRoot(root, 0));
    if (o.readerOnly) {
        for (int i = 0; i < o.rounds; ++i) {
            if (!readerPass(files)) fprintf(stderr, "a capture date was not found\n");
        }
        return 0;
    }
    const std::string exiv2 = bench::findProgram("exiv2");
    std::vector<std::string> exiv2Argv = {exiv2, "-q", "-K", "Exif.Photo.DateTimeOriginal", "-Pv"};
    exiv2Argv.insert(exiv2Argv.end(), files.begin(), files.end());
    printf("%zu JPEGs; exiv2 %s\n", files.size(), exiv2.empty() ? "not installed: that comparison is left out" : exiv2.c_str());

    std::vector<Round> versusExiv2, versusPlain;
    for (int round = 0; round <= o.rounds; ++round) {
        double reader = 0, plain = 0, other = 0;
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (turn + round) % 3;
            const auto start = Clock::now();
            if (which == 0) {
                if (!readerPass(files)) {
                    fprintf(stderr, "a capture date was not found\n");
                    return 1;
                }
                reader = secondsSince(start);
            } else if (which == 1) {
                plainPass(files);
                plain = secondsSince(start);
            } else if (!exiv2.empty()) {
                const pid_t pid = bench::startProgram(exiv2Argv);
                bench::waitProgram(pid);
                other = secondsSince(start);
            }
        }
        if (round == 0) continue;
        printf("round %d: reader %.4f s, plain reads %.4f s%s", round, reader, plain, exiv2.empty() ? "\n" : "");
        if (!exiv2.empty()) printf(", exiv2 %.4f s\n", other);
        versusPlain.push_back({reader, plain});
        if (!exiv2.empty()) versusExiv2.push_back({other, reader});
    }
    printSummary(versusPlain, "reader", "plain reads", "(goal <= 2)");
    if (!versusExiv2.empty()) printSummary(versusExiv2, "exiv2", "reader", "(goal >= 3)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc >= 4 && strcmp(argv[1], "--engine-process") == 0) {
        bench::EngineSettings s;
        for (int i = 4; i < argc; ++i) {
            if (strcmp(argv[i], "--cards") == 0 && i + 1 < argc) s.cards = atoi(argv[++i]);
            else if (strcmp(argv[i], "--no-backup") == 0) s.backup = false;
            else if (strcmp(argv[i], "--verify") == 0) s.verify = true;
            else if (strcmp(argv[i], "--bare") == 0) s.bare = true;
            else if (strcmp(argv[i], "--gps") == 0 && i + 1 < argc) s.gpsTrack = argv[++i];
        }
        return bench::engineProcessMain(argv[2], s, argv[3]);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mode" && hasValue) o.mode = argv[++i];
        else if (arg == "--cards" && hasValue) o.cards = atoi(argv[++i]);
        else if (arg == "--count" && hasValue) o.count = atoi(argv[++i]);
        else if (arg == "--min-kb" && hasValue) o.minKb = atoll(argv[++i]);
        else if (arg == "--max-kb" && hasValue) o.maxKb = atoll(argv[++i]);
        else if (arg == "--rounds" && hasValue) o.rounds = atoi(argv[++i]);
        else if (arg == "--dir" && hasValue) o.dir = argv[++i];
        else if (arg == "--backup") o.backup = 1;
        else if (arg == "--no-backup") o.backup = 0;
        else if (arg == "--verify") o.verify = true;
        else if (arg == "--bare") o.bare = true;
        else if (arg == "--reader-only") o.readerOnly = true;
        else if (arg == "--keep") o.keep = true;
        else if (arg == "--full") o.full = true;
        else if (arg == "--gps") o.gps = true;
        else {
            fprintf(stderr,
                    "usage: %s [--mode card|small|again|reader] [--cards N] [--count N] [--min-kb A] [--max-kb B]\n"
                    "          [--rounds R] [--dir FOLDER] [--backup|--no-backup] [--verify] [--bare] [--reader-only]\n"
                    "          [--full] [--gps] [--keep]\n",
                    argv[0]);
            return 2;
        }
    }
    if (o.cards < 1 || o.cards > 8 || o.rounds < 1 || (o.minKb > 0 && o.maxKb > 0 && o.maxKb < o.minKb) ||
        (o.mode != "card" && o.mode != "small" && o.mode != "again" && o.mode != "reader") ||
        ((o.full || o.gps) && o.mode != "again")) {
        fprintf(stderr, "bad options\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(o.dir, ec);
    std::string pattern = o.dir + "/ingest-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    setenv("TZ", "UTC", 1);
    tzset();
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    const int status = o.mode == "reader"  ? runReaderMode(o, root)
                       : o.mode == "again" ? runAgainMode(o, self, root)
                                           : runCopyMode(o, self, root);
    if (o.keep) printf("kept: %s\n", root.c_str());
    else removeTree(root);
    return status;
}
