// Copies a synthetic card of N images (JPEG and TIFF-based raws of 5 to 25 MB)
// once through a headless single-source ingestion into dated folders, and once
// with `cp -r` followed by `sync`; prints both wall times, their ratio and the
// engine's peak resident memory.
//
//   ingest_bench [--count N] [--min-mb A] [--max-mb B] [--rounds R] [--dir FOLDER]
//
// The two copies take turns for R rounds (default 2) and the fastest of each
// is compared, so a burst of other work on the machine does not decide it.
//
// Goal: ratio at most 1.10, peak memory under 64 MB whatever the file sizes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/ingest/control.h"
#include "share/FVP/ingest/ingest.h"
#include "share/FVP/macro/macro.h"
#include "share/FVP/macro/macro_env.h"
#include "share/util/childproc.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A Master preset with nothing in it: the date and sequence macros need no more.
class BenchEnvironment : public MacroEnvironment {
public:
    bool hasMaster() override { return true; }
    std::vector<std::optional<std::string>> masterValues(const std::string&) override { return {}; }
    bool metadataValue(const std::string&, std::string& out) override {
        out.clear();
        return true;
    }
    bool dataForKey(const std::string&, std::string&) override { return false; }
    bool catalogValue(const std::string&, std::string&) override { return false; }
    void logLine(const std::string&) override {}
};

struct Options {
    int count = 1000;
    int minMb = 5;
    int maxMb = 25;
    int rounds = 2;
    std::string dir;
};

