// The GPS window on large and odd GPX files (offscreen, with the main window
// and its results view as in the application): a file is loaded through the
// window's Load button, then Details (with Shift for the two-track
// comparison) writes to the results view. The bench reports
//   - the time the load takes and the peak memory after it,
//   - the time from the Details click until the whole text stands in the
//     results view,
//   - the longest the window's thread was held at once during Details
//     (the click itself, or one turn of its event loop),
//   - the lines shown and the peak resident memory of the process.
// Each case runs in a process of its own, so the peaks do not mix; a case
// that has not ended after --limit seconds (default 120) reports its peak
// so far and fails.
//
//   gps_details_bench [--tracks N | --shape tracks|year|epoch|empty|longpath] [--limit S]
//
// Shapes: N tracks of two points each (default 1,000 and 500,000); two
// tracks of two points a year long, Details with Shift; the same from 1970
// to 9999 (a logger's clock reset to 1970 against a bad date); 4 MB of empty
// <trk> elements (load only: the file holds no point); 65,536 tracks of one
// point each in one file under a path of 3,847 characters (every track
// names that file).
//
// Goals: 500,000 tracks answer within 10 s and stay under 1 GB; the window's
// thread is never held for long; the odd shapes end within a second or two
// and within a small multiple of their file's size.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/gps/GPSInputController.h"
#include "app/main/QtShellHost.h"
#include "app/main/FVTop.h"
#include "app/ui/UiServices.h"
#include "bench/bench_window_env.h"
#include "share/FVP/gps/gpx.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/shell/shell.h"
#include "share/util/proper.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/temp_folder.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time (user and system) of the process so far, in seconds: the
// wall-clock times of a busy machine say little alone.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// N tracks of two points each, one element per line as GPS programs write it.
bool writeGpx(const std::string &path, int tracks) {
    FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\">\n", file);
    for (int t = 0; t < tracks; ++t) {
        const int day = 1 + t % 28;
        const int hour = t % 24;
        std::fprintf(file, "  <trk>\n    <name>Walk %d</name>\n    <trkseg>\n", t + 1);
        for (int p = 0; p < 2; ++p)
            std::fprintf(file,
                         "      <trkpt lat=\"%.6f\" lon=\"%.6f\">\n        <ele>%.2f</ele>\n"
                         "        <time>2009-07-%02dT%02d:%02d:00Z</time>\n      </trkpt>\n",
                         48.85 + 0.001 * p + 0.00001 * (t % 1000), 2.35 + 0.001 * p, 35.0 + p, day, hour, 10 * p);
        std::fputs("    </trkseg>\n  </trk>\n", file);
    }
    std::fputs("</gpx>\n", file);
    return std::fclose(file) == 0;
}

// About `bytes` of empty tracks, as a logger writes one at every power-up.
bool writeEmptyTracks(const std::string &path, std::size_t bytes) {
    FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\">\n", file);
    for (std::size_t written = 0; written < bytes; written += 6) std::fputs("<trk>\n", file);
    std::fputs("</gpx>\n", file);
    return std::fclose(file) == 0;
}

// 65,536 tracks of one point each, one element per line.
bool writeOnePointTracks(const std::string &path, int tracks) {
    FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\">\n", file);
    for (int t = 0; t < tracks; ++t)
        std::fprintf(file, "<trk>\n<trkpt lat=\"48.%d\" lon=\"2.3\">\n<time>2009-07-01T10:%02d:%02dZ</time>\n</trkpt>\n",
                     t % 1000, t / 60 % 60, t % 60);
    std::fputs("</gpx>\n", file);
    return std::fclose(file) == 0;
}

// A file name of exactly `length` characters below `root`, its folders made.
std::string deepPath(const std::string &root, std::size_t length) {
    std::string path = root;
    const std::string leaf = "/tracks.gpx";
    while (path.size() + leaf.size() < length) {
        const std::size_t room = length - path.size() - leaf.size();
        // Each folder name at most 200 characters, and never one of a single
        // character left for the next round's "/".
        std::size_t name = std::min<std::size_t>(200, room - 1);
        if (room - 1 - name == 1) --name;
        path += "/" + std::string(name, 'f');
        mkdir(path.c_str(), 0755);
    }
    return path + leaf;
}

