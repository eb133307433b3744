// The thumbnail chooser on a generated card (offscreen): N JPEGs, each with a
// 160 x 120 Exif thumbnail, and some TIFF raws carrying a 160 x 120 RGB strip
// and a 1024 x 768 JPEG preview. The chooser is opened at Small and at Large
// as a user opens it; the bench reports, as the median of several rounds:
//   - time to the first screenful (the grid painted holding the cells that
//     fit its visible rows),
//   - time to the full grid (the load has ended),
//   - the longest UI-thread stall (largest gap between the ticks of a 2 ms
//     timer on the UI thread, the window's show included),
// and the peak resident memory of the process that ran that size.
// Each size runs in a process of its own, so the peaks do not mix.
//
// Then a folder of 20,000 JPEGs (--large-folder N) opened once at Large, as a
// user goes through it: the load, scrolling down through the grid and back
// to the top, a size change to Small and back to Large; after each step the
// time it took, the pictures held, the resident memory and its peak.
//
// Then crafted shapes, each alone in a folder opened at Small in a process of
// its own: a JPEG of about 1.1 MB whose frame claims 45,000 x 45,000 pixels,
// progressive and baseline, a TIFF raw whose preview is the progressive one,
// and a real 2048 x 1536 progressive JPEG and raw preview and flat
// progressive 8000 x 6000 frames (gray, colour 4:2:0 and 4:4:4) as controls; for
// each the time to the full grid, the peak memory and whether the cell shows
// a picture (the crafted ones must not, the controls must). Then JPEGs of
// 1 to 4 MiB whose blocks take next to no bits (arithmetic coding, one-bit
// Huffman codes; gray and colour) under claims of up to 65,496 x 65,500.
// Real camera JPEGs given as arguments (--control FILE, repeatable) are
// opened the same way and must show a picture.
//
//   chooser_bench [--images N] [--raws N] [--rounds R] [--large-folder N] [--shapes-only 1] [--control FILE]...
//
// Goals: the first screenful well under a second, no UI stall over 100 ms;
// the 20,000-file folder under 1.5 GB resident at every step; a crafted
// shape refused at once, in the memory of an empty folder.
// First: the TIFF builder has a member that Qt's "emit" keyword would hide.
#include "tests/support/tiff_builder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/sources/ChooserController.h"
#include "app/sources/ChooserView.h"
#include "app/ui/UiServices.h"
#include "bench/bench_window_env.h"
#include "share/shell/shell.h"
#include "tests/app/sources/chooser_test_files.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"