bool writeImage(const std::string& path, long long size, unsigned seed, time_t mtime) {
    static const unsigned char kJpegStart[] = {0xFF, 0xD8, 0xFF, 0xE1};
    static const unsigned char kTiffStart[] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    unsigned state = seed * 2654435761u + 7;
    for (char& c : block) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".JPG") == 0) {
        memcpy(block.data(), kJpegStart, sizeof kJpegStart);
    } else {
        memcpy(block.data(), kTiffStart, sizeof kTiffStart);
    }
    for (long long left = size; left > 0;) {
        const long long n = std::min<long long>(left, static_cast<long long>(block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
        block[100] = static_cast<char>(block[100] + 1);   // no two blocks alike
    }
    out.close();
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    return out.good() && utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

long long makeCard(const Options& o, const std::string& card) {
    long long total = 0;
    const time_t start = 1710496800;   // a shoot over three days
    for (int i = 0; i < o.count; ++i) {
        const std::string folder = card + "/DCIM/" + std::to_string(100 + i / 500) + "BENCH";
        fs::create_directories(folder);
        char name[32];
        snprintf(name, sizeof name, "IMG_%04d.%s", i % 10000, i % 3 == 0 ? "JPG" : "CR2");
        const long long span = static_cast<long long>(o.maxMb - o.minMb) * 1024 * 1024;
        const long long size =
            static_cast<long long>(o.minMb) * 1024 * 1024 + (span > 0 ? (static_cast<long long>(i) * 7919 * 4099) % span : 0);
        if (!writeImage(folder + "/" + name, size, static_cast<unsigned>(i), start + i * 260)) return -1;
        total += size;
    }
    return total;
}

IngestionArgs benchArgs(const std::string& card, const std::string& dest) {
    IngestionArgs a;
    a.text.assign(kIngestionArgCount, std::string());
    a.text[kArgUtility] = "imageCopy";
    a.text[kArgAction] = "copy";
    a.text[kArgCardFolder] = card;
    a.text[kArgPrimaryFolder] = dest;
    a.text[kArgWantBackup] = "0";
    a.text[kArgNameFormat] = "{@datetime}_{@sequence}";
    a.text[kArgFolderFormat] = "{@datetime,1,4}/{@datetime,1,8}";
    a.text[kArgPartitionSize] = "0";
    a.text[kArgIncludeExtensions] = "0";
    a.text[kArgExtensions] = "MP3 WAV";
    a.text[kArgNumberRangeDigits] = "4";
    a.text[kArgIngestionId] = "-1";
    a.text[kArgNumberRangeSource] = "2";
    return a;
}

bool runEngine(const std::string& card, const std::string& dest, std::string& log) {
    auto control = std::make_shared<Control>();
    for (int slot = 1; slot < kControlSlots; ++slot) control->setState(slot, CONTROL_NOT_TAKING_PART);
    auto ingest = std::make_shared<Ingest>(control, 0, "BENCH");
    ingest->setArguments(benchArgs(card, dest));
    ingest->setSourceRoot(card.c_str());
    control->prepareStart(0);
    std::string primary, pre, post;
    const bool ok = ingest->Go(primary, pre, post, 1);
    log = ingest->getWriteLog();
    return ok;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--count" && hasValue) o.count = atoi(argv[++i]);
        else if (arg == "--min-mb" && hasValue) o.minMb = atoi(argv[++i]);
        else if (arg == "--max-mb" && hasValue) o.maxMb = atoi(argv[++i]);
        else if (arg == "--dir" && hasValue) o.dir = argv[++i];
        else if (arg == "--rounds" && hasValue) o.rounds = atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: %s [--count N] [--min-mb A] [--max-mb B] [--rounds R] [--dir FOLDER]\n", argv[0]);
            return 2;
        }
    }
    if (o.count <= 0 || o.minMb <= 0 || o.maxMb < o.minMb || o.rounds <= 0) {
        fprintf(stderr, "bad sizes\n");
        return 2;
    }
    std::string base = o.dir.empty() ? fs::temp_directory_path().string() : o.dir;
    std::string pattern = base + "/ingest-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    setenv("TZ", "UTC", 1);
    tzset();
    macroSetEnvironment(std::make_shared<BenchEnvironment>());

    printf("making a card of %d images (%d-%d MB) in %s\n", o.count, o.minMb, o.maxMb, root.c_str());
    const long long bytes = makeCard(o, root + "/card");
    if (bytes < 0) {
        fprintf(stderr, "could not write the card\n");
        return 1;
    }
    sync();

    double engineSeconds = 1e30;
    double cpSeconds = 1e30;
    for (int round = 0; round < o.rounds; ++round) {
        std::error_code ec;
        std::string log;
        const auto engineStart = Clock::now();
        const bool ok = runEngine(root + "/card/DCIM", root + "/engine", log);
        engineSeconds = std::min(engineSeconds, seconds(Clock::now() - engineStart));
        if (!ok) {
            fprintf(stderr, "ingestion failed:\n%s\n", log.c_str());
            return 1;
        }
        fs::remove_all(root + "/engine", ec);

        const auto cpStart = Clock::now();
        fv::ChildOptions cp;
        cp.argv = {"/bin/cp", "-r", "--preserve=timestamps", root + "/card/DCIM", root + "/cp"};
        const fv::ChildResult copied = fv::runChild(cp);
        fv::ChildOptions syncAll;
        syncAll.argv = {"/bin/sync"};
        const fv::ChildResult synced = fv::runChild(syncAll);
        cpSeconds = std::min(cpSeconds, seconds(Clock::now() - cpStart));
        if (!copied.succeeded() || !synced.succeeded()) {
            fprintf(stderr, "cp or sync failed: %s%s\n", copied.stderrText.c_str(), synced.stderrText.c_str());
            return 1;
        }
        fs::remove_all(root + "/cp", ec);
        sync();
    }
    struct rusage self;
    getrusage(RUSAGE_SELF, &self);

    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    printf("data: %.0f MB in %d files\n", mb, o.count);
    printf("fastest of %d rounds each\n", o.rounds);
    printf("engine: %.2f s (%.0f MB/s)\n", engineSeconds, mb / engineSeconds);
    printf("cp -r + sync: %.2f s (%.0f MB/s)\n", cpSeconds, mb / cpSeconds);
    printf("ratio engine / cp: %.3f (goal <= 1.10)\n", engineSeconds / cpSeconds);
    printf("engine peak RSS: %.1f MB (goal < 64 MB)\n", static_cast<double>(self.ru_maxrss) / 1024.0);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
