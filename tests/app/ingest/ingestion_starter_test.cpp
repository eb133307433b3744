// Starting an ingestion from the main window, with the real presets and
// catalog and a main window that records what it is asked: the early exits
// with what each leaves behind, and a run that reaches the card-status
// window with file-safe client and project names.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/ingest/CardScanner.h"
#include "app/ingest/IngestionStarter.h"
#include "share/FVP/presets/FVParams.h"
#include "tests/app/ingest/ingest_window_fixture.h"
#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxtag.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/preset_env.h"

using namespace fvtest;

namespace {

// Starts ingestions without a visible window and checks what each one leaves behind: return value,
// results text, catalog row, pending file list, status, sounds and ejects. The window class
// answers the starter's questions from public fields that a test fills beforehand, and it counts
// or stores the calls that the checks need. Control goes from the test into ingest() or
// showCards(), back into the window through runCardStatus(), and from there into the test's
// `duringRun` hook while the run is still open. The environment and the catalog have to exist
// before a starter is made, so the tests declare them first.
class RecordingMainWindow : public IngestionStarterHost {
public:
    void setStatusMain(const std::string& text, bool ok) override { statuses.push_back({text, ok}); }
    void showGpsWindow() override { ++gpsWindows; }
    std::string clientName() override { return client; }
    std::string projectName() override { return project; }
    std::string cardName() override { return "#001"; }
    std::optional<std::string> userChoice() override { return choice; }
    // Gives back the prepared answer and folder whatever it is asked. Answer 0 stops the
    // ingestion; answer 2 with `backupChosen` left empty plays a folder picker that was cancelled.
    int chooseBackup(const std::string&, const std::string&, std::string& chosen) override {
        chosen = backupChosen;
        return backupAnswer;
    }
    std::string primaryFolder() override { return primary; }
    std::string backupFolder() override { return backup; }
    // Takes the place of the card-status window: it records the arguments, runs the hook and
    // returns `runResult` without waiting for anyone. The argument list is cleared first, so after
    // two runs it holds those of the second.
    int runCardStatus(const char* const* argv, int argc, bool multi, int* finalStartingNumber, bool, bool) override {
        ++runs;
        runArgs.clear();
        // Entry kArgFileArray points at a list of strings, not at text, so only its presence is
        // recorded. A null in another entry becomes "<null>", because a std::string cannot be
        // built from a null pointer.
        for (int i = 0; i < argc; ++i)
            runArgs.push_back(i == kArgFileArray ? (argv[i] ? "<files>" : "<none>") : argv[i] ? argv[i] : "<null>");
        runMulti = multi;
        *finalStartingNumber = 42;
        // The hook comes after the arguments are stored and before the result goes back, so
        // whatever it does happens inside the starter's call.
        if (duringRun) duringRun();
        return runResult;
    }
    void playFinishedSound() override { ++sounds; }
    void ejectCurrentCard() override { ++ejects; }
    // Each reading of the clock moves it on by `tick`.
    std::chrono::steady_clock::time_point now() override {
        // The clock moves before it is read, so two successive readings lie exactly one tick
        // apart; their absolute values mean nothing.
        clock += tick;
        return clock;
    }

    std::string client = "Client_001", project = "project_001";
    // Left unset, the source question counts as cancelled; a value is the folder picked.
    std::optional<std::string> choice;
    int backupAnswer = 0;
    std::string backupChosen;
    std::string primary, backup;
    int runResult = 1;
    std::function<void()> duringRun;