namespace {

using fvtest::Bytes;

// A camera JPEG: a 640 x 480 picture with a 160 x 120 Exif thumbnail.
Bytes cameraJpeg(uint32_t seed) { return chooserfiles::jpegWithThumbnail("2024:03:15 10:00:00", seed, 160, 120); }

// A TIFF raw: a 160 x 120 RGB strip in IFD0 and a 1024 x 768 JPEG preview in
// a SubIFD.
Bytes tiffRaw(uint32_t seed) {
    const Bytes strip(160 * 120 * 3, static_cast<uint8_t>(seed * 37));
    fvtest::TiffBuilder tiff;
    fvtest::TiffDir &ifd0 = tiff.ifd0();
    ifd0.longValue(254, 1)
        .longValue(256, 160)
        .longValue(257, 120)
        .shorts(258, {8, 8, 8})
        .shortValue(259, 1)
        .shortValue(262, 2)
        .ascii(271, "Benchmaker")
        .blobs(273, {strip})
        .shortValue(274, 1)
        .shortValue(277, 3)
        .longValue(278, 120)
        .longValue(279, static_cast<uint32_t>(strip.size()))
        .ascii(306, "2024:03:15 10:00:00");
    fvtest::JpegOptions preview;
    preview.width = 1024;
    preview.height = 768;
    preview.seed = seed;
    ifd0.subIFD().longValue(254, 1).shortValue(259, 6).blob(513, fvtest::buildJpeg(preview), 514);
    return tiff.build();
}

bool makeCard(const std::string &dcim, int images, int raws, const char *pattern = "/%03dTEST/IMG_%04d.JPG") {
    constexpr int kVariants = 16;
    std::vector<Bytes> jpegs, tiffs;
    for (int v = 0; v < kVariants; ++v) {
        jpegs.push_back(cameraJpeg(static_cast<uint32_t>(v + 1)));
        tiffs.push_back(tiffRaw(static_cast<uint32_t>(v + 1)));
    }
    char name[64];
    for (int i = 0; i < images; ++i) {
        std::snprintf(name, sizeof name, pattern, 100 + i / 100, i + 1);
        const std::string path = dcim + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (!fvtest::writeBytes(path, jpegs[static_cast<size_t>(i % kVariants)])) return false;
    }
    for (int i = 0; i < raws; ++i) {
        std::snprintf(name, sizeof name, "/RAW/RAW_%04d.TIF", i + 1);
        const std::string path = dcim + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (!fvtest::writeBytes(path, tiffs[static_cast<size_t>(i % kVariants)])) return false;
    }
    return true;
}

// Answers every question with its second button ("No" to "Override size").
class NoUi : public UiServices {
public:
    int alert(QWidget *, const AlertRequest &) override { return 2; }
    int runModal(QDialog &) override { return 0; }
    QStringList pickFiles(QWidget *, const PickRequest &) override { return {}; }
    QStringList pickFolders(QWidget *, const PickRequest &) override { return {}; }
    QString pickSaveFile(QWidget *, const PickRequest &) override { return {}; }
};

// Calls `onPaint` after each paint of the watched widget.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {}
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) pending_ = true;
        return false;
    }
    // Paint events are delivered inside the event loop; the report comes
    // from the next timer tick, once the paint has been done.
    void tick() {
        if (pending_) onPaint_();
        pending_ = false;
    }

private:
    std::function<void()> onPaint_;
    bool pending_ = false;
};

struct Round {
    double firstScreen = 0, fullGrid = 0, longestStall = 0;
    size_t cells = 0;
    size_t withoutThumbnail = 0;
};

Round openOnce(const std::string &source, int thumbSize) {
    setGlobalPropInt("ThumbSize", thumbSize);
    ChooserController window(source, nullptr, [](std::vector<std::string>) {});
    window.resize(1200, 800);

    Round round;
    QElapsedTimer clock;
    qint64 lastTick = 0, longest = 0;
    bool firstSeen = false;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    // The first screenful: the first paint of the grid once it holds as many
    // cells as the visible rows show.
    PaintWatch painted([&] {
        const ChooserView &view = *window.view();
        const int cell = view.cellSize();
        const int rows = (window.scrollArea()->viewport()->height() + cell - 1) / cell;
        const size_t screenful = static_cast<size_t>(std::max(1, view.columns() * rows));
        if (!firstSeen && window.cells().size() >= screenful) {
            firstSeen = true;
            round.firstScreen = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        }
    });
    window.view()->installEventFilter(&painted);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
        painted.tick();
        if (window.loadFinished()) loop.quit();
    });
    clock.start();
    ticker.start();
    window.show();
    loop.exec();
    round.fullGrid = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (!firstSeen) round.firstScreen = round.fullGrid;  // fewer cells than a screen
    round.longestStall = static_cast<double>(longest) / 1e6;
    round.cells = window.cells().size();
    for (size_t i = 0; i < round.cells; ++i)
        if (!window.view()->hasImage(i)) ++round.withoutThumbnail;
    window.done(0);
    return round;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One size, in the calling (child) process.
