// Eight cards ingested at once from the card-status window (offscreen): each
// card holds 250 small JPEGs; Start all is pressed and the bench reports the
// time until the completion pass and the longest gap between two status
// refreshes of the window (the window refreshes every 500 ms while the
// workers copy, so a longer gap means the main thread was held up).
//
//   card_status_bench [--cards N] [--images N]
//
// Goal: every status refresh within 600 ms of the one before.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/ingest/CardStatusController.h"
#include "share/FVP/catalog/dbif.h"
#include "tests/support/card_builder.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/volume_fixture.h"

using Clock = std::chrono::steady_clock;

// Builds a set of simulated card volumes filled with generated JPEGs and a fresh catalog in a
// temporary folder, then drives the status window through a whole batch without a user. The
// volumes and the argument list must be ready before the window runs. From then on a timer presses
// Start, and a refresh observer collects time stamps, spots the end and closes the window. The
// figures are worked out from those stamps once the window call returns, and the exit code tells
// how the run went.
int main(int argc, char** argv) {
    // The last argument 0 keeps a platform already set in the environment. Qt reads the variable
    // while the application object is built, so it has to be set first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    QApplication app(argc, argv);
    // On Unix, QApplication adopts the user's locale, so the decimal point is put back to "C"
    // after it is built.
    setlocale(LC_NUMERIC, "C");
    int cards = 8, images = 250;
    // Options are read in pairs: unknown names are skipped, and a last name without a value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--cards")) cards = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--images")) images = std::atoi(argv[i + 1]);
    }
    // atoi gives 0 for text that is not a number, so such a value ends here too.
    if (cards < 1 || cards > kControlSlots || images < 1) {
        std::fprintf(stderr, "usage: card_status_bench [--cards 1..8] [--images N]\n");
        return 2;
    }

    TempFolder work;
    FakeShellHost host;
    DbInit(work.file("fv_main.sqlite3").c_str());
    DbInstallAddDefaultEntities();
    VolumeFixture volumes;
    for (int c = 0; c < cards; ++c) {
        const std::string disk = std::string("sd") + static_cast<char>('b' + c);
        // Linux gives each sd disk 16 minor numbers, the first for the whole disk: card 0 is sdb
        // with minor 16, and its partition sdb1 has 17.
        const unsigned minor = static_cast<unsigned>(16 * (c + 1));
        volumes.addDisk({disk, 8, minor, "Bench", "Reader", "", true, true}, 1);
        const std::string card = volumes.folder("CARD" + std::to_string(c + 1));
        volumes.addMount(8, minor + 1, "/", card, "vfat", "/dev/" + disk + "1");
        for (int i = 0; i < images; ++i) {
            fvtest::JpegOptions options;
            // Seeds differ between all pictures up to 1000 per card: card 0 uses 1 to 250 by
            // default, card 1 starts at 1001.
            options.seed = static_cast<uint32_t>(c * 1000 + i + 1);
            const fvtest::Bytes jpeg = fvtest::buildJpeg(options);
            char name[40];
            std::snprintf(name, sizeof name, "100BENCH/IMG_%04d.JPG", i);
            fvtest::writeCardFile(card + "/DCIM", name, std::string(jpeg.begin(), jpeg.end()),
                                  1710496800 + c * 100000 + i);
        }
    }
    volumes.install();

    const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    const IngestionArgs args = fvtest::IngestionArgsBuilder("[mounted cards]", work.file("Pictures"))
                                   .set(kArgNameFormat, "{@sequence}_{@filename}")
                                   .set(kArgFolderFormat, "{@numberrange}")
                                   .set(kArgWantJpegVerify, "1")
                                   .set(kArgIngestionId, std::to_string(id))
                                   .build();
    std::vector<const char*> cargv;
    // The pointers refer to strings inside args, which must therefore outlive the run.
    for (size_t i = 0; i < args.text.size(); ++i) cargv.push_back(i == kArgFileArray ? nullptr : args.text[i].c_str());

    std::vector<Clock::time_point> refreshes;
    Clock::time_point started{}, completed{};
    bool running = false;
    CardStatusController::setRefreshObserver([&] {
        if (!running) return;
        // Stamped before the status is checked, so the completing refresh closes the last gap.
        refreshes.push_back(Clock::now());
        auto* status = CardStatusController::getWindow()->findChild<QLabel*>(QStringLiteral("tfStatus"));
        if (status && status->text().startsWith(QStringLiteral("Ingestions completed")) &&
            completed == Clock::time_point{}) {
            completed = Clock::now();
            running = false;
            // Deferred to the next turn of the event loop, so the window is not closed from inside
            // its own refresh.
            QTimer::singleShot(0, [] {
                CardStatusController::getWindow()->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
            });
        }
    });
    // Queued before run is called, because nothing after that call executes until it returns.
    QTimer::singleShot(200, [&] {
        started = Clock::now();
        running = true;
        CardStatusController::getWindow()->findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
    });
    CardStatusController::run(cargv.data(), static_cast<int>(cargv.size()), true, nullptr, false, false);

    if (completed == Clock::time_point{}) {
        std::fprintf(stderr, "the batch did not complete:\n%s\n", host.resultsText().c_str());
        return 1;
    }
    double longestGap = 0;
    // Refreshes at 0.0, 0.5 and 1.2 s give gaps of 0.5 and 0.7 s, so the longest is 0.7 s and the
    // exit code 3. The wait from the click to the first refresh is not counted.
    for (size_t i = 1; i < refreshes.size(); ++i)
        longestGap = std::max(longestGap, std::chrono::duration<double>(refreshes[i] - refreshes[i - 1]).count());
    const double total = std::chrono::duration<double>(completed - started).count();
    std::printf("cards %d x %d images: %.2f s to the completion pass, %zu status refreshes, longest gap %.3f s\n",
                cards, images, total, refreshes.size(), longestGap);
    DbTerm();
    return longestGap <= 0.6 ? 0 : 3;
}
