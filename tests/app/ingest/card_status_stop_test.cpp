// Stop in the card-status window: a converter that sleeps is killed, a job
// that ignores its cancel flag is abandoned so the window can close, a slot
// started after a Stop counts only its own images, and a worker thread that
// cannot be made leaves the slot idle with the error number shown.
#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <dirent.h>

#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

#include "app/ingest/CardStatusController.h"
#include "share/FVP/ingest/ingestion_steps.h"
#include "tests/app/ingest/ingest_window_fixture.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/card_builder.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/volume_fixture.h"

using namespace fvtest;

namespace {

// Runs the card-status window through CardStatusController::run, which keeps control until the
// window is finished. Where a test has to press buttons, a zero-delay timer set before run does it
// from inside that call, and the catalog, results view and alerts are checked after run returns.
// The controller is reached through static calls, so WindowSeams sets the stop timing for one test
// and puts the defaults back. The temp folders, catalog and environment values are also scoped to
// a test, and they must be in place before run begins.
constexpr time_t kShot = 1710496800;

// Null once the window has closed, so the helpers below may be called only while run is still
// showing it.
QWidget* window() { return CardStatusController::getWindow(); }

// A name that matches no label gives an empty string, so a comparison fails with a readable
// message instead of crashing.
QString labelText(const char* name) {
    auto* label = window()->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// A name that matches no button reads as disabled, so when a button is renamed the negative checks
// that use it must follow.
bool enabled(const char* name) {
    auto* button = window()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    return button && button->isEnabled();
}

// The button must be enabled, because a click on a disabled one would do nothing and the test
// would fail much later. The mouse events are delivered directly, so the click handler has
// returned by the time this does and labels can be read on the next line. An ASSERT here leaves
// only this helper, not the calling test.
void click(const char* name) {
    auto* button = window()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Every text the window's status line showed when it was painted.
class PaintedTexts : public QObject {
public:
    // The label must exist and outlive the recording. Qt drops the filter by itself when this
    // object is destroyed.
    explicit PaintedTexts(QLabel* label) : label_(label) { label->installEventFilter(this); }
    // Runs before the label handles its paint event, so the text read here is the one about to be
    // drawn. Repaints of an unchanged text are recorded once, and a text replaced before any paint
    // is not recorded at all.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && (texts.isEmpty() || texts.last() != label_->text()))
            texts << label_->text();
        // False passes the event on; true would keep the label from painting.
        return false;
    }
    QStringList texts;

private:
    QLabel* label_;
};

struct WindowSeams {
    // The two numbers set how long Stop waits for workers: 2 steps of 50 ms make 100 ms, while 89
    // steps of 250 ms make about 22 seconds.
    explicit WindowSeams(int stopSteps, int stopStepMs) {
        CardStatusController::Timing timing;
        timing.refresh = std::chrono::milliseconds(50);
        timing.stopStep = std::chrono::milliseconds(stopStepMs);
        timing.stopSteps = stopSteps;
        CardStatusController::setTiming(timing);
    }
    // Timing and launcher are static and outlive the test, so both go back to default values even
    // if the test changed only one.
    ~WindowSeams() {
        CardStatusController::setTiming({});
        CardStatusController::setLauncher({});
    }
};

// True while a process whose command line mentions `text` is alive.
bool processMentions(const std::string& text) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (dirent* entry = readdir(proc)) {
        // Entries of /proc that start with a digit are processes; the rest are system files.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline");
        // The arguments in cmdline are separated by NUL bytes, which a std::string keeps, so the
        // search covers them all, but `text` must lie within one argument. A process that has just
        // ended, or is dead and not yet reaped, reads as empty and does not match.
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(text) != std::string::npos) found = true;
    }
    closedir(proc);
    return found;
}

std::string catalogResult(const CatalogScope& catalog, int id) {
    SideConnection side(catalog.path());
    return side.value("select result from ingestion where ingestion_sk = " + std::to_string(id));
}

// Keeps only the pointer to the name, so pass a string literal. The destructor removes the
// variable rather than restoring an earlier value.
struct EnvScope {
    EnvScope(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~EnvScope() { unsetenv(name_); }
    const char* name_;
};

}  // namespace