int runSize(int argc, char **argv, const std::string &dcim, const char *label, int thumbSize, int rounds,
            size_t expected) {
    QApplication app(argc, argv);
    FakeShellHost host;
    NoUi ui;
    UiServices::install(&ui);
    std::vector<double> first, full, stall;
    size_t cells = 0, withoutThumbnail = 0;
    for (int r = 0; r < rounds; ++r) {
        const Round round = openOnce(dcim, thumbSize);
        first.push_back(round.firstScreen);
        full.push_back(round.fullGrid);
        stall.push_back(round.longestStall);
        cells = round.cells;
        withoutThumbnail = std::max(withoutThumbnail, round.withoutThumbnail);
    }
    UiServices::install(nullptr);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-6s cells %zu (%zu without thumbnail)  first screenful %.3f s  full grid %.3f s  longest UI stall %.1f ms  "
                "peak memory %.1f MB  (median of %d)\n",
                label, cells, withoutThumbnail, median(first), median(full), median(stall), static_cast<double>(usage.ru_maxrss) / 1024.0,
                rounds);
    std::fflush(stdout);
    return cells == expected && withoutThumbnail == 0 ? 0 : 1;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double residentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs the event loop until `done` or `seconds` have passed; false on time-out.
bool waitFor(const std::function<bool()> &done, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > static_cast<qint64>(seconds * 1000)) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Every cell in the visible rows shows its picture.
bool visibleCellsShowPictures(const ChooserController &window) {
    const ChooserView &view = *window.view();
    const QScrollArea &scroll = *window.scrollArea();
    const QRect visible(0, scroll.verticalScrollBar()->value(), view.width(), scroll.viewport()->height());
    for (size_t i = 0; i < window.cells().size(); ++i) {
        const QRect cell = view.cellRect(i);
        if (cell.top() > visible.bottom()) break;
        if (cell.intersects(visible) && view.hasImage(i) && view.imageAt(i).isNull()) return false;
    }
    return true;
}

// The large folder, once, in the calling (child) process.
int runLargeFolder(int argc, char **argv, const std::string &folder, size_t expected) {
    QApplication app(argc, argv);
    FakeShellHost host;
    NoUi ui;
    UiServices::install(&ui);
    setGlobalPropInt("ThumbSize", 500);
    ChooserController window(folder, nullptr, [](std::vector<std::string>) {});
    window.resize(1200, 800);

    bool ok = true;
    QElapsedTimer clock;
    const auto report = [&](const char *step, bool done) {
        std::printf("  %-34s %7.2f s  cells %zu  pictures held %zu  resident %.0f MB  peak %.0f MB%s\n", step,
                    static_cast<double>(clock.nsecsElapsed()) / 1e9, window.cells().size(),
                    window.view()->heldImageCount(), residentMegabytes(), peakMegabytes(), done ? "" : "  (TIMED OUT)");
        std::fflush(stdout);
        ok = ok && done;
    };
    const auto loaded = [&] { return window.loadFinished() && visibleCellsShowPictures(window); };

    clock.start();
    window.show();
    report("load at Large", waitFor(loaded, 3600));
    ok = ok && window.cells().size() == expected;

    // Down through the grid as a dragged scroll bar goes, then back to the top.
    QScrollBar *bar = window.scrollArea()->verticalScrollBar();
    clock.restart();
    constexpr int kSteps = 200;
    for (int step = 1; step <= kSteps; ++step) {
        bar->setValue(static_cast<int>(static_cast<qint64>(bar->maximum()) * step / kSteps));
        QApplication::processEvents();
    }
    const bool atEnd = waitFor([&] { return visibleCellsShowPictures(window); }, 60);
    bar->setValue(0);
    report("scrolled to the end and back", atEnd && waitFor([&] { return visibleCellsShowPictures(window); }, 60));

    const struct {
        const char *step;
        int index;
    } sizes[] = {{"size changed to Small", 0}, {"size changed back to Large", 2}};
    for (const auto &size : sizes) {
        clock.restart();
        window.sizePopup()->setCurrentIndex(size.index);
        emit window.sizePopup()->activated(size.index);
        report(size.step, waitFor(loaded, 3600));
    }
    window.done(0);
    UiServices::install(nullptr);
    return ok && window.cells().size() == expected ? 0 : 1;
}

// A shape for the crafted-file rows: the file's name and bytes, and whether
// its cell should show a picture.
struct Shape {
    std::string label;
    std::string name;
    Bytes bytes;
    bool picture;
};

