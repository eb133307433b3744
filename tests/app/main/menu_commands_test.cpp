// The main window's menu commands: preferences, the log, the web page and
// burning chosen folders.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest/QTest>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "share/shell/shell.h"
#include "fv_build_settings.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/iso_reader.h"
#include "tests/support/temp_folder.h"

namespace {

// Object names of the check boxes in the preferences dialog. The first test passes them to
// findChild, so a renamed switch has to be renamed here as well.
constexpr const char *kSwitchNames[] = {"switchUpdateCheck", "switchWantLog", "switchStoreIngestionDetails",
                                        "switchPresetReminder"};
// The stored settings behind the switches. Position matters: the first test expects 0 at index 1
// and 1 elsewhere after unticking the log switch, so LogV3 has to stay second.
constexpr const char *kKeys[] = {"UpdateCheckV3", "LogV3", "WantIngestionDetails", "PresetReminder"};

// PATH holds only `folder` while it lives.
class PathOverride {
public:
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may not outlive the change. An unset PATH is kept as an empty string.
    explicit PathOverride(const std::string &folder) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", folder.c_str(), 1);
    }
    // PATH belongs to the whole process, so the end of the enclosing scope decides which program
    // launches still see the override.
    ~PathOverride() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// Strips the trailing newlines first, then cuts after the last newline that remains: "a\nb\n"
// gives "b". Text without an inner newline comes back whole, and empty text gives an empty string.
std::string lastLine(const std::string &text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const std::size_t at = trimmed.rfind('\n');
    return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

// Finds the action by its object name, which has to equal the title, at any depth below the
// window. The ASSERT leaves only this helper, so a caller goes on after a missing item and its own
// checks have to notice.
void chooseMenuItem(FVTop &top, const char *title) {
    QAction *action = top.window()->findChild<QAction *>(QString::fromUtf8(title));
    ASSERT_NE(action, nullptr) << title;
    action->trigger();
}

// Hidden buttons with the same text are passed over. The result is null when no visible button
// matches, so callers check it before clicking.
QPushButton *buttonTitled(QWidget &parent, const QString &text) {
    for (QPushButton *button : parent.findChildren<QPushButton *>())
        if (button->text() == text && button->isVisible()) return button;
    return nullptr;
}

// The answer is queued before start() because the warning comes up during the start. That alert
// stays in the record as alerts()[0], so alerts raised by a test's own commands begin at index 1.
// Tests declare home and ui before the returned window, which is therefore destroyed first.
std::unique_ptr<FVTop> startedTop(const AppHome &home, ScriptedUi &ui) {
    ui.queueAlert(1);  // the launch-count warning of a first start
    return home.start();
}

}  // namespace

TEST(MenuCommandsTest, PreferencesStoreAllFourOnEveryCloseAndTheLogSwitchIsLogged) {
    AppHome home;
    ScriptedUi ui;
    auto top = startedTop(home, ui);

    // Fresh store: four ticks. Untick the log and close by the title bar.
    ui.queueModal([](QDialog &dialog) {
        for (const char *name : kSwitchNames) EXPECT_TRUE(dialog.findChild<QCheckBox *>(name)->isChecked()) << name;
        saveScreenshot(dialog, "preferences_global");
        dialog.findChild<QCheckBox *>("switchWantLog")->click();
        dialog.close();
        return dialog.result();
    });
    top->showPreferencePanel();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(getGlobalPropInt(kKeys[i]), i == 1 ? 0 : 1) << kKeys[i];
    // "Logging now off." has 16 characters, so finding it at size - 16 means the last line ends
    // with it, whatever precedes it on that line.
    EXPECT_EQ(lastLine(home.logText()).find("Logging now off."), lastLine(home.logText()).size() - 16)
        << home.logText();
    // Marks the end of the log so that the text added by the next visit to the dialog can be cut
    // out with substr.
    const std::size_t lengthOff = home.logText().size();

    // Escape stores too; ticking the log again logs first thing.
    ui.queueModal([](QDialog &dialog) {
        // click() toggles, so this relies on the state stored by the previous close: the log
        // switch goes from off to on, the reminder from on to off.
        dialog.findChild<QCheckBox *>("switchWantLog")->click();
        dialog.findChild<QCheckBox *>("switchPresetReminder")->click();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    });
    top->showPreferencePanel();
    EXPECT_EQ(getGlobalPropInt("LogV3"), 1);
    EXPECT_EQ(getGlobalPropInt("PresetReminder"), 0);
    const std::string added = home.logText().substr(lengthOff);
    EXPECT_NE(added.find("Logging now on."), std::string::npos) << added;
    // The first newline is also the last character, so exactly one line was added.
    EXPECT_EQ(added.find('\n'), added.size() - 1) << added;  // the one new line

    // The Close button: nothing changed, nothing logged, result 1.
    int result = -1;
    // The starting value of -1 cannot be mistaken for the expected 1, so a handler that never ran
    // fails the check too.
    ui.queueModal([&result](QDialog &dialog) {
        dialog.findChild<QPushButton *>("CloseButton")->click();
        result = dialog.result();
        return result;
    });
    const std::size_t lengthOn = home.logText().size();
    top->showPreferencePanel();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(home.logText().size(), lengthOn);
    EXPECT_TRUE(ui.allAnswered());
}

TEST(MenuCommandsTest, ClearLogStartsAFreshLogAndKeepChangesNothing) {
    AppHome home;
    ScriptedUi ui;
    auto top = startedTop(home, ui);
    const std::string before = home.logText();
    ASSERT_FALSE(before.empty());

    ui.queueAlert(2);  // Keep
    top->deleteLog();
    EXPECT_EQ(home.logText(), before);

    ui.queueAlert(1);  // Clear
    top->deleteLog();
    // A fresh file: its opening line, then the clearing, nothing older.
    std::istringstream after(home.logText());
    std::vector<std::string> lines;
    for (std::string line; std::getline(after, line);)
        if (!line.empty()) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << home.logText();
    EXPECT_NE(lines[0].find("Log file " + top->logPath() + " opened"), std::string::npos);
    EXPECT_NE(lines[1].find("Cleared by user"), std::string::npos);
    EXPECT_EQ(ui.alerts().back().message, "Clear log file?");
    // Answers count the buttons from 1 in this order, so queueAlert(2) above chose Keep and
    // queueAlert(1) chose Clear.
    EXPECT_EQ(ui.alerts().back().buttons, (QStringList{"Clear", "Keep"}));
}

TEST(MenuCommandsTest, ViewLogAndTheWebSiteGoToXdgOpenAndItsAbsenceIsReported) {
    AppHome home;
    ScriptedUi ui;
    auto top = startedTop(home, ui);
    TempFolder bin;
    const std::string record = bin.file("args.txt");
    {
        // The inner scope closes the script before it is launched: its text has to be flushed, and
        // Linux refuses to execute a file still open for writing. The script appends its arguments
        // as one line to the record.
        std::ofstream script(bin.file("xdg-open"));
        script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record << "'\n";
    }
    chmod(bin.file("xdg-open").c_str(), 0755);
    {
        PathOverride path(bin.path());
        top->viewLog();
        top->gotoWebSite();
        // The launched programs are not waited for, so the record is polled. The log path's line
        // alone is its size + 1 bytes, one short of the bound, and does not end this wait. The
        // second loop looks for the web address. Each loop gives up after 100 rounds of 50 ms,
        // about 5 seconds, and leaves the failure to the comparison below.
        for (int i = 0; i < 100 && TempFolder::read(record).size() < top->logPath().size() + 2; ++i)
            QTest::qWait(50);
        for (int i = 0; i < 100 && TempFolder::read(record).find(FV_WEB_PAGE) == std::string::npos; ++i)
            QTest::qWait(50);
    }
    const std::size_t alertsSoFar = ui.alerts().size();
    // Two detached children: either may write first.
    const std::string recorded = TempFolder::read(record);
    EXPECT_TRUE(recorded == top->logPath() + "\n" + FV_WEB_PAGE + "\n" ||
                recorded == std::string(FV_WEB_PAGE) + "\n" + top->logPath() + "\n")
        << recorded;

    // This folder was never created, so the search for xdg-open finds nothing.
    PathOverride empty(bin.file("nothing-here"));
    ui.queueAlert(1);
    top->viewLog();
    ASSERT_EQ(ui.alerts().size(), alertsSoFar + 1);
    EXPECT_EQ(ui.alerts().back().message, "Can't launch text editor to view file.");
    EXPECT_EQ(ui.alerts().back().informativeText.toStdString(), top->logPath());
}

TEST(MenuCommandsTest, BurnFoldersUsesTheFirstFoldersParentAndReportsAFailure) {
    AppHome home;
    ScriptedUi ui;
    auto top = startedTop(home, ui);
    TempFolder data;
    // The folder chosen first sits in the parent that sorts last, so a start folder taken from
    // sorted paths would fail the check below.
    data.makeFolder("b-parent/shoot2");
    data.makeFolder("a-parent/shoot1");

    // Cancelled: nothing happens, nothing remembered.
    ui.queueFolders({});
    top->burn();
    ASSERT_EQ(ui.picks().size(), 1u);
    EXPECT_EQ(ui.picks().back().startFolder, "/");
    EXPECT_TRUE(ui.picks().back().multiple);
    EXPECT_EQ(ui.picks().back().prompt, "Continue");
    EXPECT_EQ(ui.picks().back().message, "Select one or more folders to burn.");

    // A vanished folder: the log line and the alert; the folder is remembered.
    const QString gone = QString::fromStdString(data.file("b-parent/gone"));
    ui.queueFolders({gone, QString::fromStdString(data.file("a-parent/shoot1"))});
    ui.queueAlert(1);
    top->burn();
    ASSERT_FALSE(ui.alerts().empty());
    EXPECT_EQ(ui.alerts().back().informativeText, "See external log for details.");
    EXPECT_NE(home.logText().find("Failed to burn: " + ui.alerts().back().message.toStdString()), std::string::npos)
        << home.logText();
    ui.queueFolders({});
    top->burn();
    // The remembered path is the chosen folder with "/.." appended as text, not resolved, so it
    // can be compared even though the folder does not exist.
    EXPECT_EQ(ui.picks().back().startFolder, gone + "/..");
    EXPECT_TRUE(ui.allAnswered());
}

TEST(MenuCommandsTest, BurnFoldersFromTwoParentsPutsBothTreesOnTheDiscImage) {
    AppHome home;
    ScriptedUi ui;
    auto top = startedTop(home, ui);
    TempFolder data;
    data.makeFolder("portraits/jones/raw");
    data.makeFolder("weddings/smith");
    data.write("portraits/jones/j1.jpg", "jones, first picture");
    data.write("portraits/jones/raw/j1.crw", "jones, its raw");
    data.write("portraits/left-out.jpg", "beside the chosen folder");
    data.write("weddings/smith/s1.jpg", "smith, first picture");
    data.write("weddings/smith/s2.jpg", "smith, second picture");
    const std::string image = data.file("disc.iso");

    // Jones first: the root is the portraits folder, so Smith, from another
    // parent, goes on the disc under its whole path.
    ui.queueFolders({QString::fromStdString(data.file("portraits/jones")),
                     QString::fromStdString(data.file("weddings/smith"))});
    ui.queueAlert(1);  // the media needed
    ui.queueModal([&ui, &image](QDialog &dialog) {
        saveScreenshot(dialog, "menu_burn_folders_setup");
        // The file answer has to be queued before the click, because the click asks for the
        // image's name before it returns.
        ui.queueSaveFile(QString::fromStdString(image));
        QPushButton *imageFile = buttonTitled(dialog, QStringLiteral("Image file…"));
        if (imageFile == nullptr) {
            // ASSERT_NE cannot be used here: it returns without a value, and this handler has to
            // return a dialog result.
            ADD_FAILURE() << "no Image file… button";
            return 0;
        }
        QTest::mouseClick(imageFile, Qt::LeftButton);
        return dialog.result();
    });
    ui.queueAlert(1);  // the outcome
    chooseMenuItem(*top, "Burn Folders...");
    EXPECT_TRUE(ui.allAnswered());
    ASSERT_FALSE(ui.picks().empty());
    EXPECT_FALSE(ui.picks().front().canCreateFolders);
    // Three alerts: the start's warning at 0, the media needed at 1 and the outcome at 2.
    ASSERT_EQ(ui.alerts().size(), 3u);
    EXPECT_EQ(ui.alerts()[1].message, "Burning Selected Folders will require 1 CD or DVD.");
    EXPECT_EQ(ui.alerts()[2].message, "Successful burn.") << ui.alerts()[2].informativeText.toStdString();
    EXPECT_NE(top->resultsText().indexOf("Burned disc Disc_001 successfully."), -1) << top->resultsText().toStdString();

    IsoContents disc = readIsoImage(image);
    ASSERT_TRUE(disc.ok) << disc.error;
    EXPECT_EQ(disc.volumeId, "Disc_001");
    // Paths in the image have no leading slash, so "/tmp/x/weddings/smith" is looked up as
    // "tmp/x/weddings/smith".
    const std::string smith = data.file("weddings/smith").substr(1);
    const std::pair<std::string, std::string> files[] = {
        {"jones/j1.jpg", "jones, first picture"},
        {"jones/raw/j1.crw", "jones, its raw"},
        {smith + "/s1.jpg", "smith, first picture"},
        {smith + "/s2.jpg", "smith, second picture"},
    };
    // Folders are entries too, so only files are counted. The total of four catches extra files
    // that the lookups by path would miss.
    std::size_t fileCount = 0;
    for (const auto &[path, entry] : disc.entries)
        if (entry.kind == IsoEntry::Kind::File) ++fileCount;
    EXPECT_EQ(fileCount, std::size(files)) << "no log copy, nothing from beside the chosen folders";
    for (const auto &[path, bytes] : files) EXPECT_EQ(disc.fileBytes(path), bytes) << path;
    EXPECT_EQ(disc.entries.count("left-out.jpg") + disc.entries.count("jones/left-out.jpg"), 0u);

    // The next picker starts beside the first folder chosen.
    ui.queueFolders({});
    chooseMenuItem(*top, "Burn Folders...");
    // After a successful burn the start folder again comes from the first pick, portraits/jones,
    // not from the weddings folder chosen with it.
    EXPECT_EQ(ui.picks().back().startFolder.toStdString(), data.file("portraits/jones") + "/..");
}
