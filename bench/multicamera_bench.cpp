// The multi-camera folder list over a large shoot: N image files (default
// 10,000) in F camera folders (default 10). Times the first scan, a Sync that
// shifts every file by an hour, and building the Re-Ingest list.
//
//   multicamera_bench [--count N] [--folders F] [--dir FOLDER]
//
// Goal: scan and Sync each under 1 s for 10,000 files on a local disk.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tools/ImageFolderInfo.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char **argv) {
    int count = 10000;
    int folders = 10;
    std::string parent = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--folders") == 0) folders = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0) parent = argv[i + 1];
    }
    std::string shoot = parent + "/fv_multicamera_bench_XXXXXX";
    if (mkdtemp(shoot.data()) == nullptr) return 1;
    std::vector<std::string> paths;
    for (int f = 0; f < folders; ++f) {
        paths.push_back(shoot + "/cam" + std::to_string(f));
        mkdir(paths.back().c_str(), 0700);
    }
    for (int i = 0; i < count; ++i) {
        const std::string file = paths[static_cast<size_t>(i % folders)] + "/IMG_" + std::to_string(i) + ".JPG";
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return 1;
        close(fd);
        const struct timespec times[2] = {{1212501909 + i, 0}, {1212501909 + i, 500}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
    }

    ImageFolderList list;
    auto start = Clock::now();
    list.replace(paths);
    list.refresh();
    const double scan = seconds(start);
    std::vector<int> all;
    for (int f = 0; f < folders; ++f) all.push_back(f);
    list.adjust(all, 3600);
    start = Clock::now();
    const SyncOutcome outcome = list.sync();
    const double sync = seconds(start);
    start = Clock::now();
    const std::vector<std::string> files = list.buildFileArray();
    const double order = seconds(start);

    std::printf("files:                 %d in %d folders\n", list.totalImages(), folders);
    std::printf("first scan:            %.3f s\n", scan);
    std::printf("Sync (+1 hour):        %.3f s (%d files, %zu failures)\n", sync, outcome.imagesAdjusted,
                outcome.failures.size());
    std::printf("Re-Ingest list:        %.3f s (%zu paths)\n", order, files.size());
    std::filesystem::remove_all(shoot);
    return outcome.imagesAdjusted == count && outcome.failures.empty() ? 0 : 1;
}