// A gray progressive JPEG with a camera's Exif whose every coefficient is
// refined bit by bit in scans of its own (704 scans).
Bytes refinedScans(int side, bool flat) {
    fvtest::JpegOptions options;
    options.width = options.height = side;
    options.grayscale = options.progressive = options.optimizeCoding = true;
    options.flat = flat;
    options.refinedBits = 10;
    options.exifTiff = fvtest::cameraMakeTiff();
    return fvtest::buildJpeg(options);
}

std::vector<Shape> shapes() {
    // About 1.1 MB of real scan data under a frame that claims 45,000 x 45,000.
    const auto claiming = [](bool progressive) {
        return fvtest::withFrameClaiming(chooserfiles::exifJpeg(1700, 1150, progressive), 45000, 45000);
    };
    const Bytes progressive = claiming(true);
    return {
        {"progressive JPEG claiming 45000 x 45000", "CLAIMS_P.JPG", progressive, false},
        {"baseline JPEG claiming 45000 x 45000", "CLAIMS_B.JPG", claiming(false), false},
        {"raw whose preview is the progressive one", "CLAIMS_P.TIF", chooserfiles::tiffWithJpegPreview(progressive),
         false},
        // Blocks of next to no bits: arithmetic coding fed zero bytes, and
        // Huffman tables of one-bit codes, under frames their data cannot fill.
        {"arithmetic gray 1 MiB claiming 65496 x 65500", "ARITH_G1.JPG",
         fvtest::sparseBlocksJpeg(fvtest::BlockCoding::Arithmetic, false, 65496, 65500, 1 << 20), false},
        {"arithmetic colour 1 MiB claiming 65496 x 23000", "ARITH_C1.JPG",
         fvtest::sparseBlocksJpeg(fvtest::BlockCoding::Arithmetic, true, 65496, 23000, 1 << 20), false},
        {"arithmetic gray 1 MiB claiming 65496 x 23000", "ARITH_G1B.JPG",
         fvtest::sparseBlocksJpeg(fvtest::BlockCoding::Arithmetic, false, 65496, 23000, 1 << 20), false},
        {"arithmetic colour 4 MiB claiming 65496 x 65500", "ARITH_C4.JPG",
         fvtest::sparseBlocksJpeg(fvtest::BlockCoding::Arithmetic, true, 65496, 65500, 4 << 20), false},
        {"one-bit Huffman gray 4 MiB claiming 65496 x 65500", "ONEBIT_G4.JPG",
         fvtest::sparseBlocksJpeg(fvtest::BlockCoding::OneBitHuffman, false, 65496, 65500, 4 << 20), false},
        {"one-bit Huffman colour 4 MiB claiming 65496 x 65500", "ONEBIT_C4.JPG",
         fvtest::sparseBlocksJpeg(fvtest::BlockCoding::OneBitHuffman, true, 65496, 65500, 4 << 20), false},
        {"one-bit Huffman colour 1 MiB claiming 65496 x 65500", "ONEBIT_C1.JPG",
         fvtest::sparseBlocksJpeg(fvtest::BlockCoding::OneBitHuffman, true, 65496, 65500, 1 << 20), false},
        // Hundreds of progressive scans: over flat blocks, and over a real picture.
        {"progressive gray 6000 x 6000 flat, 704 scans", "SCANS_F.JPG", refinedScans(6000, true), false},
        {"control: progressive gray 2048 x 2048, 704 scans", "SCANS_R.JPG", refinedScans(2048, false), true},
        {"control: 2048 x 1536 progressive JPEG", "REAL_P.JPG", chooserfiles::realSizeJpeg(true), true},
        {"control: 2048 x 1536 baseline JPEG", "REAL_B.JPG", chooserfiles::realSizeJpeg(false), true},
        {"control: raw with that preview", "REAL_P.TIF", chooserfiles::tiffWithJpegPreview(chooserfiles::realSizeJpeg(true)),
         true},
        // Flat progressive frames as real encoders write them: coefficients
        // hundreds of times their file.
        {"control: flat progressive 8000 x 6000 gray", "FLAT_G.JPG",
         chooserfiles::flatProgressiveJpeg(8000, 6000, true), true},
        {"control: flat progressive 8000 x 6000 colour", "FLAT_C.JPG",
         chooserfiles::flatProgressiveJpeg(8000, 6000, false), true},
        {"control: flat progressive 8000 x 6000 colour 4:4:4", "FLAT_C444.JPG",
         chooserfiles::flatProgressiveJpeg(8000, 6000, false, true), true},
    };
}

