// The burn through its real dialogs, written to image files by libburn's
// stdio drive and read back with libisofs. A recorder seam in front of
// libburn makes a chosen track or write fail, or holds a write until it is
// cancelled.
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/burn/BurnProgressDialog.h"
#include "app/burn/FVPBurner.h"
#include "share/FVP/burn/burner.h"
#include "share/platform/discrecorder.h"
#include "share/util/StringArray.h"
#include "share/util/logfmt.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/iso_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

// Each text names one seam, so a test can tell from the failure alert's informative text which
// step refused: makeTrack gives the first, wroteWell the other two.
const char* const kTrackFailure = "The image cannot be laid out (made to fail)";
const char* const kWriteFailure = "Write error on the medium (made to fail)";
const char* const kCancelled = "The burn was cancelled (held write)";

// libburn behind a seam: the n-th track made or the n-th write started
// (counted from 1) fails or is held until cancelled.
class SeamRecorder : public DiscRecorder {
public:
    // The numbers count calls, not discs, and the two part ways after a re-burn. With failWrites
    // {2}, disc 2 fails as write 2, its re-burn is write 3 and goes through, and disc 3 is write
    // 4.
    std::set<int> failTracks, failWrites, holdWrites;
    int tracksMade = 0;
    int writesStarted = 0;
    // Listed after the system's drives; "stdio:" addresses stand in for burners.
    std::vector<DriveDescription> extraDrives;
    // Addresses whose next opening shows a used CD-R.
    std::set<std::string> usedCdOnce;

    // The extra drives go at the end, so a test can reach them by counting back from the last row,
    // however many real drives the machine has.
    std::vector<DriveDescription> scanDrives() override {
        std::vector<DriveDescription> drives = real_.scanDrives();
        drives.insert(drives.end(), extraDrives.begin(), extraDrives.end());
        return drives;
    }

    // The wrapper takes ownership of the real drive. A real opening that fails is passed on as
    // null with libburn's own error, and an address in usedCdOnce then keeps its entry for the
    // next attempt.
    std::unique_ptr<RecorderDrive> openDrive(const std::string& address, std::string* error) override {
        std::unique_ptr<RecorderDrive> inner = real_.openDrive(address, error);
        if (!inner) return nullptr;
        auto drive = std::make_unique<Drive>(*this, std::move(inner));
        // erase gives 1 the first time and 0 afterwards, so the drive from this opening shows the
        // used CD-R and a later opening of the same address shows the real medium.
        drive->usedCd = usedCdOnce.erase(address) > 0;
        return drive;
    }

    std::unique_ptr<DiscTrack> makeTrack(DiscImage& image, std::string* error) override {
        // The count goes up before the look-up, so the first track is number 1, and a failed track
        // uses up its number too.
        if (failTracks.count(++tracksMade)) {
            *error = kTrackFailure;
            return nullptr;
        }
        return real_.makeTrack(image, error);
    }

private:
public:
    // Passes calls on to the real drive and bends only what it reports. It keeps a reference to
    // the recorder for the shared write count, so it must not outlive it.
    class Drive : public RecorderDrive {
    public:
        Drive(SeamRecorder& owner, std::unique_ptr<RecorderDrive> inner) : owner_(owner), inner_(std::move(inner)) {}
        MediumInfo medium() override {
            return usedCd ? MediumInfo{0x09, "CD-R", MediumStatus::Full} : inner_->medium();
        }
        bool usedCd = false;
        // The real write is started even when it is meant to fail. The failure shows only in
        // wroteWell, after the writing, as an error on the medium would.
        bool startWrite(DiscTrack& track, std::string* error) override {
            // The number is fixed here for this write, so later writes by other drives cannot
            // change whether this one fails or holds.
            int n = ++owner_.writesStarted;
            fail_ = owner_.failWrites.count(n) > 0;
            hold_ = owner_.holdWrites.count(n) > 0;
            return inner_->startWrite(track, error);
        }
        // The real write runs to its end first, and only then does the hold begin, reporting 0.4
        // each time. A held write stays busy until cancel() is called, so a test that holds one
        // must also cancel it.
        bool busy(double* fraction) override {
            if (inner_->busy(fraction)) return true;
            if (hold_ && !cancelled_) {
                if (fraction) *fraction = 0.4;
                return true;
            }
            return false;
        }
        // Setting the flag ends the hold in busy(), and wroteWell reads it to report the cancel.
        // The real drive is told as well, since its write may still be running.
        void cancel() override {
            cancelled_ = true;
            inner_->cancel();
        }
        // The real drive is asked first in every case, and its answer is then overruled. A write
        // marked both to fail and to hold reports the write failure.
        bool wroteWell(std::string* error) override {
            bool ok = inner_->wroteWell(error);
            if (fail_ || (hold_ && cancelled_)) {
                *error = fail_ ? kWriteFailure : kCancelled;
                return false;
            }
            return ok;
        }