    std::vector<std::pair<std::string, bool>> statuses;
    int gpsWindows = 0, runs = 0, sounds = 0, ejects = 0;
    std::chrono::steady_clock::time_point clock;
    // Zero keeps the clock still, which lets a test expect "0 min. " however slow the machine is.
    std::chrono::seconds tick{0};
    bool runMulti = false;
    std::vector<std::string> runArgs;
};

// Opens the catalog file by its path instead of asking the catalog layer, so the count comes from
// what has reached the database.
int ingestionRows(const CatalogScope& catalog) {
    SideConnection side(catalog.path());
    return side.count("select count(*) from ingestion");
}

// The newest row is the one with the highest ingestion_sk. A result that was never set reads as
// the empty string.
std::string lastResult(const CatalogScope& catalog) {
    SideConnection side(catalog.path());
    return side.value("select coalesce(result, '') from ingestion order by ingestion_sk desc limit 1");
}

// What each case of a table starts afresh with.
struct StarterScene {
    // The members are built in this order and destroyed in reverse, so the environment is there
    // before the catalog and the presets and outlives them. The tests also bind these members by
    // position, so a change of order must be made there too.
    PresetEnvironment env;
    CatalogScope catalog;
    FVParams params;
    CardScanner scanner;
    RecordingMainWindow window;
};

}  // namespace

// Plays each early exit in a new scene and looks at three traces: the log line, the catalog row
// with its result, and the pending file list. Two of the cases end before a row is made, and only
// the GPS case keeps its list.
TEST(IngestionStarterTest, EarlyExitsLeaveTheirReasonAndKeepOrFreeTheFileList) {
    struct Case {
        const char* what;
        std::function<void(FVParams&, RecordingMainWindow&)> arrange;
        std::string errorLine;       // after "ERROR: "; empty: none
        bool recordMade;
        // Compared only when a row was made. The text "No card chosen" also marks the case that is
        // started without a file list.
        std::string catalogResult;
        // Without a file list the expected answer is false, whatever stands here.
        bool listKept;
    };
    const std::vector<Case> cases = {
        {"GPS data missing",
         [](FVParams& p, RecordingMainWindow&) { p.Master()->PropPutInt("WantGPS", 0, 1); },
         "Ingestion requires GPS data.", false, "", true},
        {"catalog insert failing", [](FVParams&, RecordingMainWindow& w) { w.client = "nobody"; }, "", false, "",
         false},
        {"source question cancelled",
         [](FVParams& p, RecordingMainWindow&) { p.Master()->PropPutStr("CardFolder", 0, "[user choice]"); },
         "No card chosen.", true, "No card chosen", false},
        {"backup dialog stopped", [](FVParams&, RecordingMainWindow& w) { w.backupAnswer = 0; }, "Ingestion stopped",
         true, "Ingestion stopped", false},
        {"new backup folder, then the picker cancelled",
         [](FVParams&, RecordingMainWindow& w) { w.backupAnswer = 2; }, "No pre-conversion backup folder", true,
         "No pre-conversion backup folder", false},
        {"preparation failing",
         [](FVParams& p, RecordingMainWindow& w) {
             // An existing backup folder takes this case past the backup question, so the
             // 250-character default is what makes it fail. The name can be built from `primary`
             // because the test sets that before it arranges the case.
             w.backup = w.primary + "-backup";
             std::filesystem::create_directories(w.backup);
             p.Master()->PropPutStr("CRDefaults", 0, std::string(250, 'x').c_str());
         },
         "", true, "Failed to prepare for ingestion", false},
    };
    for (const Case& c : cases) {
        StarterScene scene;
        ASSERT_TRUE(scene.catalog.ok());
        // These are references into the scene, in the order of its members, so a change to
        // `window` here is seen by the starter as well.
        auto& [env, catalog, params, scanner, window] = scene;
        window.primary = env.temp.file("Pictures");
        // Nothing creates this folder, so a start that gets this far has to ask about the backup
        // unless the case has put an existing folder in its place.
        window.backup = env.temp.file("missing-backup");
        params.Master()->PropPutStr("CardFolder", 0, env.temp.path().c_str());
        // The case is applied over the defaults above. The cancelled source question, for one,
        // replaces CardFolder, and the default would wipe that out if the two steps changed
        // places.
        c.arrange(params, window);
        IngestionStarter starter(params, scanner, window);
        const bool withList = c.catalogResult != "No card chosen";
        if (withList) starter.setFileArray({env.temp.file("a.jpg")});

        EXPECT_EQ(starter.ingest(false, nullptr), -1) << c.what;

        const std::string results = env.host.resultsText();
        // With position 0, rfind can match only at the very start, so this asks for a prefix.
        EXPECT_EQ(results.rfind("Beginning...\n\n", 0), 0u) << c.what << ": " << results;
        // An empty `errorLine` means that the log is not checked for errors, not that it must be
        // free of them.
        if (!c.errorLine.empty()) {
            EXPECT_TRUE(contains(results, "ERROR: " + c.errorLine + "\n")) << c.what << results;
        }
        EXPECT_EQ(window.runs, 0) << c.what;
        // The catalog is new for each case, so rows of earlier cases cannot be counted here.
        EXPECT_EQ(ingestionRows(catalog), c.recordMade ? 1 : 0) << c.what;
        if (c.recordMade) {
            EXPECT_EQ(lastResult(catalog), c.catalogResult) << c.what;
        }
        // True only for the GPS case; in the others one half is false, and no file may be left
        // pending.
        EXPECT_EQ(starter.hasPendingFiles(), withList && c.listKept) << c.what;
        EXPECT_FALSE(starter.running()) << c.what;
    }
}