TEST(CardStatusStopTest, StopKillsTheSleepingConverterAndStillBurns) {
    setenv("TZ", "UTC", 1);
    // The long wait gives the worker ample time to end after its converter is killed, so this test
    // does not take the abandon path of the next one.
    WindowSeams seams(89, 250);
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    ShellScope shell;
    ScriptedUi ui;
    TempFolder tmp;
    RecordingBurnStep burner;
    // Both variables are set before run because the converter is a separate process and sees only
    // the environment it inherits.
    EnvScope sleep("FVDNG_SLEEP", "1");
    EnvScope log("FVDNG_LOG", tmp.file("converter.log"));

    ASSERT_TRUE(writeCardFile(tmp.file("card"), "IMG_0001.CR2", "raw sensor data", kShot));
    ASSERT_TRUE(writeCardFile(tmp.file("card"), "IMG_0002.JPG", jpegBytes(3), kShot + 1));
    const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    const IngestionArgs args = IngestionArgsBuilder(tmp.file("card"), tmp.file("primary"))
                                   .set(kArgWantBackup, "1")
                                   .set(kArgBackupFolder, tmp.file("backup"))
                                   .set(kArgConverterPath, std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin")
                                   .set(kArgPreview, "-p0")
                                   .set(kArgIngestionId, std::to_string(id))
                                   .build();
    const CArgv argv(args);

    ui.queueAlert(1);   // "Ingestion was stopped ..."
    QStringList painted;
    QTimer::singleShot(0, [&] {
        // Text in the log shows that the converter has started. A Stop pressed earlier could end
        // the job with no process to kill.
        ASSERT_TRUE(pumpUntil([&] { return !TempFolder::read(tmp.file("converter.log")).empty(); }));
        // Gives the later negative check its meaning: the backup path does appear on a live
        // command line, and being in this test's temp folder it belongs to no other run.
        ASSERT_TRUE(processMentions(tmp.file("backup")));
        // Installed just before the click, because the waiting message is shown and replaced while
        // the Stop handler is still running.
        PaintedTexts texts(window()->findChild<QLabel*>(QStringLiteral("tfStatus")));
        click("btnStop");
        // Copied out because the recorder dies with the lambda.
        painted = texts.texts;
        saveScreenshot(*window(), QStringLiteral("card_status_stopped"));
        EXPECT_TRUE(labelText("tfStatus1").startsWith(QStringLiteral("ERROR: Stopped"))) << labelText("tfStatus1").toStdString();
    });
    const int result = CardStatusController::run(argv.argv(), argv.argc(), false, nullptr, true, false);

    // A stopped run returns 0, as does one whose thread could not be made; the successful
    // single-source run in card_status_window_test.cpp returns 1.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(painted.contains(QStringLiteral("Waiting for threads to terminate (1)"))) << painted.join('|').toStdString();
    EXPECT_FALSE(processMentions(tmp.file("backup")));
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, QStringLiteral("Ingestion was stopped and images may be invalid!"));
    const std::string results = shell.host.resultsText();
    EXPECT_TRUE(contains(results, "\nStopped by user\n"));
    EXPECT_FALSE(contains(results, "Number range:")) << results;
    const std::string record = catalogResult(catalog, id);
    EXPECT_TRUE(contains(record, "Stopped by user")) << record;
    EXPECT_FALSE(contains(record, "SUCCESS")) << record;
    EXPECT_EQ(burner.burns.size(), 1u);
}