    private:
        SeamRecorder& owner_;
        std::unique_ptr<RecorderDrive> inner_;
        bool fail_ = false;
        bool hold_ = false;
        bool cancelled_ = false;
    };

private:
    LibburnRecorder real_;
};

// Finds a button by its exact title. Hidden buttons are passed over, so null means that the user
// could not click such a button at this moment.
QPushButton* buttonTitled(QWidget& parent, const QString& text) {
    for (QPushButton* b : parent.findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// Byte i is the seed plus 13 times i, cut to one byte: 'a' gives 97, 110, 123 and so on. Different
// seeds differ at every position, so files of equal size that were swapped or shifted on a disc
// are noticed.
std::string content(char seed, int size) {
    std::string out(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; ++i) out[static_cast<size_t>(i)] = static_cast<char>(seed + i * 13);
    return out;
}

// Counts matches anywhere in the text, so a log line still counts when something stands before the
// wanted words.
int countLines(const std::string& text, const std::string& line) {
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// A test queues its answers in the order in which the dialogs will come, then starts the burn,
// which returns only when it is over. Alerts, window titles, result text and images are compared
// afterwards.
class BurnWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log's settings are shared by the whole process, so they are reset before and after
        // each test. The log then goes to a folder of this test's own.
        logfmt_reset_for_tests();
        logfmt_enable(true);
        logfmt_setpath(logFolder.file("fv_log.txt").c_str());

        // Three discs at a capacity of 7,000 bytes: the root's file and the
        // first day on disc 1, the second day split over discs 2 and 3.
        photos.makeFolder("2024-03-01");
        photos.makeFolder("2024-03-02");
        // Counting file bytes, disc 1 holds 100 + 3000 + 3000 = 6100, and one more picture would
        // make 9100. The second day's 9000 bytes do not fit either, so c and d (6000) go to disc 2
        // and e to disc 3.
        photos.write("notes.txt", content('n', 100));
        photos.write("2024-03-01/a.jpg", content('a', 3000));
        photos.write("2024-03-01/b.jpg", content('b', 3000));
        photos.write("2024-03-02/c.jpg", content('c', 3000));
        photos.write("2024-03-02/d.jpg", content('d', 3000));
        photos.write("2024-03-02/e.jpg", content('e', 3000));

        window.setWindowTitle("FerrovalePro");
        window.resize(640, 420);
        window.show();
        // The burn always gets this window, whatever the flag says, so the tests can follow the
        // titles it sets and check that the old one comes back.
        burner.setWindowFinder([this](bool) { return &window; });
    }

    void TearDown() override { logfmt_reset_for_tests(); }

    std::string image(int n) const { return images.file("disc" + std::to_string(n) + ".iso"); }

    // The setup dialog answered with "Image file…" and `path`; the window's
    // title at that moment is kept.
    void answerSetupWithImage(const std::string& path, const QString& screenshot = QString()) {
        // The handler runs later, inside the burn, so path and screenshot are captured by value.
        ui.queueModal([this, path, screenshot](QDialog& dialog) {
            titlesSeen.push_back(window.windowTitle().toStdString());
            if (!screenshot.isEmpty()) saveScreenshot(dialog, screenshot);
            // The answer to the file chooser has to be queued before the click, because the click
            // opens the chooser and does not return until it is answered.
            ui.queueSaveFile(QString::fromStdString(path));
            QPushButton* imageFile = buttonTitled(dialog, "Image file…");
            if (!imageFile) {
                ADD_FAILURE() << "no Image file… button";
                // 0 is QDialog::Rejected, so the burn sees a cancelled setup and ends instead of
                // waiting on a dialog nobody answers.
                return 0;
            }
            QTest::mouseClick(imageFile, Qt::LeftButton);
            return dialog.result();
        });
    }

    void answerSetupWithCancel() {
        // The title is noted here too, so titlesSeen has one entry for each setup answered through
        // these two helpers, in order.
        ui.queueModal([this](QDialog& dialog) {
            titlesSeen.push_back(window.windowTitle().toStdString());
            QTest::mouseClick(buttonTitled(dialog, "Cancel"), Qt::LeftButton);
            return dialog.result();
        });
    }

    // The primary folders of ingestion 57 (each folder listed, the root too).
    bool burnAfterIngestion(const char** msg) {
        logfmt_mark();
        // The folders are out of order and overlap, since the root contains both days. Each
        // picture must still reach the discs once, and in the order of the tree.
        StringArray folders;
        folders.add(photos.file("2024-03-02").c_str());
        folders.add(photos.path().c_str());
        folders.add(photos.file("2024-03-01").c_str());
        // The plan divides the files by this capacity in bytes and hands the discs to the burner,
        // which shows the dialogs and writes.
        Burner plan(7000, &burner);
        return plan.Go("Primary Folders", 57, photos.path().c_str(), &folders, false, msg);
    }

    std::vector<std::string> alertMessages() const {
        std::vector<std::string> out;
        for (const AlertRequest& a : ui.alerts()) out.push_back(a.message.toStdString());
        return out;
    }

    std::string alertText(const std::string& message) const {
        for (const AlertRequest& a : ui.alerts())
            if (a.message.toStdString() == message) return a.informativeText.toStdString();
        return "<no such alert>";
    }

    TempFolder logFolder;
    TempFolder photos;
    TempFolder images;
    FakeShellHost host;
    ScriptedUi ui;
    QMainWindow window;
    SeamRecorder recorder;
    // Holds a pointer to the recorder, so it must be declared after it: members are destroyed in
    // reverse order, and the burner goes first.
    FVPBurner burner{&recorder};
    std::vector<std::string> titlesSeen;
};

// The result text of a burn in which all three discs succeed. A burn that is stopped or cancelled
// has only the lines of its finished discs and the closing newline, without the summary.
const std::string kAllBurned =
    "\nBurned disc 57A_001 successfully.\nBurned disc 57A_002 successfully.\nBurned disc 57A_003 successfully.\n"
    "Successful burn -- 3 disc(s) were burned.\n\n";

}  // namespace

