// The GPS window on a large GPX file (offscreen, with the main window and its
// results view as in the application): a file of N tracks of two points
// each is loaded through the window's Load button, then Details writes the
// analysis to the results view. The bench reports
//   - the time the load takes,
//   - the time from the Details click until the analysis stands in the
//     results view (the window answers again),
//   - the peak resident memory of the process after the load and after
//     Details.
// Each case runs in a process of its own, so the peaks do not mix.
//
//   gps_details_bench [--tracks N]     (default: 1,000 and 500,000 tracks)
//
// Goal: 500,000 tracks answer within 10 s and stay under 1 GB.
#include <sys/resource.h>

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// One case, in the calling (child) process.
int runCase(int argc, char **argv, const std::string &work, const std::string &gpx, int tracks) {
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

    QPlainTextEdit *view = top.widgets().textView;
    writeLog(nullptr);
    QApplication::processEvents();
    start = std::chrono::steady_clock::now();
    const double cpuBefore = cpuSeconds();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnDetails")), Qt::LeftButton);
    QApplication::processEvents();
    const double details = secondsSince(start);
    const double detailsCpu = cpuSeconds() - cpuBefore;
    const double detailsPeak = peakMegabytes();
    // Counted after the peak was taken: the whole text is copied out here.
    const QString shown = view->toPlainText();
    const qsizetype lines = shown.count(u'\n');
    const bool lastTrackShown = shown.contains(QStringLiteral("\n\tTrack %1: Walk %1\n").arg(tracks));
    const bool complete = lastTrackShown && loaded == static_cast<unsigned>(tracks) && ui.alerts == 0;

    std::printf("%7d tracks: load %.2f s (peak %.0f MB)  Details %.2f s (processor %.2f s), %lld lines shown  peak memory %.0f MB%s\n",
                tracks, load, loadPeak, details, detailsCpu, static_cast<long long>(lines), detailsPeak, complete ? "" : "  (INCOMPLETE)");
    std::fflush(stdout);
    shell_set_host(nullptr);
    UiServices::install(nullptr);
    return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<int> cases = {1000, 500000};
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--tracks")) cases = {std::atoi(argv[i + 1])};
    if (cases.front() < 1) {
        std::fprintf(stderr, "usage: gps_details_bench [--tracks N]\n");
        return 2;
    }
    TempFolder work;
    bench::windowsOffscreenIn(work);

    int failures = 0;
    for (const int tracks : cases) {
        const std::string gpx = work.file("tracks" + std::to_string(tracks) + ".gpx");
        if (!writeGpx(gpx, tracks)) {
            std::fprintf(stderr, "could not write %s\n", gpx.c_str());
            return 1;
        }
        if (!bench::runInChild([&] { return runCase(argc, argv, work.path(), gpx, tracks); })) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