struct Shape {
    std::string name;   // "tracks", "year", "epoch", "empty", "longpath"
    int tracks = 0;     // for "tracks"
    bool compare = false;
    bool details = true;
    std::string label() const { return name == "tracks" ? std::to_string(tracks) + " tracks" : name; }
};

// Hands the GPX file to the Load button's picker; every alert is counted.
class BenchUi : public UiServices {
public:
    explicit BenchUi(QString file) : file_(std::move(file)) {}
    int alert(QWidget *, const AlertRequest &) override {
        ++alerts;
        return 1;
    }
    int runModal(QDialog &) override { return 0; }
    QStringList pickFiles(QWidget *, const PickRequest &) override { return {file_}; }
    QStringList pickFolders(QWidget *, const PickRequest &) override { return {}; }
    QString pickSaveFile(QWidget *, const PickRequest &) override { return {}; }
    int alerts = 0;

private:
    QString file_;
};

// True while the data set's details are still being made.
bool detailsRunning() { return currentGPX != nullptr && currentGPX->detailsRunning(); }

// Ends the case after `limit` seconds with its peak memory so far.
void startWatchdog(int limit, const std::string &label) {
    std::thread([limit, label] {
        std::this_thread::sleep_for(std::chrono::seconds(limit));
        std::printf("%16s: did not end within %d s  peak memory %.0f MB  (FAILED)\n", label.c_str(), limit,
                    peakMegabytes());
        std::fflush(stdout);
        _exit(3);
    }).detach();
}