// One shape, once, in the calling (child) process.
int runShape(int argc, char **argv, const std::string &folder, const Shape &shape) {
    QApplication app(argc, argv);
    FakeShellHost host;
    NoUi ui;
    UiServices::install(&ui);
    const Round round = openOnce(folder, 160);
    UiServices::install(nullptr);
    const bool shown = round.cells == 1 && round.withoutThumbnail == 0;
    std::printf("  %-52s %8zu bytes  full grid %7.3f s  peak memory %7.1f MB  %s\n", shape.label.c_str(), shape.bytes.size(),
                round.fullGrid, peakMegabytes(), shown ? "picture" : "no thumbnail");
    std::fflush(stdout);
    return round.cells == 1 && shown == shape.picture ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    int images = 1000, raws = 50, rounds = 5, largeFolder = 20000, shapesOnly = 0;
    std::vector<Shape> controls;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--control")) {
            const std::string path = argv[i + 1];
            std::FILE *file = std::fopen(path.c_str(), "rb");
            Bytes bytes;
            for (int c; file != nullptr && (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
            if (file != nullptr) std::fclose(file);
            const std::string name = std::filesystem::path(path).filename().string();
            controls.push_back({"control: " + name, name, std::move(bytes), true});
        }
        if (!std::strcmp(argv[i], "--images")) images = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--raws")) raws = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--large-folder")) largeFolder = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--shapes-only")) shapesOnly = std::atoi(argv[i + 1]);
    }
    if (images < 0 || raws < 0 || rounds < 1 || largeFolder < 0) {
        std::fprintf(stderr,
                     "usage: chooser_bench [--images N] [--raws N] [--rounds R] [--large-folder N] [--shapes-only 1] "
                     "[--control FILE]...\n");
        return 2;
    }
    TempFolder work;
    bench::windowsOffscreenIn(work);
    int failures = 0;
    std::printf("crafted shapes, each alone at Small:\n");
    std::fflush(stdout);
    std::vector<Shape> all = shapes();
    for (Shape &control : controls) all.push_back(std::move(control));
    for (const Shape &shape : all) {
        const std::string folder = work.file("SHAPE_" + shape.name);
        std::filesystem::create_directories(folder);
        if (!fvtest::writeBytes(folder + "/" + shape.name, shape.bytes)) {
            std::fprintf(stderr, "could not write %s\n", shape.name.c_str());
            return 1;
        }
        if (!bench::runInChild([&] { return runShape(argc, argv, folder, shape); })) ++failures;
    }
    if (shapesOnly != 0) return failures == 0 ? 0 : 1;

    const std::string dcim = work.file("CARD/DCIM");
    if (!makeCard(dcim, images, raws)) {
        std::fprintf(stderr, "could not write the card\n");
        return 1;
    }
    std::printf("card: %d JPEGs with Exif thumbnails, %d TIFF raws with previews\n", images, raws);
    std::fflush(stdout);

    const struct {
        const char *label;
        int thumbSize;
    } sizes[] = {{"Small", 160}, {"Large", 500}};
    for (const auto &size : sizes) {
        if (!bench::runInChild([&] {
                return runSize(argc, argv, dcim, size.label, size.thumbSize, rounds, static_cast<size_t>(images + raws));
            }))
            ++failures;
    }

    if (largeFolder > 0) {
        const std::string folder = work.file("LARGE");
        if (!makeCard(folder, largeFolder, 0, "/%03d/IMG_%05d.JPG")) {
            std::fprintf(stderr, "could not write the large folder\n");
            return 1;
        }
        std::printf("folder: %d JPEGs at Large (window 1200 x 800)\n", largeFolder);
        std::fflush(stdout);
        if (!bench::runInChild([&] { return runLargeFolder(argc, argv, folder, static_cast<size_t>(largeFolder)); }))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