// Runs the whole path with no failure, then reads each image back and compares names, bytes,
// volume id and log. The answers are the notice, three setups and the success alert, and
// allAnswered shows that none was left over.
TEST_F(BurnWindowTest, AnIngestionsFoldersBurnToThreeImagesEachWithItsOwnLogCapture) {
    ui.queueAlert(1);  // the notice
    answerSetupWithImage(image(1), "burn_setup");
    answerSetupWithImage(image(2));
    answerSetupWithImage(image(3));
    ui.queueAlert(1);  // the success
    const char* msg = nullptr;
    ASSERT_TRUE(burnAfterIngestion(&msg)) << (msg ? msg : "");
    EXPECT_TRUE(ui.allAnswered());

    EXPECT_EQ(alertMessages(), (std::vector<std::string>{"Burning Primary Folders will require 3 DVD(s).",
                                                         "Successful burn."}));
    EXPECT_EQ(alertText("Successful burn."), "3 disc(s) were burned.");
    // The dialog's own title and the main window's title are recorded separately, and both must
    // name the disc being set up.
    EXPECT_EQ(ui.modalTitles(), (QStringList{"Setting up to burn 57A_001 (of 3)", "Setting up to burn 57A_002 (of 3)",
                                             "Setting up to burn 57A_003 (of 3)"}));
    EXPECT_EQ(titlesSeen, (std::vector<std::string>{"Setting up to burn 57A_001 (of 3)",
                                                    "Setting up to burn 57A_002 (of 3)",
                                                    "Setting up to burn 57A_003 (of 3)"}));
    EXPECT_EQ(window.windowTitle(), "FerrovalePro") << "the title is restored when the burn ends";
    EXPECT_EQ(host.resultsText(), kAllBurned);

    const std::string logName = "fv_logLast.txt";
    // The paths come in sorted order, with a folder before its contents. The second day's folder
    // is on discs 2 and 3 because its pictures are divided between them.
    const std::vector<std::vector<std::string>> trees = {
        {"2024-03-01/", "2024-03-01/a.jpg", "2024-03-01/b.jpg", logName, "notes.txt"},
        {"2024-03-02/", "2024-03-02/c.jpg", "2024-03-02/d.jpg", logName},
        {"2024-03-02/", "2024-03-02/e.jpg", logName},
    };
    for (int k = 1; k <= 3; ++k) {
        IsoContents disc = readIsoImage(image(k));
        ASSERT_TRUE(disc.ok) << k << ": " << disc.error;
        EXPECT_EQ(disc.volumeId, "57A_00" + std::to_string(k));
        std::vector<std::string> paths;
        for (const auto& [path, entry] : disc.entries) {
            paths.push_back(path);
            // The log is left out of the byte comparison because it has no source file among the
            // photos.
            if (entry.kind == IsoEntry::Kind::File && path != logName) {
                EXPECT_EQ(entry.bytes, TempFolder::read(photos.file(path))) << path;
            }
        }
        EXPECT_EQ(paths, trees[static_cast<size_t>(k - 1)]) << "disc " << k;
        // The capture as it stood when this disc was built.
        EXPECT_EQ(countLines(disc.fileBytes(logName), "Capturing log for writing to disc."), k) << "disc " << k;
        // Readable by anyone who can read the disc's pictures.
        ASSERT_EQ(disc.entries.count(logName), 1u);
        EXPECT_EQ(disc.entries.at(logName).mode, 0644u) << "disc " << k;
    }
}