// "A/B" and "C:D" each hold a character that must not reach a file name, and the run has to
// receive them as "A-B" and "C-D". The catalog keeps the names as written, so the change belongs
// to the arguments alone.
TEST(IngestionStarterTest, AStartReachesTheWindowWithSafeNamesAndStoresTheNextNumber) {
    PresetEnvironment env;
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    // The client goes in first, because the project is added under the client's name. An unknown
    // client would end the start early, as "nobody" does in the test above.
    ASSERT_TRUE(DbAddClient(nullptr, nullptr, false, nullptr, "A/B", ""));
    ASSERT_TRUE(DbAddProject(nullptr, nullptr, "A/B", nullptr, "C:D", ""));
    FVParams params;
    CardScanner scanner;
    RecordingMainWindow window;
    window.client = "A/B";
    window.project = "C:D";
    window.primary = env.temp.file("Pictures");
    window.backup = env.temp.file("Backup");
    // An existing backup folder avoids the backup question, whose default answer 0 would stop the
    // ingestion.
    std::filesystem::create_directories(window.backup);
    // Answers the question that the "[user choice]" preset below calls for, and must arrive
    // unchanged as the card folder argument.
    window.choice = env.temp.file("card/DCIM");
    params.Master()->PropPutStr("CardFolder", 0, "[user choice]");
    IngestionStarter starter(params, scanner, window);

    EXPECT_EQ(starter.ingest(false, nullptr), 1);

    ASSERT_EQ(window.runs, 1);
    EXPECT_FALSE(window.runMulti);
    EXPECT_EQ(window.runArgs[kArgCardFolder], env.temp.file("card/DCIM"));
    EXPECT_EQ(window.runArgs[kArgClientName], "A-B");
    EXPECT_EQ(window.runArgs[kArgProjectName], "C-D");
    EXPECT_EQ(window.runArgs[kArgFileArray], "<none>");
    // The window wrote 42 through `finalStartingNumber`, so this follows the number from the run
    // back into the presets.
    EXPECT_EQ(std::string(params.getStartingNumber()), "42");
    EXPECT_EQ(starter.lastPrimaryFolder(), env.temp.file("Pictures"));
    const std::string results = env.host.resultsText();
    EXPECT_TRUE(contains(results, "Ingestion time: 0 min. ")) << results;
    EXPECT_TRUE(contains(results, "\nFinished\n")) << results;
    ASSERT_FALSE(window.statuses.empty());
    EXPECT_EQ(window.statuses.back(), (std::pair<std::string, bool>{"Successful ingestion", true}));
    EXPECT_EQ(window.sounds, 1);

    // A Cards run reports nothing itself and names the source "[mounted cards]".
    window.runResult = 0;
    starter.showCards();
    EXPECT_TRUE(window.runMulti);
    EXPECT_EQ(window.runArgs[kArgCardFolder], "[mounted cards]");
    // The window is the one of the first run and its counters go on, so a count still at 1 means
    // that the Cards run played no sound.
    EXPECT_EQ(window.sounds, 1);
    // A run result of 0 is recorded as an error for a single source, but not for a Cards run.
    EXPECT_FALSE(contains(lastResult(catalog), "Terminated with error"));
}

