// Quitting: the unsaved-presets question, the clean-up that runs once, and
// the real program ending on SIGTERM.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QtTest/QTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "app/main/SingleInstanceLock.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/presets/FVParams.h"
#include "share/platform/userdefaults.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/widget_clicks.h"
#include "tests/support/card_builder.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/setfile_builder.h"
#include "tests/support/temp_folder.h"

// POSIX leaves it to the program to declare this. ProgramRun walks it to pick the few variables a
// child may inherit.
extern char **environ;

using fvtest::jpegBytes;
using fvtest::SideConnection;
using fvtest::writeCardFile;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". A count rather than a yes or no is what lets the tests prove that the clean-up
// logged "Exiting" exactly once.
int occurrences(const std::string &text, const std::string &what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Returns nothing because ASSERT_NE needs a void function. A missing action leaves this helper but
// not the calling test, which goes on with its next line. Events are processed before returning,
// so the caller can check window state straight away.
void chooseQuit(FVTop &top) {
    QAction *quit = top.window()->findChild<QAction *>(QStringLiteral("Quit"));
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    QApplication::processEvents();
}

}  // namespace

TEST(QuitTest, UnsavedMasterAsksFirstNoKeepsEverythingYesStoresAndClosesOnce) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    auto top = home.start();
    const auto &w = top->widgets();
    // Typed but not confirmed. The text reaches the stored defaults through the quit clean-up,
    // which is why the key is still absent after No and holds "wedding" after Yes.
    QTest::keyClicks(w.ingestionNotes, "wedding");
    clickCheckBox(w.switchAutoIngest);  // the Master is now modified
    ASSERT_TRUE(top->params()->Master()->isDirty());
    ASSERT_TRUE(w.switchAutoIngest->isChecked());

    // The answer has to be queued before the quit is chosen, since the question is asked and
    // answered inside chooseQuit.
    ui.queueAlert(2);  // No: keep the unsaved presets
    chooseQuit(*top);
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, "You have one or more unsaved presets. OK to lose settings?");
    EXPECT_TRUE(top->window()->isVisible());
    // From here to the catalog query, each check looks at a different effect of the clean-up: its
    // done flag, the stored defaults, the log line and the open catalog. After No, none of them
    // may have happened.
    EXPECT_FALSE(top->quitCleanupDone());
    EXPECT_FALSE(processUserDefaults().get("IngestionNotes"));
    EXPECT_FALSE(processUserDefaults().get("DatabaseVisible"));
    EXPECT_EQ(occurrences(home.logText(), "Exiting"), 0);
    EXPECT_TRUE(DbGetClients(true));  // the catalog is still open

    ui.queueAlert(1);  // Yes
    chooseQuit(*top);
    EXPECT_FALSE(top->window()->isVisible());
    EXPECT_EQ(processUserDefaults().get("IngestionNotes").value_or("?"), "wedding");
    EXPECT_EQ(processUserDefaults().get("DatabaseVisible").value_or("?"), "0");
    EXPECT_EQ(processUserDefaults().get("MultiCameraVisible").value_or("?"), "0");
    EXPECT_FALSE(DbGetClients(true));  // closed

    // Nothing runs twice, whatever asks again.
    EXPECT_TRUE(top->applicationShouldTerminate());
    // Called directly on top of the finished quit. The log must still hold one "Exiting", and the
    // alert count must stay at two, one for each time Quit was chosen from the menu.
    top->quitCleanup();
    EXPECT_EQ(occurrences(home.logText(), "Exiting"), 1);
    EXPECT_EQ(ui.alerts().size(), 2u);
}

TEST(QuitTest, WithTheReminderOffQuitAsksNothing) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    // Set before start(), like the other defaults, so the program comes up with the reminder
    // already off.
    home.setDefault("PresetReminder", "0");
    ScriptedUi ui;
    auto top = home.start();
    clickCheckBox(top->widgets().switchAutoEject);
    // Without a modified Master the quit would have nothing to ask about, and the empty alert list
    // below would prove nothing.
    ASSERT_TRUE(top->params()->Master()->isDirty());
    chooseQuit(*top);
    EXPECT_TRUE(ui.alerts().empty());
    EXPECT_TRUE(top->quitCleanupDone());
}