TEST_F(BurnWindowTest, AStandaloneBurnOfTheSameTreeCarriesNoLog) {
    ui.queueAlert(1);
    answerSetupWithImage(image(1));
    answerSetupWithImage(image(2));
    answerSetupWithImage(image(3));
    ui.queueAlert(1);
    // From the main window the root is the parent of the chosen folder.
    const std::string parent = photos.path().substr(0, photos.path().rfind('/'));
    // For a folder such as /tmp/x the parent is /tmp and the chosen name x; the added 1 skips the
    // slash. Paths on the discs then start with x/.
    const std::string chosen = photos.path().substr(parent.size() + 1);
    StringArray folders;
    folders.add(photos.path().c_str());
    Burner plan(7000, &burner);
    const char* msg = nullptr;
    // With -1 in place of an ingestion number, the discs are named Disc_001 onwards instead of
    // 57A_001.
    ASSERT_TRUE(plan.Go("Selected Folders", -1, parent.c_str(), &folders, true, &msg)) << msg;
    EXPECT_EQ(alertMessages().front(), "Burning Selected Folders will require 3 DVD(s).");
    EXPECT_EQ(host.resultsText(),
              "\nBurned disc Disc_001 successfully.\nBurned disc Disc_002 successfully.\n"
              "Burned disc Disc_003 successfully.\nSuccessful burn -- 3 disc(s) were burned.\n\n");
    for (int k = 1; k <= 3; ++k) {
        IsoContents disc = readIsoImage(image(k));
        ASSERT_TRUE(disc.ok) << disc.error;
        EXPECT_EQ(disc.volumeId, "Disc_00" + std::to_string(k));
        for (const auto& entry : disc.entries) {
            // Only the end of the log's name is looked for, so a log at any depth of the tree
            // would be found.
            EXPECT_FALSE(fvtest::contains(entry.first, "Last.txt")) << entry.first;
        }
    }
    EXPECT_EQ(readIsoImage(image(1)).fileBytes(chosen + "/notes.txt"), content('n', 100));
    EXPECT_EQ(readIsoImage(image(3)).fileBytes(chosen + "/2024-03-02/e.jpg"), content('e', 3000));
}