// Details of the GPS data still being written when an ingestion starts are
// stopped before the run's log begins: no line of them lands among the run's
// lines, however long the run lets the view take text.
TEST(IngestionStarterTest, RunningGpsDetailsStopBeforeTheJobLogBegins) {
    PresetEnvironment env;
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    FVParams params;
    CardScanner scanner;
    RecordingMainWindow window;
    window.primary = env.temp.file("Pictures");
    window.backup = env.temp.file("Backup");
    std::filesystem::create_directories(window.backup);
    std::filesystem::create_directories(env.temp.file("card/DCIM"));
    params.Master()->PropPutStr("CardFolder", 0, env.temp.file("card/DCIM").c_str());
    // With this on and no GPS data loaded the start would return -1, so the tracks have to be read
    // before ingest() is called.
    params.Master()->PropPutInt("WantGPS", 0, 1);

    GpxBuilder many;
    // Thousands of tracks give the background details enough to write that they are still under
    // way when the ingestion starts.
    for (int t = 0; t < 3000; ++t) many.track("Walk " + std::to_string(t + 1)).point(45, 7, 100, "2009-07-01T10:00:00Z");
    const std::string track = env.temp.file("many.gpx");
    ASSERT_TRUE(writeTextFile(track, many.text()));
    // The GPS data is global, reached through `currentGPX`, so it is reset before loading and
    // again at the end of the test.
    GPXresetForTests();
    GPX* gpx = GPXcreate(0);
    const char* paths[] = {track.c_str()};
    const char* msg = nullptr;
    ASSERT_TRUE(gpx->readGPX(paths, 1, &msg));

    // The view is busy while the details start; during the run it takes all
    // the text there is, as the card-status window's event loop does.
    env.host.holdResults(true);
    ASSERT_TRUE(gpx->analyzeInBackground(false));
    // Delivers at least once and goes on while details are running. Had the start left them
    // running, their lines would come out here, in the middle of the run's log, and the checks
    // below would find them.
    window.duringRun = [&] {
        do env.host.deliverHeldResults();
        while (currentGPX != nullptr && currentGPX->detailsRunning());
    };
    IngestionStarter starter(params, scanner, window);
    EXPECT_EQ(starter.ingest(false, nullptr), 1);
    // Text still held back is let out before the log is read, or a late line of the details could
    // go unnoticed.
    env.host.deliverHeldResults();
    env.host.holdResults(false);

    const std::string log = env.host.resultsText();  // since the view was cleared
    EXPECT_EQ(log.rfind("Beginning...\n\n", 0), 0u) << log.substr(0, 400);
    EXPECT_FALSE(contains(log, "Analysis of stored GPS data")) << log.substr(0, 400);
    EXPECT_FALSE(contains(log, "\tTrack ")) << log.substr(0, 400);
    EXPECT_FALSE(contains(log, "Details stopped")) << log.substr(0, 400);
    EXPECT_TRUE(contains(log, "\nFinished\n"));
    ASSERT_NE(currentGPX, nullptr) << "the data stays for the run";
    EXPECT_FALSE(currentGPX->detailsRunning());
    GPXresetForTests();
}