TEST(SingleInstanceLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    TempFolder folder;
    const std::string path = folder.file("support/ferrovalepro.lock");
    // Held by pointer so that reset() can destroy the first holder in mid-test. The refused second
    // object is then asked again, which shows that a failed acquire() does not spoil later
    // attempts.
    auto first = std::make_unique<SingleInstanceLock>(path);
    EXPECT_TRUE(first->acquire());
    SingleInstanceLock second(path);
    EXPECT_FALSE(second.acquire());
    first.reset();
    EXPECT_TRUE(second.acquire());
}

// The built program, offscreen, on a home of its own.
class ProgramRun {
public:
    // `extraEnv`: more "NAME=value" entries, such as a driver script.
    explicit ProgramRun(const std::string &home, const std::vector<std::string> &extraEnv = {}) {
        // The child's environment is built from nothing rather than copied, so the settings of
        // whoever runs the tests do not leak in. A variable the program needs must be listed here
        // or passed in extraEnv.
        const std::string homeVar = "HOME=" + home;
        const char *path = getenv("PATH");
        const std::string pathVar = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
        std::vector<std::string> env = {homeVar, pathVar, "QT_QPA_PLATFORM=offscreen"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        for (char **e = environ; *e != nullptr; ++e) {
            // The compared lengths include the equals sign, so "TZ=UTC" matches on its three
            // characters while "TZDIR=..." does not.
            if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0 || strncmp(*e, "UBSAN_OPTIONS=", 14) == 0 ||
                strncmp(*e, "TZ=", 3) == 0)
                env.emplace_back(*e);
        }
        std::vector<char *> envp;
        // These pointers lead into the strings held by env, so env must not grow or change from
        // here until the spawn. The closing null marks the end of the list.
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string program = FV_FERROVALEPRO;
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, standard error becomes the write end of the pipe, and the read end is
        // closed there because it belongs to the parent. Standard output is left as inherited.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own copy of the write end, or the pipe would never report end
        // of file after the child is gone.
        close(pipeFds[1]);
        stderr_ = pipeFds[0];
    }
    ~ProgramRun() {
        // Once endStatus() has collected the child, its number may be given to another process, so
        // it must not be signalled again. Otherwise the child is killed and waited for, so that a
        // failed test leaves neither a running program nor a zombie.
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stderr_ >= 0) close(stderr_);
    }
    // The exit status, -1 when it ended by a signal or did not end in time.
    int endStatus(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            // With WNOHANG the call gives 0 while the child still runs, and its pid once it has
            // ended, which also collects it.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                // A program that dies of SIGTERM itself gives -1, while one that handles the
                // signal and returns from main normally gives 0. Expecting 0 therefore proves an
                // orderly end.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    // Reads standard error until `text` shows or the time is up.
    bool stderrShows(const std::string &text, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        // Without this, read() would block on a silent child and the time limit would never be
        // looked at.
        fcntl(stderr_, F_SETFL, O_NONBLOCK);
        while (std::chrono::steady_clock::now() < until) {
            char chunk[4096];
            const ssize_t got = read(stderr_, chunk, sizeof chunk);
            // Output is gathered across reads, so a message split between two chunks is still
            // found. End of file and "nothing there yet" both add nothing, and the loop goes on
            // until the limit.
            if (got > 0) seen_.append(chunk, static_cast<size_t>(got));
            if (seen_.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    pid_t pid() const { return pid_; }

private:
    // Stays negative until a spawn fills it in, which keeps the destructor from signalling
    // anything.
    pid_t pid_ = -1;
    int stderr_ = -1;
    bool ended_ = false;
    std::string seen_;
};

// Reads the whole file afresh on each round, so text written in several pieces is found once it is
// complete.
bool waitForText(const std::string &path, const std::string &text, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (TempFolder::read(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(ProgramTest, TheRealProgramEndsCleanlyOnSigtermAndASecondStartSaysSoAndStops) {
    TempFolder home;
    home.makeFolder(".config/FerrovalePro");
    home.write(".config/FerrovalePro/defaults.conf", "IncompatibilityWarning=7\n");
    const std::string log = home.file(".local/share/FerrovalePro/fv_log.txt");

    ProgramRun first(home.path());
    // The second start must wait until the first has logged its version, or the two would race and
    // either could be the one refused.
    ASSERT_TRUE(waitForText(log, "FerrovalePro Version", std::chrono::seconds(60)));

    ProgramRun second(home.path());
    EXPECT_TRUE(second.stderrShows("FerrovalePro is already running.", std::chrono::seconds(60)));

    ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.endStatus(std::chrono::seconds(60)), 0);
    // Read after the first program has ended, so its last lines are in. Both runs share this home.
    const std::string text = TempFolder::read(log);
    EXPECT_EQ(occurrences(text, "Exiting"), 1) << text;
}

namespace {

// A home for the real program with its first-start warning counted down.
struct ProgramHome {
    ProgramHome() {
        home.makeFolder(".config/FerrovalePro");
        home.write(".config/FerrovalePro/defaults.conf", "IncompatibilityWarning=7\n");
        // Made ahead of the program so that a test can put a catalog there before starting it.
        home.makeFolder(".local/share/FerrovalePro");
    }
    std::string log() const { return home.file(".local/share/FerrovalePro/fv_log.txt"); }
    std::string catalog() const { return home.file(".local/share/FerrovalePro/fv_main.sqlite3"); }
    std::string presets() const { return home.file(".config/FerrovalePro"); }
    std::string marker() const { return home.file("driver-reached-the-end"); }
    // The environment that loads the driver with these steps.
    std::vector<std::string> driven(const std::vector<std::string> &steps) const {
        // The steps travel in one environment variable, one per line: "menu Start" and "menu Quit"
        // become "menu Start\nmenu Quit\n".
        std::string script;
        for (const std::string &step : steps) script += step + "\n";
        return {"QT_PLUGIN_PATH=" FV_TEST_PLUGINS, "QT_QPA_GENERIC_PLUGINS=fvdriver", "FV_DRIVER_SCRIPT=" + script};
    }
    TempFolder home;
};

bool fileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Used with the marker that a script touches, which tells the test that the steps before it are
// done.
bool waitForFile(const std::string &path, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (fileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

TEST(ProgramTest, QuitFromTheMenuEndsTheProgramWithExamineAndMacroLabOpen) {
    ProgramHome home;
    const std::string image = home.home.file("look.jpg");
    home.home.write("look.jpg", jpegBytes(7));
    // The marker comes before Quit, so starting up and opening the windows has its own limit of 90
    // seconds, and the quit itself must finish within 30.
    ProgramRun program(home.home.path(), home.driven({"menu Examine...", "pick " + image, "window FVP_Examine",
                                                      "menu Macro Lab", "window FVP_MacroLab",
                                                      "touch " + home.marker(), "menu Quit"}));
    ASSERT_TRUE(waitForFile(home.marker(), std::chrono::seconds(90)));
    EXPECT_EQ(program.endStatus(std::chrono::seconds(30)), 0);
    const std::string log = TempFolder::read(home.log());
    EXPECT_EQ(occurrences(log, "Exiting"), 1) << log;
    // Catches an open window that still asks for data after the quit has closed the catalog.
    EXPECT_EQ(occurrences(log, "catalog is not open"), 0) << log;
}

TEST(ProgramTest, ACatalogCellBeingEditedIsStoredOnSigterm) {
    ProgramHome home;
    ASSERT_TRUE(DbInit(home.catalog().c_str()));
    ASSERT_TRUE(DbInstallAddDefaultEntities());
    const int id = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, "as recorded");
    // Closed before the program opens the same file. The check on id comes after this, so a failed
    // insert does not leave the catalog open in the test process.
    DbTerm();
    ASSERT_GT(id, 0);
    const std::string notesOfRun = "select notes from ingestion where ingestion_sk = " + std::to_string(id);

    ProgramRun program(home.home.path(), home.driven({"menu Catalog", "window FVP_Database",
                                                      "edit FVP_Database 0 9 typed, never confirmed",
                                                      "touch " + home.marker()}));
    ASSERT_TRUE(waitForFile(home.marker(), std::chrono::seconds(90)));
    // Read through a separate connection while the program runs. It fixes the starting point: the
    // change seen at the end can then come from nothing but the SIGTERM.
    EXPECT_EQ(SideConnection(home.catalog()).value(notesOfRun), "as recorded");  // still in the editor

    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.endStatus(std::chrono::seconds(30)), 0);
    EXPECT_EQ(SideConnection(home.catalog()).value(notesOfRun), "typed, never confirmed");
    EXPECT_EQ(occurrences(TempFolder::read(home.log()), "Exiting"), 1);
}

TEST(ProgramTest, SigtermDuringAnIngestionStopsItRecordsItsResultThenEnds) {
    ProgramHome home;
    TempFolder work;
    ASSERT_TRUE(writeCardFile(work.file("card"), "IMG_0001.CR2", "raw sensor data", 1212500000));
    work.makeFolder("backup");
    work.makeFolder("primary");
    // The three presets must be on disk before the program starts, each under the name "Default".
    SetFileBuilder().header().line("CardFolder", work.file("card")).writeTo(home.presets(), "Preset_Master", "Default");
    SetFileBuilder()
        .header()
        .line("PrimaryFolder", work.file("primary"))
        .line("WantBackup", "1")
        .line("BackupFolder", work.file("backup"))
        .writeTo(home.presets(), "Preset_Destination", "Default");
    SetFileBuilder()
        .header()
        .line("KeepRaw", "1")
        .line("ConverterApp", std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin")
        .line("Preview", "-p0")
        .writeTo(home.presets(), "Preset_File", "Default");
    const std::string converterLog = work.file("converter.log");
    // The script waits for the converter's log before touching the marker, so the signal arrives
    // when the ingestion has already reached the converter.
    std::vector<std::string> env =
        home.driven({"menu Start", "waitfile " + converterLog, "touch " + home.marker()});
    // Passed along explicitly because ProgramRun would not carry these over from the test's own
    // environment.
    env.push_back("FVDNG_SLEEP=1");
    env.push_back("FVDNG_LOG=" + converterLog);

    ProgramRun program(home.home.path(), env);
    ASSERT_TRUE(waitForFile(home.marker(), std::chrono::seconds(120))) << TempFolder::read(home.log());
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    // The converter is told to end by the cancel, well within Stop's wait.
    EXPECT_EQ(program.endStatus(std::chrono::seconds(60)), 0);

    const std::string log = TempFolder::read(home.log());
    EXPECT_EQ(occurrences(log, "Exiting"), 1) << log;
    // If "Stopped by user" is missing, find() gives npos, the largest value, and the comparison
    // fails as it should. A missing "Exiting" would slip through here, but the count above has
    // ruled that out.
    EXPECT_LT(log.find("Stopped by user"), log.find("Exiting")) << log;
    SideConnection catalog(home.catalog());
    // The highest key is the newest ingestion, the one just interrupted. Its row must name both
    // the stop and the error, and must not claim success.
    const std::string result = catalog.value("select result from ingestion order by ingestion_sk desc limit 1");
    EXPECT_NE(result.find("Stopped by user"), std::string::npos) << result;
    EXPECT_NE(result.find("Terminated with error"), std::string::npos) << result;
    EXPECT_EQ(result.find("SUCCESS"), std::string::npos) << result;
}
