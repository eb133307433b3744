// Start-up on a fresh home, with failing steps, and the tables of its
// decisions: the big log, the template's date, the launch-count warning.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "app/main/PopupItems.h"
#include "app/main/StartupSteps.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/platform/userdefaults.h"
#include "share/shell/shell.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/setfile_builder.h"
#include "tests/support/stored_entry.h"
#include "tests/support/temp_folder.h"

namespace {

// Starts the application in a home folder of the test's own and checks what the user sees and what
// is left on disk. A start test first shapes the home with files and settings, then queues the
// answers for the alerts it expects, and last calls home.start(); that order matters because the
// start raises its alerts inside the call. The outcome is read back from the recorded alerts, the
// results text, the log, the widgets and the stored files. Storing IncompatibilityWarning as 7
// silences the launch warning, so those tests can count the remaining alerts exactly. The last
// test calls findOnPath without a start.
constexpr const char *kWarning =
    "WARNING: Master presets saved in earlier versions will not be converted to Version 3.2.\n\n"
    "Destination, File Handling, Metadata, and Keywords presets will be set to Default.";

// Masking with 07777 drops the file type bits, so a private folder with st_mode 040700 compares as
// 0700. A result of 0 means either that stat failed or that the entry has no permission bits at
// all.
mode_t modeOf(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Follows symbolic links, as stat does; a missing path, a folder or a FIFO gives false.
bool isFile(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Keeps the order in which the alerts were shown, so comparing the list with an expected one
// checks texts, count and order together. The informative text is not part of it and is compared
// separately where it matters.
QStringList alertMessages(const ScriptedUi &ui) {
    QStringList messages;
    for (const AlertRequest &alert : ui.alerts()) messages << alert.message;
    return messages;
}

// A home past its first launches (no launch warning) with its support
// folder made: the catalog's path there.
std::string catalogInQuietHome(const AppHome &home) {
    // 7 is the value at which the start no longer warns; the launch-count table near the end of
    // the file covers it.
    home.setDefault("IncompatibilityWarning", "7");
    // mkdir makes one level at a time, so each parent comes before its child. It also fails on a
    // folder that already exists, so the home must not have a .local yet.
    for (const char *part : {".local", ".local/share", ".local/share/FerrovalePro"})
        EXPECT_EQ(mkdir(home.file(part).c_str(), 0700), 0) << part;
    // Just the path: the database itself is not made here, so a caller can lock it or fill it
    // before the start.
    return home.supportFolder() + "/fv_main.sqlite3";
}

// The template as it lies in the source tree, the reference for comparing an installed copy byte
// for byte.
std::string resource() { return std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp"; }

}  // namespace

// No setting and no folder is prepared, so whatever is found afterwards was made by AppHome or the
// start itself.
TEST(StartupTest, FirstStartOnAnEmptyHomeMakesEverythingPrivateAndWritesTheOpeningText) {
    AppHome home;
    ScriptedUi ui;
    ui.queueAlert(1);  // the launch-count warning of a first start
    auto top = home.start();

    // A missing folder gives mode 0, so this one comparison proves both that the folder exists and
    // that group and others have no rights to it.
    for (const char *folder : {".config", ".local", ".local/share", ".local/share/FerrovalePro"})
        EXPECT_EQ(modeOf(home.file(folder)), 0700u) << folder;
    EXPECT_TRUE(isFile(home.file(".local/share/FerrovalePro/fv_main.sqlite3")));
    EXPECT_TRUE(isFile(home.file(".local/share/Adobe/XMP/Metadata Templates/Ferrovale-IPTC.3.4.xmp")));
    struct stat store {};
    // Asks only that the entry exists; its mode is not compared.
    EXPECT_EQ(stat(home.file(".config/FerrovalePro").c_str(), &store), 0);

    // The only alert is the first launch's warning; no tool window was reopened.
    EXPECT_EQ(alertMessages(ui), QStringList{QString::fromUtf8(kWarning)});
    const std::string view = top->resultsText().toStdString();
    // A first start is due for the update check; the test's endpoint refuses it.
    const std::string opening = std::string("FerrovalePro Version ") + getFVVersion() + "\n" + disclaimerText() +
                                "\nUpdate check failed (ingestion will proceed)\n" +
                                "Installing new Ferrovale-IPTC.3.4 template.\n";
    // Compares just the beginning of the view, so later text may follow, but the version, the
    // disclaimer, the update failure and the template line must come first and in this order.
    EXPECT_EQ(view.substr(0, opening.size()), opening);
    EXPECT_EQ(view.find("not available yet"), std::string::npos);

    const std::string log = home.logText();
    EXPECT_NE(log.find("FerrovalePro Version"), std::string::npos);
    EXPECT_NE(log.find("Installing new Ferrovale-IPTC.3.4 template."), std::string::npos);
    EXPECT_NE(log.find("WARNING: Master presets"), std::string::npos);
    // The view above holds disclaimerText() in full, while these two phrases must stay out of the
    // log.
    EXPECT_EQ(log.find("WARRANTY"), std::string::npos);
    EXPECT_EQ(log.find("AS IS"), std::string::npos);

    // A usable window: the popups are filled and Start is on.
    const auto &w = top->widgets();
    // With nothing selected, the "?" makes the comparison fail instead of reading an empty
    // optional.
    EXPECT_EQ(popup_items::selectedName(w.popupPresetMaster).value_or("?"), "Default");
    EXPECT_GT(w.popupClient->count(), 0);
    EXPECT_TRUE(w.buttonStart->isEnabled());
    EXPECT_TRUE(w.m_indPresetDest->isHidden());
    // The setting was absent before, and the first warned launch leaves 9 behind.
    EXPECT_EQ(getGlobalPropInt("IncompatibilityWarning"), 9);
    saveScreenshot(*top->window(), "main_window_first_start");
}

// Turning LogV3 off must silence the file but not the view, so the version line is looked for in
// the view and the file is read line by line for anything beyond its opening.
TEST(StartupTest, WithLoggingOffOnlyTheLogOpeningReachesTheFile) {
    AppHome home;
    home.setDefault("LogV3", "0");
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    auto top = home.start();
    EXPECT_NE(top->resultsText().indexOf("FerrovalePro Version"), -1);
    std::ifstream log(home.logPath());
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        ++lines;
        if (!line.empty()) {
            EXPECT_NE(line.find("Log file"), std::string::npos) << line;
        }
    }
    // Without this check a missing or empty log would pass, because the loop above would have
    // nothing to test.
    EXPECT_GT(lines, 0);
}

// A regular file with the folder's name makes the creation of everything beneath it fail, which
// also works when the test runs as root, where permission bits would not stop it.
TEST(StartupTest, AFileWhereAFolderMustBeAlertsThatStepAndTheWindowStaysUsable) {
    struct Case {
        const char *blocked;
        QStringList alerts;
    };
    // Each row lists its alerts in the order shown. Blocking .local fails two steps, the making of
    // the folder and the opening of the catalog, so it expects two messages.
    const Case cases[] = {
        {".config", {"PropInit failed"}},
        {".local", {"Can't create:", "Can't initialize database."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocked);
        AppHome home;
        std::ofstream(home.file(c.blocked)) << "not a folder";
        ScriptedUi ui;
        // One answer per expected alert and one more for the launch warning, since no 7 is stored
        // here: two answers for .config, three for .local.
        for (int i = 0; i < c.alerts.size() + 1; ++i) ui.queueAlert(1);  // and the first launch's warning
        auto top = home.start();
        const QStringList shown = alertMessages(ui);
        // The launch warning comes last, after the alerts of the failed steps.
        EXPECT_EQ(shown, c.alerts + QStringList{QString::fromUtf8(kWarning)}) << shown.join(" / ").toStdString();
        const auto &w = top->widgets();
        EXPECT_TRUE(w.buttonStart->isEnabled());
        EXPECT_GT(w.popupPresetMaster->count(), 0);
        // The client and card popups stay empty without a catalog, while the preset popup checked
        // above is still filled.
        if (QString(c.blocked) == ".local") {
            EXPECT_EQ(w.popupClient->count(), 0);
            EXPECT_EQ(w.popupCard->count(), 0);
            saveScreenshot(*top->window(), "main_window_without_catalog");
        }
    }
}

// Root reads every file, so the start runs with the file-system rights of an
// ordinary user (per thread: only this thread runs the start).
TEST(StartupTest, AnUnreadableSettingsFileIsNamedAndNeverReplaced) {
    // The settings are written first and made unreadable afterwards, because setDefault needs to
    // write the file.
    AppHome home;
    const uid_t nobody = 65534;
    home.setDefault("LogV3", "1");
    const std::string settings = home.file(".config/FerrovalePro/defaults.conf");
    ASSERT_EQ(chmod(settings.c_str(), 0), 0);
    // Read before the rights are lowered, so that as root the real contents are kept for the
    // comparison at the end.
    const std::string before = TempFolder::read(settings);
    const bool root = geteuid() == 0;
    if (root) {
        // The empty string stands for the home itself. The whole path is handed over so that the
        // ordinary user can enter and write the folders, leaving the file's mode 0 as the one
        // obstacle.
        for (const char *path : {"", ".config", ".config/FerrovalePro", ".config/FerrovalePro/defaults.conf"})
            ASSERT_EQ(chown(home.file(path).c_str(), nobody, nobody), 0);
    }

    ScriptedUi ui;
    for (int i = 0; i < 3; ++i) ui.queueAlert(1);
    // setfsuid changes the identity used for file access but not the effective user, so the thread
    // can still switch back after the start. It returns the previous identity, which is kept for
    // that.
    const int previous = root ? setfsuid(nobody) : 0;
    // Must follow the switch of rights; reopened earlier, the settings would be opened with root's
    // access and the failure would not occur.
    reopenProcessUserDefaults(settings);
    std::unique_ptr<FVTop> top = home.start();
    if (root) setfsuid(previous);

    const QStringList shown = alertMessages(ui);
    // front() on an empty list is undefined, so the test has to stop here if nothing was shown.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.front().contains(QString::fromStdString(settings))) << shown.front().toStdString();
    // Defaults in force (the warning of a first start), the file as it was.
    EXPECT_TRUE(shown.contains(QString::fromUtf8(kWarning)));
    // The window is destroyed before the file is compared, so a write during its destruction would
    // be noticed too.
    top.reset();
    EXPECT_EQ(TempFolder::read(settings), before);
    EXPECT_EQ(modeOf(settings), 0u);
}

// Stored files that are not regular files, or cannot be read, in the place
// of the settings, a preset or the catalog: the start never waits on them,
// names each in an alert before its defaults are used, and the window is
// usable.
TEST(StartupTest, StoredFilesThatCannotBeReadNeverHoldTheStartAndAreNamed) {
    struct Case {
        const char *stored;  // under the home folder
        StoredEntry entry;
        QStringList alerts;  // %1 stands for the path, %2 for the reason
        const char *reason;
    };
    // The two preset kinds word their failure differently: a destination set reports an error with
    // a code, the master set says that defaults are assumed.
    const QString destination = QStringLiteral("Preset error - can't read preset \"Default\" (%1: %2) (FVParam-18)");
    const QString kind = QStringLiteral("Can't read preset \"Default\" (%1: %2). Default assumed.");
    const Case cases[] = {
        {".config/FerrovalePro/defaults.conf", StoredEntry::Fifo,
         {QStringLiteral("Can't read settings file %1: %2"), QString::fromUtf8(kWarning)}, "not a regular file"},
        {".config/FerrovalePro/Preset_Master/Default", StoredEntry::Fifo, {kind}, "not a regular file"},
        {".config/FerrovalePro/Preset_Destination/Default", StoredEntry::Fifo, {destination}, "not a regular file"},
        {".config/FerrovalePro/Preset_Destination/Default", StoredEntry::Folder, {destination}, "a folder, not a file"},
        {".config/FerrovalePro/Preset_Destination/Default", StoredEntry::Unreadable, {destination}, "Permission denied"},
        {".local/share/FerrovalePro/fv_main.sqlite3", StoredEntry::Fifo, {QStringLiteral("Can't initialize database.")},
         "not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.entry == StoredEntry::Folder ? " (folder)" : ""));
        AppHome home;
        const std::string stored = home.file(c.stored);
        // In the settings row the entry under test is defaults.conf itself, so no default may be
        // written there first. The 7 is therefore missing and that row expects the launch warning
        // as well.
        const bool settings = std::string(c.stored).find("defaults.conf") != std::string::npos;
        if (!settings) home.setDefault("IncompatibilityWarning", "7");
        // Parents stand before children, for mkdir here and for the change of owner below.
        const char *const folders[] = {"",
                                       ".config",
                                       ".config/FerrovalePro",
                                       ".config/FerrovalePro/Preset_Master",
                                       ".config/FerrovalePro/Preset_Destination",
                                       ".local",
                                       ".local/share",
                                       ".local/share/FerrovalePro"};
        // The result is ignored on purpose: the home exists already, and some of the others may
        // too.
        for (const char *folder : folders) mkdir(home.file(folder).c_str(), 0700);
        // Made after its parent folders and before the start; if it cannot be made, the case would
        // prove nothing.
        ASSERT_TRUE(makeStoredEntry(stored, c.entry));
        // The unreadable case starts as an ordinary user owning the home.
        if (c.entry == StoredEntry::Unreadable && geteuid() == 0) {
            for (const char *folder : folders) ASSERT_EQ(chown(home.file(folder).c_str(), kNobodyId, kNobodyId), 0);
            // setDefault wrote this file as root, so the ordinary user needs to own it too. It
            // exists here because the unreadable row is a preset, not the settings.
            ASSERT_EQ(chown(home.file(".config/FerrovalePro/defaults.conf").c_str(), kNobodyId, kNobodyId), 0);
        }
        ScriptedUi ui;
        for (int i = 0; i < c.alerts.size(); ++i) ui.queueAlert(1);
        std::unique_ptr<FVTop> top;
        // Opening a FIFO for reading normally blocks until a writer appears. The whole start runs
        // inside readWaited, which reports whether that happened, so a blocking open shows up as a
        // failed check.
        EXPECT_FALSE(readWaited(stored, c.entry, [&] {
            if (settings) reopenProcessUserDefaults(stored);
            top = home.start();
        })) << "the start waited on the FIFO";

        const QString named = QString::fromStdString(stored);
        QStringList expected;
        // Both markers are filled in one call, so a percent sign in the path is not taken for a
        // marker. For the settings row the result is "Can't read settings file", the path, a colon
        // and "not a regular file". Texts without %1 are passed through, because arg() would
        // complain about them.
        for (const QString &alert : c.alerts) expected << (alert.contains("%1") ? alert.arg(named, c.reason) : alert);
        EXPECT_EQ(alertMessages(ui), expected) << alertMessages(ui).join(" / ").toStdString();
        // The catalog's alert has a fixed message; its path and reason are in the informative
        // text, which alertMessages leaves out.
        if (QString(c.stored).endsWith("sqlite3") && !ui.alerts().empty()) {
            EXPECT_EQ(ui.alerts()[0].informativeText, named + "\nSQLite3 Error: " + c.reason);
        }
        const auto &w = top->widgets();
        EXPECT_TRUE(w.buttonStart->isEnabled());
        EXPECT_GT(w.popupPresetMaster->count(), 0);
    }
}

// Set files and the settings file damaged by hand (cut short, binary bytes):
// the start names each file in one alert, keeps the values that can still be
// read, and leaves the remembered names on disk as they were.
TEST(StartupTest, DamagedPresetAndSettingsFilesAreNamedOnceAndTheirReadableValuesKept) {
    // A row with a category damages a set file, and setname is then both the file's name and the
    // remembered value; a row with null pointers damages the settings file instead.
    struct Case {
        const char *name;
        const char *category;  // null for the settings file
        const char *setname;
        std::string text;      // written as it stands, damage included
        const char *remembered;  // the settings key that must keep setname
    };
    // The length is given because the bytes include zeros; built from the bare literal, the string
    // would end after six bytes. The literal is split after \x7f because the following E is a hex
    // digit and would be read as part of the escape.
    const std::string garbage("\x7f" "ELF\x02\x01\x00\x00\xff\xfe\x13", 11);
    const Case cases[] = {
        {"Destination cut short", "Preset_Destination", "Travel",
         "Version\t1\nDate\tMon Jan  5 10:00:00 2026\nFolderFormat\tTRAVEL-{@filename}\nPrimaryFolder\t/media/Tra",
         "Preset_Destination"},
        {"Photographer with binary bytes", "Preset_Photog", "Jane",
         "Version\t1\nDate\tMon Jan  5 10:00:00 2026\nCreator\tJane O'Doe\n" + garbage + "\n", "Preset_Photog"},
        {"settings with binary bytes", nullptr, nullptr, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kind = c.category != nullptr ? c.category : "";
        AppHome home;
        home.setDefault("IncompatibilityWarning", "7");
        // A value from the settings file that has to survive in all three cases, including the one
        // where garbage follows it.
        home.setDefault("StartingNumber", "33");
        const std::string root = home.file(".config/FerrovalePro");
        const std::string settings = root + "/defaults.conf";
        std::string damaged = settings;
        if (c.category != nullptr) {
            home.setDefault(c.remembered, c.setname);
            // The master set is what points the start at the damaged set: it names that one and
            // leaves the other at Default, so a single file is at fault.
            SetFileBuilder master;
            master.header();
            master.line("PresetDestination", kind == "Preset_Destination" ? c.setname : "Default");
            master.line("MetaPhotog", kind == "Preset_Photog" ? c.setname : "Default");
            master.writeTo(root, "Preset_Master", "Default");
            damaged = root + "/" + c.category + "/" + c.setname;
            ASSERT_EQ(mkdir((root + "/" + c.category).c_str(), 0700), 0);
            std::ofstream(damaged, std::ios::binary) << c.text;
        } else {
            // Appended, so the lines setDefault wrote stay intact ahead of the damage. The second
            // piece of garbage has no newline after it, so the file also ends in the middle of a
            // line.
            std::ofstream(settings, std::ios::binary | std::ios::app) << garbage << "\n" << garbage;
        }

        ScriptedUi ui;
        ui.queueAlert(1);
        // The file may have changed on disk since the settings were opened, so they are opened
        // again for the start to meet the damage.
        reopenProcessUserDefaults(settings);
        std::unique_ptr<FVTop> top = home.start();

        const QStringList shown = alertMessages(ui);
        // Exactly one alert: neither a second reader of the same file nor the launch warning may
        // add another.
        ASSERT_EQ(shown.size(), 1) << shown.join(" / ").toStdString();
        EXPECT_TRUE(shown.front().contains(QString::fromStdString(damaged))) << shown.front().toStdString();
        // A set whose readable values are in force says so, not that the
        // defaults were taken.
        if (c.category != nullptr) {
            EXPECT_TRUE(shown.front().endsWith("The values that could be read are used.")) << shown.front().toStdString();
        }
        EXPECT_TRUE(ui.allAnswered());
        const auto &w = top->widgets();
        EXPECT_EQ(w.startingNumber->text(), "33");
        FVParams &params = *top->params();
        if (kind == "Preset_Destination") {
            EXPECT_EQ(popup_items::selectedName(w.popupPresetDestination).value_or("?"), "Travel");
            // FolderFormat stands before the cut, so it must be in force. It is read through the
            // master set, while Creator below is read from the photographer set.
            EXPECT_STREQ(params.Master()->PropGetStr("FolderFormat", 0, ""), "TRAVEL-{@filename}");
        } else if (c.category != nullptr) {
            EXPECT_EQ(popup_items::selectedName(w.popupPresetPhotog).value_or("?"), "Jane");
            EXPECT_STREQ(params.Photographer()->PropGetStr("Creator", 0, ""), "Jane O'Doe");
        }
        saveScreenshot(*top->window(), QString::fromStdString(std::string("startup_damaged_") + (c.category ? c.category : "settings")));
        // Closing comes before the files are read, so that whatever is stored on closing counts as
        // well.
        top.reset();
        if (c.category != nullptr) {
            const std::string after = TempFolder::read(settings);
            // For the first row this looks for the line Preset_Destination=Travel; falling back to
            // Default must not overwrite the remembered name.
            EXPECT_NE(after.find(std::string(c.remembered) + "=" + c.setname + "\n"), std::string::npos) << after;
            // The damaged set has to be the same byte for byte, so the user can still repair it by
            // hand.
            EXPECT_EQ(TempFolder::read(damaged), c.text);
        } else {
            // The settings file is not compared as a whole here; what counts is that the readable
            // line is still there.
            EXPECT_NE(TempFolder::read(settings).find("StartingNumber=33\n"), std::string::npos);
        }
    }
}

// Another program holding the catalog: a hold of a second is waited for; a
// hold longer than the busy timeout (30 s, the timeout lowered here) is
// alerted with the catalog's path and SQLite's reason, kept in the log, and
// Start then says the catalog is unavailable.
TEST(StartupTest, ACatalogHeldByAnotherProgramIsWaitedForOrNamedWithPathAndReason) {
    struct Case {
        const char *what;
        int holdMilliseconds;
        int busyTimeoutMilliseconds;
        bool opens;
    };
    // The first row keeps the real timeout, which outlasts a hold of one second. The second lowers
    // it to 200 ms against a hold of 30 s, so the failure comes quickly while the lock is still
    // held.
    const Case cases[] = {{"held for 1 s", 1000, kDbBusyTimeoutMs, true}, {"held for 30 s", 30000, 200, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AppHome home;
        const std::string catalog = catalogInQuietHome(home);
        // Set anew in each round, before the start opens the catalog, so a row does not inherit
        // the timeout of the one before.
        DbSetBusyTimeout(c.busyTimeoutMilliseconds);
        fvtest::CatalogLockHolder other(catalog, c.holdMilliseconds);
        // If the lock were not held, the first row would pass without any waiting at all.
        ASSERT_TRUE(other.locked());
        ScriptedUi ui;
        if (!c.opens) ui.queueAlert(1);
        auto top = home.start();
        const auto &w = top->widgets();
        if (c.opens) {
            EXPECT_EQ(alertMessages(ui), QStringList{});
            EXPECT_GT(w.popupClient->count(), 0);
            // The rest of the loop body is about a catalog that could not be opened.
            continue;
        }
        const QString reason = QString::fromStdString(catalog) + "\nSQLite3 Error: database is locked";
        ASSERT_EQ(ui.alerts().size(), 1u);
        EXPECT_EQ(ui.alerts()[0].message, "Can't initialize database.");
        EXPECT_EQ(ui.alerts()[0].informativeText, reason);
        const std::string log = home.logText();
        EXPECT_NE(log.find("ERROR: Can't initialize database."), std::string::npos) << log;
        EXPECT_NE(log.find(catalog), std::string::npos) << log;
        EXPECT_NE(log.find("SQLite3 Error: database is locked"), std::string::npos) << log;
        EXPECT_EQ(w.popupClient->count(), 0);

        // The other program still holds the lock at this point, so Start meets the same failure.
        // The alert list keeps growing, which puts the new alert at index 1.
        ui.queueAlert(1);
        QTest::mouseClick(w.buttonStart, Qt::LeftButton);
        const std::string unavailable = "The catalog " + catalog + " is unavailable: database is locked";
        ASSERT_EQ(ui.alerts().size(), 2u);
        EXPECT_EQ(ui.alerts()[1].message.toStdString(),
                  "Can't insert ingestion record into database.\n\n" + unavailable);
        const std::string view = top->resultsText().toStdString();
        EXPECT_NE(view.find("ERROR: " + unavailable + "\n"), std::string::npos) << view;
        // This text must not appear, as the click has to end with the failure to insert the
        // ingestion record.
        EXPECT_EQ(view.find("Selected project"), std::string::npos) << view;
        EXPECT_TRUE(w.buttonStart->isEnabled());
        saveScreenshot(*top->window(), "main_window_catalog_held_by_another_program");
        // Released at the very end, so the lock spans both the start and the click.
        EXPECT_EQ(other.release(), 0);
    }
}

// A trigger of the catalog's own that runs a query without end, fired by
// what the start-up writes: the statement is stopped past its work limit
// (lowered here) and the start-up alerts and goes on, naming why.
TEST(StartupTest, ACatalogTriggerThatNeverEndsIsStoppedAndNamed) {
    // The recursion has no limit and count(*) has to see all its rows, so the query cannot finish
    // by itself.
    const std::string endless = "select count(*) from (with recursive r(n) as (select 1 union all "
                                "select n + 1 from r) select n from r)";
    struct Case {
        const char *what;
        std::string damage;
        QString alert;
        bool opens;
    };
    // Each row makes sure its trigger fires. An update trigger in SQLite runs per changed row, so
    // the first row inserts a card for the opening's update to touch. The second empties the
    // tables so that the start has to insert the default client again.
    const Case cases[] = {
        {"on the opening's update of card",
         "insert into card (name, inservice_dt) values('[unknown]', '2008-01-01 00:00:00');"
         "create trigger t after update on card begin " + endless + "; end;",
         "Can't initialize database.", false},
        {"on the default client", "delete from card; delete from project; delete from client;"
         "create trigger t after insert on client begin " + endless + "; end;",
         "Can't install default entities.", true},
    };
    const std::string stopped = "interrupted: the statement was stopped because it ran too long";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AppHome home;
        const std::string catalog = catalogInQuietHome(home);
        // The catalog is built with the application's own calls and closed again, so the tables
        // exist before the triggers are added and no connection of the application is open
        // meanwhile.
        ASSERT_TRUE(DbInit(catalog.c_str()));
        ASSERT_TRUE(DbInstallAddDefaultEntities());
        ASSERT_TRUE(DbTerm());
        // The side connection is a temporary that is gone at the end of this statement, before the
        // start opens the file.
        fvtest::SideConnection(catalog).exec(c.damage);
        // Lowered after the catalog is prepared, so the preparation itself runs under the previous
        // limit.
        DbSetStatementWorkLimit(1000000);
        ScriptedUi ui;
        ui.queueAlert(1);
        auto top = home.start();
        ASSERT_EQ(ui.alerts().size(), 1u);
        EXPECT_EQ(ui.alerts()[0].message, c.alert);
        // Only the failed opening is checked for path and reason; in the other row the catalog
        // opens and the alert's message alone is compared.
        if (!c.opens) {
            EXPECT_EQ(ui.alerts()[0].informativeText.toStdString(), catalog + "\nSQLite3 Error: " + stopped);
            const std::string log = home.logText();
            EXPECT_NE(log.find("SQLite3 Error: " + stopped), std::string::npos) << log;
        }
        saveScreenshot(*top->window(), QString("main_window_catalog_trigger_stopped_%1").arg(c.opens ? "open" : "closed"));
    }
}

TEST(StartupTest, ABigLogIsOfferedForClearingAboveTwoMillionBytes) {
    struct Case {
        long long size;
        int answer;  // 0: no question expected; 1 Clear; 2 Keep
        bool cleared;
    };
    // The limit is exclusive: 2000000 bytes raise no question, one byte more does.
    const Case cases[] = {{2000000, 0, false}, {2000001, 1, true}, {2000001, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        AppHome home;
        home.setDefault("IncompatibilityWarning", "7");
        ASSERT_EQ(mkdir(home.file(".local").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(home.file(".local/share").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(home.supportFolder().c_str(), 0700), 0);
        { std::ofstream(home.logPath()) << std::string(static_cast<size_t>(c.size), 'x'); }
        ScriptedUi ui;
        if (c.answer != 0) ui.queueAlert(c.answer);
        auto top = home.start();
        if (c.answer != 0) {
            ASSERT_EQ(ui.alerts().size(), 1u);
            EXPECT_EQ(ui.alerts()[0].message, "Clear log file?");
            EXPECT_EQ(ui.alerts()[0].informativeText, "(It's over 2MB.)");
            EXPECT_EQ(ui.alerts()[0].buttons, (QStringList{"Clear", "Keep"}));
        } else {
            EXPECT_TRUE(ui.alerts().empty());
        }
        struct stat info {};
        ASSERT_EQ(stat(home.logPath().c_str(), &info), 0);
        // Cleared is judged by a smaller size, not by zero, because the start writes its own lines
        // to the log. A log that was kept can only have grown.
        EXPECT_EQ(info.st_size < c.size, c.cleared);
    }
}

TEST(StartupTest, TheTemplateIsReplacedOnlyWhenMissingOrOlderThanTheLastAugustDay) {
    // The rows are local times, so the zone is fixed, and tzset makes the C library take it up.
    // Midnight on 31 August in Paris is 22:00 on 30 August in UTC, so comparing UTC days would
    // replace that template by mistake.
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    struct Case {
        const char *name;
        int year, month, day, hour;  // 0: no file
        bool replaced;
    };
    const Case cases[] = {{"missing", 0, 0, 0, 0, true},
                          {"2007-08-30", 2007, 8, 30, 12, true},
                          {"2007-08-31 00:00 local", 2007, 8, 31, 0, false},
                          {"2007-09-01", 2007, 9, 1, 12, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHome home;
        home.setDefault("IncompatibilityWarning", "7");
        const std::string folder = home.file(".local/share/Adobe/XMP/Metadata Templates");
        const std::string installed = folder + "/Ferrovale-IPTC.3.4.xmp";
        if (c.year != 0) {
            for (const char *part : {".local", ".local/share", ".local/share/Adobe", ".local/share/Adobe/XMP",
                                     ".local/share/Adobe/XMP/Metadata Templates"})
                mkdir(home.file(part).c_str(), 0700);
            std::ofstream(installed) << "older template";
            struct tm when {};
            // struct tm counts years from 1900 and months from 0, so August 2007 is stored as 107
            // and 7.
            when.tm_year = c.year - 1900;
            when.tm_mon = c.month - 1;
            when.tm_mday = c.day;
            when.tm_hour = c.hour;
            // -1 lets mktime work out whether summer time applies on that day.
            when.tm_isdst = -1;
            const struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
            // The times are set after the file is written and closed, as writing would move the
            // modification time to now.
            ASSERT_EQ(utimensat(AT_FDCWD, installed.c_str(), times, 0), 0);
        }
        ScriptedUi ui;
        auto top = home.start();
        const bool installing = top->resultsText().contains("Installing new Ferrovale-IPTC.3.4 template.\n");
        EXPECT_EQ(installing, c.replaced);
        // Checks both directions: a replaced file equals the shipped template, and one that was
        // kept still holds "older template" and must differ.
        EXPECT_EQ(TempFolder::read(installed) == TempFolder::read(resource()), c.replaced);
    }
    // The zone belongs to the whole process, so it is removed again for the tests that follow.
    unsetenv("TZ");
    tzset();
}

TEST(StartupTest, TheLaunchCountWarningShowsOncePerLaunchOnTheFirstThreeLaunches) {
    struct Case {
        const char *stored;  // null: absent
        bool warned;
        int after;
    };
    // Each row is one launch. Taken in sequence they count down: absent becomes 9, 9 becomes 8, 8
    // becomes 7, and 7 stays without a warning, which makes three warned launches.
    const Case cases[] = {{nullptr, true, 9}, {"9", true, 8}, {"8", true, 7}, {"7", false, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        AppHome home;
        if (c.stored) home.setDefault("IncompatibilityWarning", c.stored);
        ScriptedUi ui;
        if (c.warned) ui.queueAlert(1);
        auto top = home.start();
        EXPECT_EQ(alertMessages(ui), c.warned ? QStringList{QString::fromUtf8(kWarning)} : QStringList{});
        EXPECT_EQ(getGlobalPropInt("IncompatibilityWarning"), c.after);
    }
}

// A program counts as found if it is executable in a folder of the path; otherwise the bare name
// comes back.
TEST(StartupStepsTest, OutsideProgramsAreFoundOnThePathElseNamedBare) {
    TempFolder folder;
    folder.write("exiftool", "#!/bin/sh\n");
    chmod(folder.file("exiftool").c_str(), 0755);
    folder.write("gpsbabel", "not executable");
    chmod(folder.file("gpsbabel").c_str(), 0644);
    // The folder with the programs stands between a relative entry and one that does not exist, so
    // the search has to get past the first to find exiftool and past both others to give up on
    // gpsbabel.
    const std::string path = "relative:" + folder.path() + ":/nonexistent";
    EXPECT_EQ(findOnPath("exiftool", path.c_str()), folder.file("exiftool"));
    // The file is there but has mode 0644, so it does not count as found.
    EXPECT_EQ(findOnPath("gpsbabel", path.c_str()), "gpsbabel");
    EXPECT_EQ(findOnPath("exiftool", nullptr), "exiftool");
}