TEST(CardStatusStopTest, AJobIgnoringItsCancelIsAbandonedAndALaterStartCountsOnlyItsImages) {
    setenv("TZ", "UTC", 1);
    WindowSeams seams(2, 50);
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    ShellScope shell;
    ScriptedUi ui;
    TempFolder tmp;
    VolumeFixture volumes;
    const auto [cardA, cardB] = mountTwoCards(volumes, "CARD_A", "CARD_B");
    // The cards hold different numbers of images, 2 and 3, so the count shown at the end tells
    // which jobs were added up.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(writeCardFile(cardA + "/DCIM", "a" + std::to_string(i) + ".jpg", jpegBytes(30 + i), kShot + i));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeCardFile(cardB + "/DCIM", "b" + std::to_string(i) + ".jpg", jpegBytes(40 + i), kShot + 10 + i));

    // A verification that ignores every cancel until the test opens the
    // gate. The decodes run beside the copies, outside the engine's thread
    // lock; a stopped worker still waits for the decodes it started, so
    // both workers end up held by them.
    StepsOverride steps;
    // Atomic because worker threads and the test thread share them. The steps below capture them
    // by reference, so the abandoned jobs must be finished before the test returns.
    std::atomic<bool> gateOpen{false};
    std::atomic<int> waiting{0};
    std::atomic<int> jobsEnded{0};
    steps.steps().verifyJpeg = [&](const std::string&, std::string&) {
        ++waiting;
        while (!gateOpen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --waiting;
        return true;
    };
    // Still writes the result to the catalog, and counts only afterwards, so jobsEnded == 2 means
    // that both stopped jobs have stored their text.
    steps.steps().catalogResult = [&](int ingestionId, const std::string& text) {
        DbAddIngestionResult(ingestionId, text.c_str());
        ++jobsEnded;
    };

    const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    const IngestionArgs args = IngestionArgsBuilder("[mounted cards]", tmp.file("Pictures"))
                                   .set(kArgWantJpegVerify, "1")
                                   .set(kArgNameFormat, "{@sequence}_{@filename}")
                                   .set(kArgIngestionId, std::to_string(id))
                                   .build();
    const CArgv argv(args);

    ui.queueAlert(1);   // "Ingestion was stopped ..."
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(pumpUntil([] { return labelText("tfName2").startsWith(QStringLiteral("CARD_B")); }));
        click("btnStart");
        // Two waiting verifications could both belong to one card, so the status of each row is
        // checked as well.
        ASSERT_TRUE(pumpUntil([&] {
            return waiting >= 2 && labelText("tfStatus1").startsWith(QStringLiteral("Verifying JPEG")) &&
                   labelText("tfStatus2").startsWith(QStringLiteral("Verifying JPEG"));
        }));
        EXPECT_FALSE(enabled("btnClose"));
        EXPECT_FALSE(enabled("btnRefresh"));
        EXPECT_FALSE(enabled("btnEject"));
        click("btnStop");
        EXPECT_EQ(labelText("tfStatus1"), QStringLiteral("ERROR: Stopped (did not end in time)"));
        EXPECT_EQ(labelText("tfStatus2"), QStringLiteral("ERROR: Stopped (did not end in time)"));
        EXPECT_EQ(labelText("tfStatus"), QStringLiteral("Stopped by user"));
        // The gate is still shut here, so Close becomes available while both jobs are held.
        ASSERT_TRUE(pumpUntil([] { return enabled("btnClose"); }));
        saveScreenshot(*window(), QStringLiteral("card_status_abandoned"));

        // The workers left behind end on their own once they may.
        gateOpen = true;
        // Waits for the old jobs before starting a new one, so their late results arrive while the
        // new count could still be spoiled by them.
        ASSERT_TRUE(pumpUntil([&] { return jobsEnded == 2; }));
        click("btn2");
        ASSERT_TRUE(pumpUntil([] { return labelText("tfStatus").startsWith(QStringLiteral("Ingestions completed")); }));
        // Only the second run of CARD_B counts: 3 images, not the 8 that adding the abandoned jobs
        // (2 + 3) would give.
        EXPECT_TRUE(labelText("tfStatus").startsWith(QStringLiteral("Ingestions completed (3 images in ")));
        EXPECT_EQ(labelText("tfStatus1"), QStringLiteral("Ready"));
        EXPECT_EQ(labelText("tfStatus2"), QStringLiteral("Successful ingestion (3 images)"));
        click("btnClose");
    });
    CardStatusController::run(argv.argv(), argv.argc(), true, nullptr, false, false);

    EXPECT_EQ(window(), nullptr);
    const std::string record = catalogResult(catalog, id);
    // One record holds both outcomes, the stopped jobs and the later success.
    EXPECT_TRUE(contains(record, "Stopped by user")) << record;
    EXPECT_TRUE(contains(record, "SUCCESS")) << record;
    ASSERT_EQ(ui.alerts().size(), 1u);
}

TEST(CardStatusStopTest, AThreadThatCannotBeMadeLeavesTheSlotIdleAndNamesTheError) {
    WindowSeams seams(89, 50);
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    ShellScope shell;
    ScriptedUi ui;
    TempFolder tmp;
    RecordingBurnStep burner;
    // Stands in for thread creation: it starts nothing and returns a nonzero error number, which
    // must reappear in the alert as "Error code: 11".
    CardStatusController::setLauncher([](const std::shared_ptr<Ingest>&) { return 11; });
    tmp.makeFolder("card");
    const IngestionArgs args = IngestionArgsBuilder(tmp.file("card"), tmp.file("primary")).build();
    const CArgv argv(args);
    // Both alerts are queued up front, in the order they appear, since nothing else in this test
    // acts while run has control.
    ui.queueAlert(1);   // "Unable to create thread."
    ui.queueAlert(1);   // "Ingestion Error!"

    EXPECT_EQ(CardStatusController::run(argv.argv(), argv.argc(), false, nullptr, false, false), 0);

    ASSERT_EQ(ui.alerts().size(), 2u);
    EXPECT_EQ(ui.alerts()[0].message, QStringLiteral("Unable to create thread."));
    EXPECT_EQ(ui.alerts()[0].informativeText, QStringLiteral("Error code: 11"));
    EXPECT_EQ(ui.alerts()[1].message, QStringLiteral("Ingestion Error!"));
}