TEST_F(BurnWindowTest, CancelsFailuresAndReburnsFollowTheirAnswers) {
    struct Case {
        const char* what;
        std::set<int> failTracks, failWrites;
        std::vector<std::string> setups;  // an image path per setup, "cancel" for Cancel
        std::vector<int> alertAnswers;    // notice first
        std::vector<std::string> alerts;
        std::string failureText;  // informative text of "Burn failed with an error."
        std::string results;
    };
    const std::string failed = "Burn failed with an error.";
    const std::string reburn2 = "Do you want to try to re-burn disc 57A_002?";
    const std::string notice = "Burning Primary Folders will require 3 DVD(s).";
    const std::string oneBurned = "\nBurned disc 57A_001 successfully.\n\n";
    // An alert answer of 1 takes the first button and 2 the second, so {1, 1, 2} reads: accept the
    // notice, accept the failure, choose Stop.
    const Case cases[] = {
        {"cancel at the second setup", {}, {}, {"1", "cancel"}, {1}, {notice}, "", oneBurned},
        {"a failed write answered Re-burn goes on with a fresh image",
         {}, {2}, {"1", "2", "2b", "3"}, {1, 1, 1, 1},
         {notice, failed, reburn2, "Successful burn."}, kWriteFailure, kAllBurned},
        {"a failed write answered Stop ends the burn",
         {}, {2}, {"1", "2"}, {1, 1, 2}, {notice, failed, reburn2}, kWriteFailure, oneBurned},
        {"a track that cannot be made ends the burn without a setup",
         {2}, {}, {"1"}, {1, 1}, {notice, failed}, kTrackFailure, oneBurned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own script and result window, so alerts and text from an earlier case
        // cannot count towards this one.
        ScriptedUi script;
        FakeShellHost results;
        TempFolder out;
        // Assigning a new value clears the counters and sets but leaves the object where it is, so
        // the burner's pointer to it stays valid.
        recorder = SeamRecorder();
        recorder.failTracks = c.failTracks;
        recorder.failWrites = c.failWrites;
        for (int a : c.alertAnswers) script.queueAlert(a);
        for (const std::string& s : c.setups) {
            if (s == "cancel") {
                // Queued on the case's own script. The fixture's helpers queue on its ui member,
                // whose answers this test does not use.
                script.queueModal([](QDialog& d) {
                    QTest::mouseClick(buttonTitled(d, "Cancel"), Qt::LeftButton);
                    return d.result();
                });
                continue;
            }
            const QString path = QString::fromStdString(out.file("disc" + s + ".iso"));
            script.queueModal([&script, path](QDialog& d) {
                script.queueSaveFile(path);
                QTest::mouseClick(buttonTitled(d, "Image file…"), Qt::LeftButton);
                return d.result();
            });
        }
        const char* msg = nullptr;
        // Go returns true even when the user cancels or a disc fails; the outcome has to be read
        // from the alerts and the result text.
        EXPECT_TRUE(burnAfterIngestion(&msg));
        EXPECT_TRUE(script.allAnswered());
        std::vector<std::string> shown;
        for (const AlertRequest& a : script.alerts()) {
            shown.push_back(a.message.toStdString());
            if (a.message.toStdString() == failed) {
                EXPECT_EQ(a.informativeText.toStdString(), c.failureText);
            }
        }
        EXPECT_EQ(shown, c.alerts);
        EXPECT_EQ(results.resultsText(), c.results);
        EXPECT_EQ(window.windowTitle(), "FerrovalePro");
        EXPECT_TRUE(readIsoImage(out.file("disc1.iso")).ok);
        // Only the case with the re-burn finishes all three discs, and its second disc is in
        // disc2b.iso, the name given at the repeated setup.
        if (c.results == kAllBurned) {
            EXPECT_EQ(readIsoImage(out.file("disc2b.iso")).volumeId, "57A_002");
            EXPECT_EQ(readIsoImage(out.file("disc3.iso")).volumeId, "57A_003");
        }
    }
}

TEST_F(BurnWindowTest, CancelInTheProgressDialogFailsTheDiscAndAsksToReburn) {
    recorder.holdWrites = {1};
    ui.queueAlert(1);
    answerSetupWithImage(image(1));
    ui.queueAlert(1);  // the failure
    ui.queueAlert(2);  // Stop
    std::string titleWhileBurning;
    bool cancelled = false;
    // The burn does not return until it is over, so the test acts from a timer that fires in the
    // event loop running meanwhile.
    QTimer finder;
    finder.setInterval(20);
    QObject::connect(&finder, &QTimer::timeout, [&] {
        auto dialogs = window.findChildren<BurnProgressDialog*>();
        // Early ticks find no visible dialog and wait for the next. Once Cancel has been dealt
        // with, later ticks do nothing.
        if (dialogs.isEmpty() || !dialogs.front()->isVisible() || cancelled) return;
        // Set before the screenshot and the click, so that a tick arriving during either cannot
        // enter this part a second time.
        cancelled = true;
        titleWhileBurning = window.windowTitle().toStdString();
        saveScreenshot(*dialogs.front(), "burn_progress");
        EXPECT_TRUE(FVPBurner::isBurning());
        // A second burn asked for meanwhile is refused, not interleaved.
        const char* second = nullptr;
        Disc none;
        // The refusal comes back through the return value and message alone; the list of alerts
        // checked below has none for it.
        EXPECT_FALSE(burner.burn("Selected Folders", "Disc", "/", 1, &none, true, &second));
        EXPECT_STREQ(second, "A burn is already running.");
        QTest::mouseClick(buttonTitled(*dialogs.front(), "Cancel"), Qt::LeftButton);
    });
    finder.start();
    const char* msg = nullptr;
    EXPECT_TRUE(burnAfterIngestion(&msg));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(titleWhileBurning, "Burning 57A_001 (of 3)");
    EXPECT_EQ(alertMessages(),
              (std::vector<std::string>{"Burning Primary Folders will require 3 DVD(s).", "Burn failed with an error.",
                                        "Do you want to try to re-burn disc 57A_001?"}));
    // This text comes from wroteWell and needs both the hold and the cancel, so it proves that the
    // button's click reached the drive.
    EXPECT_EQ(alertText("Burn failed with an error."), kCancelled);
    EXPECT_EQ(host.resultsText(), "\n\n");
    EXPECT_TRUE(window.findChildren<BurnProgressDialog*>().isEmpty());
    // The flag belongs to the class, not to one burner, so leaving it set would make every later
    // burn be refused.
    EXPECT_FALSE(FVPBurner::isBurning());
}

TEST_F(BurnWindowTest, AnImageFileMustBeARegularFileAndIsReplacedOnlyWhenConfirmed) {
    const std::string existing = image(1);
    images.write("disc1.iso", "an older image");
    ui.queueAlert(1);  // the notice
    ui.queueAlert(2);  // "already exists": Cancel
    ui.queueAlert(1);  // "already exists": Replace
    std::string refusal, keptBytes;
    // One dialog stays open for three attempts: the device is refused in the label, the existing
    // file is kept after Cancel, and Replace accepts it.
    ui.queueModal([&](QDialog& dialog) {
        QLabel* problem = dialog.findChild<QLabel*>("problem");
        ui.queueSaveFile("/dev/null");
        QTest::mouseClick(buttonTitled(dialog, "Image file…"), Qt::LeftButton);
        refusal = problem->isVisible() ? problem->text().toStdString() : "";
        saveScreenshot(dialog, "burn_setup_refused");
        // If the dialog closed too early, further clicks would go to a finished dialog. Returning
        // leaves answers in the queue, and the allAnswered check then fails.
        if (dialog.result() == QDialog::Accepted) return dialog.result();
        ui.queueSaveFile(QString::fromStdString(existing));
        QTest::mouseClick(buttonTitled(dialog, "Image file…"), Qt::LeftButton);
        // Read between the two questions, to show that Cancel left the older file as it was before
        // Replace overwrites it.
        keptBytes = TempFolder::read(existing);
        if (dialog.result() == QDialog::Accepted) return dialog.result();
        ui.queueSaveFile(QString::fromStdString(existing));
        QTest::mouseClick(buttonTitled(dialog, "Image file…"), Qt::LeftButton);
        return dialog.result();
    });
    answerSetupWithCancel();
    const char* msg = nullptr;
    EXPECT_TRUE(burnAfterIngestion(&msg));
    EXPECT_TRUE(ui.allAnswered());
    EXPECT_EQ(refusal, "/dev/null is not a regular file; choose another name for the image file.");
    EXPECT_EQ(keptBytes, "an older image");
    std::vector<std::string> alerts = alertMessages();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[1], "\"" + existing + "\" already exists. Replace it?");
    struct stat st;
    // The refused path must still be a character device, so the attempt did not put an ordinary
    // file in its place.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    IsoContents replaced = readIsoImage(existing);
    EXPECT_EQ(replaced.volumeId, "57A_001") << replaced.error;
    EXPECT_EQ(host.resultsText(), "\nBurned disc 57A_001 successfully.\n\n");
}