// The hook asks for an eject while the run reads card/DCIM. A current card mounted at `other` must
// stay current with no program called; one mounted at `card` holds the source folder, so it is
// ejected and the scanner is left without a card.
TEST(IngestionStarterTest, AnEjectDuringARunConcernsOnlyTheCardItReads) {
    PresetEnvironment env;
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    env.temp.makeFolder("bin");
    ASSERT_TRUE(writeScript(env.temp.file("bin/udisksctl"), "echo \"$*\" >> '" + env.temp.file("calls") + "'\n"));
    PathFirst path(env.temp.file("bin"));
    FVParams params;
    RecordingMainWindow window;
    window.primary = env.temp.file("Pictures");
    params.Master()->PropPutInt("WantBackup", 0, 0);
    struct Case {
        const char* what;
        std::string cardMountPoint;
        bool ejected;
    };
    for (const Case& c : {Case{"another card", env.temp.file("other"), false},
                          Case{"the run's own card", env.temp.file("card"), true}}) {
        std::remove(env.temp.file("calls").c_str());
        CardScanner scanner;
        scanner.scan({MountedCard{"CARD", "Reader", c.cardMountPoint, "sdb1"}});
        IngestionStarter starter(params, scanner, window);
        bool ejected = false;
        // The hook refers to this turn's starter, while the window lives on after it; the next
        // turn replaces the hook before it can run again.
        window.duringRun = [&] { ejected = starter.ejectCurrentCard(); };
        EXPECT_EQ(starter.ingest(false, env.temp.file("card/DCIM").c_str()), 1) << c.what;
        EXPECT_EQ(ejected, c.ejected) << c.what;
        // The order counts: the card is unmounted before its reader is powered off. A refused
        // eject leaves no file, which has to read as empty text.
        EXPECT_EQ(TempFolder::read(env.temp.file("calls")),
                  c.ejected ? "unmount -b /dev/sdb1\npower-off -b /dev/sdb1\n" : "")
            << c.what;
        EXPECT_EQ(scanner.hasCurrentCard(), !c.ejected) << c.what;
    }
}

// What follows the card-status window: the time, the catalog result, the
// sounds and the auto-eject, for a success, a failure and a Cards run.
TEST(IngestionStarterTest, TheOutcomeIsTimedRecordedAndEjectedOnlyAfterASingleSourceSuccess) {
    struct Case {
        const char* what;
        bool cards;
        int runResult;
        std::string timeLine;   // empty: none written
        std::pair<std::string, bool> status;
        bool terminated;
        int sounds, ejects;
    };
    const std::vector<Case> cases = {
        {"success of 125 seconds", false, 1, "Ingestion time: 2 min. 5 sec.\n", {"Successful ingestion", true}, false,
         1, 1},
        {"failure", false, 0, "", {"Error", false}, true, 1, 0},
        {"Cards run", true, 1, "", {"Copying images", true}, false, 0, 0},
    };
    for (const Case& c : cases) {
        StarterScene scene;
        ASSERT_TRUE(scene.catalog.ok());
        auto& [env, catalog, params, scanner, window] = scene;
        window.primary = env.temp.file("Pictures");
        // Start and end of a run lie one tick apart, and 125 seconds are 2 * 60 + 5, hence "2 min.
        // 5 sec.". The tick is the same in the other cases, which must print no time at all.
        window.tick = std::chrono::seconds(125);
        window.runResult = c.runResult;
        params.Master()->PropPutInt("WantBackup", 0, 0);
        // On in every case, so an eject that does not come is due to the outcome or the kind of
        // run and not to the setting.
        params.Master()->PropPutInt("AutoEject", 0, 1);
        params.Master()->PropPutStr("CardFolder", 0, env.temp.file("card/DCIM").c_str());
        IngestionStarter starter(params, scanner, window);

        if (c.cards)
            starter.showCards();
        else
            EXPECT_EQ(starter.ingest(false, nullptr), c.runResult) << c.what;

        ASSERT_EQ(window.runs, 1) << c.what;
        const std::string results = env.host.resultsText();
        EXPECT_EQ(contains(results, "Ingestion time:"), !c.timeLine.empty()) << c.what << results;
        if (!c.timeLine.empty()) {
            EXPECT_TRUE(contains(results, c.timeLine)) << c.what << results;
        }
        ASSERT_FALSE(window.statuses.empty()) << c.what;
        EXPECT_EQ(window.statuses.back(), c.status) << c.what;
        EXPECT_EQ(contains(lastResult(catalog), "Terminated with error"), c.terminated) << c.what << lastResult(catalog);
        EXPECT_EQ(window.sounds, c.sounds) << c.what;
        EXPECT_EQ(window.ejects, c.ejects) << c.what;
    }
}