// One case, in the calling (child) process.
int runCase(int argc, char **argv, const std::string &work, const std::string &gpx, const Shape &shape, int limit) {
    startWatchdog(limit, shape.label());
    QApplication app(argc, argv);
    setlocale(LC_NUMERIC, "C");
    BenchUi ui(QString::fromStdString(gpx));
    UiServices::install(&ui);
    FVTop top;
    shell_set_host(top.shellHost());
    top.window()->show();
    QApplication::processEvents();

    PropInit((work + "/prefs").c_str());
    FVPreset *file = top.params()->File();
    file->switchPreset(nullptr);
    file->PropPutInt("WantGPS", 0, 1);
    file->PropPutInt("GPSSource", 0, 0);
    file->PropPutStr("CameraZone", 0, "London (UTC) 0");
    GPSInputController window;
    window.setPreset(file, QStringLiteral("Close"));
    window.show();
    QApplication::processEvents();

    auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnReadFile")), Qt::LeftButton);
    QApplication::processEvents();
    const double load = secondsSince(start);
    const double loadPeak = peakMegabytes();
    const unsigned loaded = currentGPX != nullptr ? currentGPX->trackCount() : 0;
    if (!shape.details) {
        std::printf("%16s: load %.2f s (peak %.0f MB), %u tracks kept, %d alert(s)\n", shape.label().c_str(), load,
                    loadPeak, loaded, ui.alerts);
        std::fflush(stdout);
        shell_set_host(nullptr);
        UiServices::install(nullptr);
        return loaded == 0 && ui.alerts == 1 ? 0 : 1;  // "No track points found."
    }

    QPlainTextEdit *view = top.widgets().textView;
    writeLog(nullptr);
    QApplication::processEvents();
    QPushButton *details = window.findChild<QPushButton *>(QStringLiteral("btnDetails"));
    start = std::chrono::steady_clock::now();
    const double cpuBefore = cpuSeconds();
    QTest::mouseClick(details, Qt::LeftButton, shape.compare ? Qt::ShiftModifier : Qt::NoModifier);
    double held = secondsSince(start);
    // Until the last piece is made and shown; each turn of the loop is a
    // time the window's thread was held.
    for (bool last = false; !last;) {
        last = !detailsRunning();
        const auto turn = std::chrono::steady_clock::now();
        QApplication::processEvents();
        held = std::max(held, secondsSince(turn));
    }
    const double elapsed = secondsSince(start);
    const double detailsCpu = cpuSeconds() - cpuBefore;
    const double detailsPeak = peakMegabytes();
    // Counted after the peak was taken: the whole text is copied out here.
    const QString shown = view->toPlainText();
    const qsizetype lines = shown.count(u'\n');
    bool complete = loaded == 2 && ui.alerts == 0;
    if (shape.name == "tracks")
        complete = shown.contains(QStringLiteral("\n\tTrack %1: Walk %1\n").arg(shape.tracks)) &&
                   loaded == static_cast<unsigned>(shape.tracks) && ui.alerts == 0;
    else if (shape.name == "longpath")
        complete = shown.contains(QStringLiteral("\n\tTrack %1: [unnamed]\n\t\tFile: %2\n")
                                      .arg(shape.tracks)
                                      .arg(QString::fromStdString(gpx))) &&
                   loaded == static_cast<unsigned>(shape.tracks) && ui.alerts == 0;
    else
        complete = complete && shown.contains(QStringLiteral("\nTrack comparison:\n"));

    std::printf("%16s: load %.2f s (peak %.0f MB)  Details %.2f s (processor %.2f s, window held at most %.3f s), "
                "%lld lines shown  peak memory %.0f MB%s\n",
                shape.label().c_str(), load, loadPeak, elapsed, detailsCpu, held, static_cast<long long>(lines),
                detailsPeak, complete ? "" : "  (INCOMPLETE)");
    std::fflush(stdout);
    shell_set_host(nullptr);
    UiServices::install(nullptr);
    return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<Shape> cases = {{"tracks", 1000}, {"tracks", 500000}, {"year", 0, true},
                                {"epoch", 0, true}, {"empty", 0, false, false}, {"longpath", 65536}};
    int limit = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--tracks")) {
            cases = {{"tracks", std::atoi(argv[i + 1])}};
            if (cases.front().tracks < 1) cases.clear();
        } else if (!std::strcmp(argv[i], "--shape")) {
            const std::string name = argv[i + 1];
            if (name == "tracks")
                cases = {{"tracks", 1000}, {"tracks", 500000}};
            else if (name == "year" || name == "epoch")
                cases = {{name, 0, true}};
            else if (name == "empty")
                cases = {{name, 0, false, false}};
            else if (name == "longpath")
                cases = {{name, 65536}};
            else
                cases.clear();
        } else if (!std::strcmp(argv[i], "--limit")) {
            limit = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    if (cases.empty()) {
        std::fprintf(stderr, "usage: gps_details_bench [--tracks N | --shape tracks|year|epoch|empty|longpath] [--limit S]\n");
        return 2;
    }
    TempFolder work;
    bench::windowsOffscreenIn(work);

    int failures = 0;
    for (const Shape &shape : cases) {
        const std::string gpx = shape.name == "longpath"
                                    ? deepPath(work.path(), 3847)
                                    : work.file(shape.name + std::to_string(shape.tracks) + ".gpx");
        bool written = false;
        if (shape.name == "longpath")
            written = gpx.size() == 3847 && writeOnePointTracks(gpx, shape.tracks);
        else if (shape.name == "tracks")
            written = writeGpx(gpx, shape.tracks);
        else if (shape.name == "year")
            written = fvtest::writeTextFile(gpx, fvtest::gpxTwoLoggers("2008-07-01T10:00:00Z",
                                                                       "2009-07-01T10:00:00Z"));
        else if (shape.name == "epoch")
            written = fvtest::writeTextFile(gpx, fvtest::gpxTwoLoggers("1970-01-01T00:00:00Z",
                                                                       "9999-12-31T23:59:59Z"));
        else
            written = writeEmptyTracks(gpx, std::size_t{4} << 20);
        if (!written) {
            std::fprintf(stderr, "could not write %s\n", gpx.c_str());
            return 1;
        }
        if (!bench::runInChild([&] { return runCase(argc, argv, work.path(), gpx, shape, limit); })) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