TEST_F(BurnWindowTest, TheSetupListsDrivesAndWaitsWhileADriveOrItsMediumWillNotDo) {
    // Within this test the name hides the fixture's burner; burnAfterIngestion still uses the
    // member.
    const std::string burner = "stdio:" + image(1);
    // The folder "gone" is never created, so opening the first address fails with a real error
    // from libburn's side.
    recorder.extraDrives = {{"stdio:" + images.file("gone/disc.iso"), "Broken burner"}, {burner, "Test burner"}};
    recorder.usedCdOnce = {burner};
    ui.queueAlert(1);
    std::vector<std::string> problems;
    bool burnShown = false;
    ui.queueModal([&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        QLabel* problem = dialog.findChild<QLabel*>("problem");
        QPushButton* burn = buttonTitled(dialog, "Burn");
        burnShown = burn != nullptr && list->isVisible();
        if (!burnShown) return 0;
        const int rows = list->count();
        // Counted from the end, since the machine's own drives are listed before the two added
        // here.
        list->setCurrentRow(rows - 2);  // the broken one
        QTest::mouseClick(burn, Qt::LeftButton);
        problems.push_back(problem->text().toStdString());
        list->setCurrentRow(rows - 1);  // a used CD-R in it
        // This must be the first opening of the address, because the used CD-R is shown only once.
        // The next click opens it again and finds a medium that can be written.
        QTest::mouseClick(burn, Qt::LeftButton);
        problems.push_back(problem->text().toStdString());
        saveScreenshot(dialog, "burn_setup_drives");
        QTest::mouseClick(burn, Qt::LeftButton);  // a fresh medium now
        return dialog.result();
    });
    answerSetupWithCancel();
    const char* msg = nullptr;
    EXPECT_TRUE(burnAfterIngestion(&msg));
    EXPECT_TRUE(ui.allAnswered());
    ASSERT_TRUE(burnShown);
    ASSERT_EQ(problems.size(), 2u);
    // Only one word is checked, since the rest of the message comes from the layer below.
    EXPECT_TRUE(fvtest::contains(problems[0], "directory")) << problems[0];
    EXPECT_EQ(problems[1], "Disc is not a writable DVD.");
    EXPECT_EQ(readIsoImage(image(1)).volumeId, "57A_001");
    EXPECT_EQ(host.resultsText(), "\nBurned disc 57A_001 successfully.\n\n");
}
