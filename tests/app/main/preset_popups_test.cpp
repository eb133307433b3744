// The preset popups of the main window: their menus, the Master's refusals,
// the modified marks, the Master-bound switches, and the wheel passing over
// them.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/gps/GPSInputModel.h"
#include "app/main/FVTop.h"
#include "app/main/GetFolderNameController.h"
#include "app/main/PopupItems.h"
#include "share/FVP/presets/FVParams.h"
#include "share/platform/xdgfolders.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/widget_clicks.h"
#include "tests/support/setfile_builder.h"
#include "tests/support/temp_folder.h"

namespace {

// Starts the main window on a temporary home holding prepared preset sets, works its popups,
// switches and editors with simulated input, and compares the popups, the marks, the preset values
// and the files on disk. Sets and defaults are written before home.start(), and answers to alerts,
// choosers and modal dialogs are queued in ui before the click that needs them, in the order they
// will be asked for. The fixture tests share one home, ui and window for the length of a test; the
// table-driven tests outside the fixture build new ones for each run, so no run sees files left by
// another. FilesUnder takes snapshots around an action to prove that it wrote nothing.
constexpr const char *kTemplateWarning =
    "Warning: XMP template was set to something other than Ferrovale-IPTC.3.4. "
    "Version 3.4 and later uses only Ferrovale-IPTC.3.4.";

// top stays empty until the test has written its sets and defaults and assigns home.start(). It is
// declared last and so destroyed first, while the ui and home it was started with still exist.
class PresetPopupsTest : public ::testing::Test {
protected:
    // Creates the preset folder with access for its owner alone, so that sets can be put below it
    // before the window is started.
    void SetUp() override {
        home.setDefault("IncompatibilityWarning", "7");
        root = home.file(".config/FerrovalePro");
        makeFolders(root, 0700);
    }
    // Writes one set file: the header, then the pairs in the order given. Without pairs the file
    // holds just the header, which is enough for its name to be listed.
    void writeSet(const char *category, const std::string &name,
                  std::vector<std::pair<std::string, std::string>> lines = {}) {
        SetFileBuilder set;
        set.header();
        for (const auto &[key, value] : lines) set.line(key, value);
        set.writeTo(root, category, name);
    }
    // Tests for existence alone: F_OK says nothing about the file being readable, and a folder of
    // that name would count as well.
    bool setExists(const char *category, const std::string &name) const {
        return access((root + "/" + category + "/" + name).c_str(), F_OK) == 0;
    }
    // Dereferences top, so it may be used only after the test has assigned home.start().
    const FVTop::Widgets &w() const { return top->widgets(); }

    AppHome home;
    std::string root;
    ScriptedUi ui;
    std::unique_ptr<FVTop> top;
};

// Every file below a folder with its bytes and modification time, set back
// to a fixed past time first so that any rewrite shows.
class FilesUnder {
public:
    // Building the object changes the files on disk, since their times are set back. It therefore
    // has to be built after the preparations and before the action under test; a file written in
    // between keeps its current time and shows as changed.
    explicit FilesUnder(const std::string &folder) : folder_(folder) {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            // The first entry is the access time, the second the modification time; state() reads
            // the second.
            const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            utimensat(AT_FDCWD, entry.path().c_str(), past, 0);
        }
    }
    // Maps each path to "seconds.nanoseconds bytes". An untouched file holding "x" gives
    // "1000000000.0 x"; rewritten with the same "x" it gets a current time and compares unequal.
    // Comparing two maps also reveals added and removed files, but not empty folders, which are
    // skipped.
    std::map<std::string, std::string> state() const {
        std::map<std::string, std::string> files;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder_)) {
            if (!entry.is_regular_file()) continue;
            struct stat info {};
            stat(entry.path().c_str(), &info);
            files[entry.path().string()] = std::to_string(info.st_mtim.tv_sec) + "." +
                                           std::to_string(info.st_mtim.tv_nsec) + " " +
                                           TempFolder::read(entry.path().string());
        }
        return files;
    }

private:
    std::string folder_;
};

// Writes a set of `category` under the home's preset folder for each name,
// each told apart by its Marker value; the folder of that kind.
std::string writeMarkedSets(const AppHome &home, const char *category,
                            std::initializer_list<std::pair<const char *, const char *>> namesAndMarkers) {
    const std::string root = home.file(".config/FerrovalePro");
    for (const auto &[name, marker] : namesAndMarkers) {
        SetFileBuilder set;
        set.header();
        // The marker travels with the set's contents, so a later look into a file tells which
        // set's values it holds, whatever its name is.
        set.line("Marker", marker);
        set.writeTo(root, category, name);
    }
    // Returned without a trailing slash; callers append "/" and the set's name.
    return root + "/" + category;
}

}  // namespace

// Three kinds get a "Default" file and a "Studio" file, yet "Default" is listed once, after the
// last separator, and not among the named sets. Keywords gets no files: its list starts with a
// separator and still offers "Default".
TEST_F(PresetPopupsTest, MenusOfferTheirKindsCommandsWithOneDefaultLast) {
    for (const char *category : {"Preset_Master", "Preset_Destination", "Preset_Photog"}) {
        writeSet(category, "Default");
        writeSet(category, "Studio");
    }
    top = home.start();
    EXPECT_EQ(popup_items::describe(w().popupPresetMaster),
              "Studio|---|<Save>|<Save As...>|<Rename...>|<Delete>|---|Default");
    // Destination has neither Save nor Save As in its popup, and Photographer has "Set..." in
    // their place; saving these kinds goes through their editors.
    EXPECT_EQ(popup_items::describe(w().popupPresetDestination), "Studio|---|<Rename...>|<Delete>|---|Default");
    EXPECT_EQ(popup_items::describe(w().popupPresetPhotog), "Studio|---|<Set...>|<Rename...>|<Delete>|---|Default");
    EXPECT_EQ(popup_items::describe(w().popupPresetKeywords), "---|<Save>|<Save As...>|<Rename...>|<Delete>|---|Default");
    EXPECT_EQ(popup_items::selectedName(w().popupPresetMaster).value_or("?"), "Default");
}

// Three attempts to save the Master: with File Handling modified, with Destination modified, and
// with neither. The first two have to leave the disk alone, the third has to write the set.
TEST_F(PresetPopupsTest, MasterSaveIsRefusedWhileALinkedPresetIsModifiedTheDestinationToo) {
    constexpr const char *kMustSaveFirst =
        "You must first save the Destination, File Handling, Metadata, and/or Keywords presets.";
    top = home.start();
    clickCheckBox(w().switchGPS);  // File Handling modified
    ASSERT_TRUE(top->params()->File()->isDirty());
    // The answer is the number of the button, counted from 1, and has to be queued before the
    // choice that raises the alert.
    ui.queueAlert(1);
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Save"));
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, kMustSaveFirst);
    // The popup shows the set's name again rather than staying on the command "Save" that was just
    // chosen.
    EXPECT_EQ(popup_items::selectedName(w().popupPresetMaster).value_or("?"), "Default");
    // No Master set was written before the start, so the absence of this file proves that the
    // refused save wrote nothing.
    EXPECT_FALSE(setExists("Preset_Master", "Default"));

    // Only the Destination modified: the Master would link its set as on
    // disk, without the change, so the save waits for it as well.
    top->effectFile(false);  // File Handling as saved again
    top->markAsModified(FVTop::Indicator::Destination, true);
    ui.queueAlert(1);
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Save"));
    ASSERT_EQ(ui.alerts().size(), 2u);
    EXPECT_EQ(ui.alerts()[1].message, kMustSaveFirst);
    EXPECT_FALSE(setExists("Preset_Master", "Default"));

    top->effectDestination(false);  // the Destination as saved again
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Save"));
    // Still two alerts: the third attempt asked nothing, and the file checked next exists for the
    // first time.
    EXPECT_EQ(ui.alerts().size(), 2u);
    EXPECT_TRUE(setExists("Preset_Master", "Default"));
    EXPECT_EQ(popup_items::selectedName(w().popupPresetMaster).value_or("?"), "Default");
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(PresetPopupsTest, AMasterChoiceClearsEveryModifiedFlagAndHidesTheMarks) {
    // With the reminder on, switching away from modified presets asks for confirmation. No answer
    // is queued here, because the switch has to go through without a question.
    home.setDefault("PresetReminder", "0");
    writeSet("Preset_Master", "Studio");
    top = home.start();
    for (auto indicator : {FVTop::Indicator::Master, FVTop::Indicator::Destination, FVTop::Indicator::File,
                           FVTop::Indicator::Meta, FVTop::Indicator::Keyword})
        top->markAsModified(indicator, true);
    // isHidden() reports the label's own state, whereas isVisible() would also depend on the
    // windows around it being shown.
    for (QLabel *mark : {w().m_indPresetMaster, w().m_indPresetDest, w().m_indPresetFile, w().m_indPresetMeta,
                         w().m_indPresetKeyword})
        EXPECT_FALSE(mark->isHidden());
    saveScreenshot(*top->window(), "main_window_modified_marks");
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Studio"));
    EXPECT_TRUE(ui.alerts().empty());  // the reminder is off: no question
    FVParams &params = *top->params();
    for (FVPreset *preset : {params.Master(), params.Destination(), params.File(), params.Meta(), params.Keywords()})
        EXPECT_FALSE(preset->isDirty()) << preset->category();
    for (QLabel *mark : {w().m_indPresetMaster, w().m_indPresetDest, w().m_indPresetFile, w().m_indPresetMeta,
                         w().m_indPresetKeyword})
        EXPECT_TRUE(mark->isHidden());
    EXPECT_EQ(popup_items::selectedName(w().popupPresetMaster).value_or("?"), "Studio");
    // Wrapping the expected name in std::string makes this compare text; two plain char pointers
    // would compare addresses.
    EXPECT_EQ(params.Master()->getRemembered(), std::string("Studio"));
}

// The reminder default is left unset here, which counts as on: the question appears without the
// test having asked for it.
TEST_F(PresetPopupsTest, WithTheReminderOnAModifiedMetadataPresetAsksAndNoKeepsIt) {
    writeSet("Preset_Meta", "Wedding");
    top = home.start();
    // One click has two effects that are checked: it modifies the Metadata preset and it disables
    // the template popups, which keep their chosen name.
    clickCheckBox(w().switchEnableMeta);  // Metadata modified; the template popups follow the switch
    EXPECT_FALSE(w().popupPresetPhotog->isEnabled());
    EXPECT_EQ(popup_items::selectedName(w().popupPresetPhotog).value_or("?"), "Default");
    ui.queueAlert(2);  // No
    ASSERT_TRUE(chooseInPopup(w().popupPresetMeta, "Wedding"));
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, "You have one or more unsaved presets. OK to lose settings?");
    // Choosing "Wedding" had already moved the popup; the answer No has to bring it back to
    // "Default" and leave the modification in place.
    EXPECT_EQ(popup_items::selectedName(w().popupPresetMeta).value_or("?"), "Default");
    EXPECT_TRUE(top->params()->Meta()->isDirty());
}

TEST_F(PresetPopupsTest, ATemplateOtherThanOursIsCorrectedWithAWarningOnEverySwitchUntilSaved) {
    writeSet("Preset_Master", "Studio", {{"Template", "Old-IPTC"}});
    // Makes "Studio" the Master chosen at the start, so the warning comes up inside home.start().
    // That is why its answer is queued before the window exists.
    home.setDefault("Preset_Master", "Studio");
    ui.queueAlert(1);
    top = home.start();
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, kTemplateWarning);
    EXPECT_EQ(ui.alerts()[0].informativeText, "Save the Master Preset to make this message go away.");
    EXPECT_STREQ(top->params()->Master()->PropGetStr("Template", 0, ""), "Ferrovale-IPTC.3.4");

    // Keeps the question about unsaved presets out of the switches below, so the number of alerts
    // counts template warnings alone.
    home.setDefault("PresetReminder", "0");
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Default"));
    ui.queueAlert(1);
    // The correction so far lives in memory, not in the file. Choosing "Studio" again reads the
    // old template once more and brings the second warning.
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Studio"));
    EXPECT_EQ(ui.alerts().size(), 2u);

    // Saving writes the corrected template into the set. The next round trip through "Default"
    // therefore finds nothing to correct, and the count stays at 2.
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Save"));
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Default"));
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Studio"));
    EXPECT_EQ(ui.alerts().size(), 2u);
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(PresetPopupsTest, StoredMetadataNamesThatAreCommandsChooseDefaultAndRunNothing) {
    writeSet("Preset_Photog", "Default", {{"Creator", "Ann"}});
    writeSet("Preset_Photog", "Delete");  // a set named like a command
    // Three different names that cannot be chosen: "Delete" exists as a set but is also a command,
    // "Save As..." is a command without a set, and "Gone" is neither. Each has to fall back to
    // "Default".
    writeSet("Preset_Master", "Default", {{"MetaPhotog", "Delete"}, {"MetaContent", "Save As..."},
                                          {"MetaRights", "Gone"}});
    top = home.start();
    EXPECT_TRUE(ui.alerts().empty());
    // Had the stored name run the Delete command, an alert or the loss of a set would show it.
    EXPECT_TRUE(setExists("Preset_Photog", "Default"));
    for (QComboBox *popup : {w().popupPresetPhotog, w().popupPresetContent, w().popupPresetRights})
        EXPECT_EQ(popup_items::selectedName(popup).value_or("?"), "Default");
    // "Ann" comes from the Default set's file, so the fallback loaded that set's values and did
    // not just change the popup's text.
    EXPECT_STREQ(top->params()->Photographer()->PropGetStr("Creator", 0, ""), "Ann");
}

TEST_F(PresetPopupsTest, SourceChooserStoresTheFolderOrUserChoiceWhenCancelled) {
    top = home.start();
    ui.queueFolders({QStringLiteral("/srv/cards")});
    QTest::mouseClick(w().buttonSetSource, Qt::LeftButton);
    EXPECT_EQ(w().tfSource->text(), "/srv/cards");
    EXPECT_STREQ(top->params()->Master()->PropGetStr("CardFolder", 0, ""), "/srv/cards");
    EXPECT_FALSE(w().m_indPresetMaster->isHidden());
    // An empty list stands for a cancelled chooser. Cancelling is not without effect here: it
    // replaces "/srv/cards" with "[user choice]", both in the field and in CardFolder.
    ui.queueFolders({});
    QTest::mouseClick(w().buttonSetSource, Qt::LeftButton);
    EXPECT_EQ(w().tfSource->text(), "[user choice]");
    EXPECT_STREQ(top->params()->Master()->PropGetStr("CardFolder", 0, ""), "[user choice]");
    ASSERT_EQ(ui.picks().size(), 2u);
    EXPECT_EQ(ui.picks()[0].prompt, "Choose source");
}

TEST_F(PresetPopupsTest, RefillsNeverRunAnAction) {
    writeSet("Preset_Master", "Studio");
    top = home.start();
    int actions = 0;
    // Qt emits activated() and clicked() for what a user does, not for setCurrentIndex() or
    // setChecked(). A count of 0 shows that the refills below change the widgets without taking
    // the path of a user's choice.
    QObject::connect(w().popupPresetMaster, &QComboBox::activated, [&actions] { ++actions; });
    QObject::connect(w().switchAutoIngest, &QCheckBox::clicked, [&actions] { ++actions; });
    top->populatePreset(w().popupPresetMaster, top->params()->Master(), false, true, true);
    top->effectMaster(true);
    top->populateTemplateMenu(false);
    top->populateClientAndCard();
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(ui.alerts().empty());
}

TEST_F(PresetPopupsTest, ALinkedPresetOrClientChoiceMarksTheMasterAndTheDestinationEditShowsItsMark) {
    struct Case {
        const char *category;
        // A pointer to member lets the table be written before the window exists; w().*c.popup
        // picks the actual popup once it does.
        QComboBox *FVTop::Widgets::*popup;
    };
    const Case cases[] = {{"Preset_Destination", &FVTop::Widgets::popupPresetDestination},
                          {"Preset_File", &FVTop::Widgets::popupPresetFile},
                          {"Preset_Meta", &FVTop::Widgets::popupPresetMeta},
                          {"Preset_Keywords", &FVTop::Widgets::popupPresetKeywords}};
    for (const Case &c : cases) writeSet(c.category, "Studio");
    top = home.start();
    FVPreset *master = top->params()->Master();
    // Both sides have to agree: the preset's modified flag and the label that shows it.
    const auto masterMarked = [&] { return master->isDirty() && !w().m_indPresetMaster->isHidden(); };
    const auto clearMaster = [&] { top->markAsModified(FVTop::Indicator::Master, false); };
    for (const Case &c : cases) {
        // Cleared before each choice, so a mark found afterwards was set by that choice and not
        // left over from the one before.
        clearMaster();
        ASSERT_TRUE(chooseInPopup(w().*c.popup, "Studio")) << c.category;
        EXPECT_TRUE(masterMarked()) << c.category;
        // Choosing a linked set modifies the Master, which names it, but not the linked preset:
        // even after "Studio" is chosen in the Destination popup, the Destination mark stays
        // hidden.
        EXPECT_TRUE(w().m_indPresetDest->isHidden()) << c.category;
    }

    clearMaster();
    // The clients come from the application, not from this test, so there has to be a first item
    // before it can be chosen.
    ASSERT_GT(w().popupClient->count(), 0);
    ASSERT_TRUE(chooseInPopup(w().popupClient, w().popupClient->itemText(0)));
    EXPECT_TRUE(masterMarked());

    // The Destination's own edit marks it and the Master, and its mark shows it.
    clearMaster();
    // The function is queued now and runs when the editor opens, inside the click on
    // buttonSetDestination. When that click returns, the editor has been answered and its effects
    // can be checked.
    ui.queueModal([](QDialog &editor) {
        QTest::mouseClick(editor.findChild<QPushButton *>("buttonOK"), Qt::LeftButton);
        return editor.result();
    });
    QTest::mouseClick(w().buttonSetDestination, Qt::LeftButton);
    EXPECT_TRUE(top->params()->Destination()->isDirty());
    EXPECT_FALSE(w().m_indPresetDest->isHidden());
    EXPECT_TRUE(masterMarked());
    EXPECT_TRUE(ui.alerts().empty());
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(PresetPopupsTest, ATemplatePresetSavedUnderANewNameFromSetIsListedAndChosen) {
    struct Case {
        QComboBox *FVTop::Widgets::*popup;
        const char *name;
    };
    const Case cases[] = {{&FVTop::Widgets::popupPresetPhotog, "Beach photographer"},
                          {&FVTop::Widgets::popupPresetContent, "Beach content"},
                          {&FVTop::Widgets::popupPresetRights, "Beach rights"}};
    top = home.start();
    for (const Case &c : cases) {
        QComboBox *popup = w().*c.popup;
        // Two dialogs are nested here: Save As in the editor opens the name dialog while this
        // function is still running. The editor's function must therefore be queued first and the
        // name dialog's second.
        ui.queueModal([](QDialog &editor) {
            QTest::mouseClick(editor.findChild<QPushButton *>("buttonSaveAs"), Qt::LeftButton);
            return editor.result();
        });
        ui.queueModal([&c](QDialog &dialog) {
            // The cast is unchecked and relies on the queue order: the second dialog to open has
            // to be the one asking for the name.
            auto &names = static_cast<GetFolderNameController &>(dialog);
            QTest::keyClicks(names.textfieldFolderName(), c.name);
            QTest::mouseClick(names.buttonOK(), Qt::LeftButton);
            return dialog.result();
        });
        ASSERT_TRUE(chooseInPopup(popup, "Set...")) << c.name;
        EXPECT_TRUE(ui.allAnswered()) << c.name;
        EXPECT_GE(popup->findText(c.name), 0) << popup_items::describe(popup).toStdString();
        EXPECT_EQ(popup_items::selectedName(popup).value_or("?"), c.name);
        // A template choice is part of the Metadata preset, so it is the Metadata mark that shows
        // the change.
        EXPECT_FALSE(w().m_indPresetMeta->isHidden()) << c.name;
    }
    saveScreenshot(*top->window(), "main_window_template_saved_as");
}

// The form is taller than a laptop's window, so the wheel passes over the
// popups on its way: it scrolls the form and never chooses in a popup nor
// runs one of its commands, with a named set or "Default" chosen.
TEST(PresetPopupsWheelTest, TheWheelOverAPopupScrollsTheFormAndNeitherChoosesNorRunsACommand) {
    struct Popup {
        const char *name;
        QComboBox *FVTop::Widgets::*popup;
    };
    // Twelve popups, each turned over by one notch down and one notch up, which makes 24 wheel
    // turns per chosen set.
    const Popup popups[] = {{"Master", &FVTop::Widgets::popupPresetMaster},
                            {"Destination", &FVTop::Widgets::popupPresetDestination},
                            {"File Handling", &FVTop::Widgets::popupPresetFile},
                            {"Metadata", &FVTop::Widgets::popupPresetMeta},
                            {"Photographer", &FVTop::Widgets::popupPresetPhotog},
                            {"Content", &FVTop::Widgets::popupPresetContent},
                            {"Rights", &FVTop::Widgets::popupPresetRights},
                            {"Keywords", &FVTop::Widgets::popupPresetKeywords},
                            {"Develop defaults", &FVTop::Widgets::popupCRDefaults},
                            {"Client", &FVTop::Widgets::popupClient},
                            {"Project", &FVTop::Widgets::popupProject},
                            {"Card", &FVTop::Widgets::popupCard}};
    // The Master "Wedding" links the last named set of every kind, so one
    // notch down would reach a command; "Default" is the last item.
    for (const char *chosen : {"Wedding", "Default"}) {
        SCOPED_TRACE(chosen);
        AppHome home;
        home.setDefault("IncompatibilityWarning", "7");
        home.setDefault("Preset_Master", chosen);
        const std::string root = home.file(".config/FerrovalePro");
        const std::string settings = home.file(".local/share/Adobe/CameraRaw/Settings");
        makeFolders(root, 0700);
        makeFolders(settings, 0700);
        // One newline is enough content, since the popup takes the file names: "Vivid.xmp" is
        // offered as "Vivid".
        for (const char *file : {"Alpha.xmp", "Vivid.xmp"}) std::ofstream(settings + "/" + file).put('\n');
        for (const char *category : {"Preset_Destination", "Preset_File", "Preset_Meta", "Preset_Photog",
                                     "Preset_Content", "Preset_Rights", "Preset_Keywords"}) {
            // "Wedding" sorts after "Alpha" and so stands last among the named sets, directly
            // before the separator and the commands.
            for (const char *name : {"Alpha", "Wedding"}) SetFileBuilder().header().writeTo(root, category, name);
        }
        SetFileBuilder().header().writeTo(root, "Preset_Master", "Alpha");
        SetFileBuilder()
            .header()
            .line("PresetDestination", "Wedding")
            .line("PresetFile", "Wedding")
            .line("PresetMeta", "Wedding")
            .line("PresetKeywords", "Wedding")
            .line("MetaPhotog", "Wedding")
            .line("MetaContent", "Wedding")
            .line("MetaRights", "Wedding")
            .line("CRDefaults", "Vivid")
            .writeTo(root, "Preset_Master", "Wedding");

        ScriptedUi ui;
        auto top = home.start();
        // Taken after the start, so whatever the start itself writes does not count as a change
        // made by the wheel.
        const FilesUnder stored(root);
        const auto before = stored.state();
        QMainWindow *window = top->window();
        // A window this low leaves the form taller than its scroll area; the check on the bar's
        // maximum below confirms it, as otherwise no scrolling could be observed.
        window->resize(1366, 720);
        QApplication::processEvents();
        auto *panes = window->findChild<QScrollArea *>(QStringLiteral("presetPanes"));
        ASSERT_NE(panes, nullptr);
        QScrollBar *bar = panes->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the form fits without scrolling";
        const auto &w = top->widgets();
        EXPECT_EQ(w.popupPresetFile->currentText().toStdString(), chosen);
        // Checks that the preparation took hold. With "Wedding" the Master's CRDefaults line
        // selects "Vivid"; for "Default" no Master set was written, so the popup shows "[none]".
        EXPECT_EQ(w.popupCRDefaults->currentText().toStdString(), std::string(chosen) == "Default" ? "[none]" : "Vivid");

        int scrolled = 0;
        for (const Popup &p : popups) {
            QComboBox *popup = w.*p.popup;
            // Index and text are both kept, because a refilled list could leave one of them the
            // same while the other changes.
            const int index = popup->currentIndex();
            const std::string text = popup->currentText().toStdString();
            QSignalSpy activated(popup, &QComboBox::activated);
            for (int notches : {-1, 1}) {
                // The popup under the pointer, with room for the form to move.
                panes->ensureWidgetVisible(popup, 0, panes->viewport()->height() / 2 - popup->height());
                // Read after the popup was brought into view, so that this movement is not
                // mistaken for the wheel's.
                const int at = bar->value();
                turnWheelOver(popup, notches);
                QApplication::processEvents();
                EXPECT_EQ(popup->currentIndex(), index) << p.name << " " << notches;
                EXPECT_EQ(popup->currentText().toStdString(), text) << p.name << " " << notches;
                // At the bottom of the form a notch down cannot move it, and at the top a notch up
                // cannot, so those turns are checked for the unchanged choice alone and are not
                // counted as scrolled.
                if (notches < 0 && at < bar->maximum()) {
                    EXPECT_GT(bar->value(), at) << p.name << ": the form did not scroll down";
                    ++scrolled;
                }
                if (notches > 0 && at > bar->minimum()) {
                    EXPECT_LT(bar->value(), at) << p.name << ": the form did not scroll up";
                    ++scrolled;
                }
            }
            EXPECT_EQ(activated.count(), 0) << p.name;
        }
        // At least half of the 24 turns must have moved the form. Without this limit the test
        // could pass with both scroll checks skipped throughout.
        EXPECT_GE(scrolled, 12);
        saveScreenshot(*window, QStringLiteral("main_window_wheel_over_popups_") + chosen);
        EXPECT_EQ(w.popupPresetMaster->currentText().toStdString(), chosen);
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(ui.alerts().empty()) << ui.alerts().front().message.toStdString();
        const auto after = stored.state();
        // A file that was not there before is compared with "(new)", which no recorded state
        // equals, and so fails with its path. A deleted file does not come up in this loop; the
        // size check below finds it.
        for (const auto &[path, state] : after) EXPECT_EQ(state, before.count(path) ? before.at(path) : "(new)") << path;
        EXPECT_EQ(after.size(), before.size());
        for (FVPreset *preset : {top->params()->Master(), top->params()->File(), top->params()->Meta()})
            EXPECT_FALSE(preset->isDirty()) << preset->category();
    }
}

// Rename and Save As onto the name of another set of the same kind, from the
// popups and from the editors, in every kind: the question defaults to No;
// No writes nothing and keeps both sets byte for byte, Yes replaces the
// other set with the chosen one.
TEST(PresetReplaceTest, ASetIsSavedOverAnotherOfItsNameOnlyAfterTheUserAgrees) {
    enum class Via { PopupRename, PopupSaveAs, EditorSaveAs };
    struct Case {
        const char *category;
        QComboBox *FVTop::Widgets::*popup;
        Via via;
        QPushButton *FVTop::Widgets::*editorButton;  // for the linked editors; else "Set..." opens it
        bool asksCheckmarks;                          // the Keywords kind asks first on a save
    };
    using W = FVTop::Widgets;
    const Case cases[] = {
        {"Preset_Master", &W::popupPresetMaster, Via::PopupRename, nullptr, false},
        {"Preset_Master", &W::popupPresetMaster, Via::PopupSaveAs, nullptr, false},
        {"Preset_Destination", &W::popupPresetDestination, Via::PopupRename, nullptr, false},
        {"Preset_Destination", &W::popupPresetDestination, Via::EditorSaveAs, &W::buttonSetDestination, false},
        {"Preset_File", &W::popupPresetFile, Via::PopupRename, nullptr, false},
        {"Preset_File", &W::popupPresetFile, Via::PopupSaveAs, nullptr, false},
        {"Preset_File", &W::popupPresetFile, Via::EditorSaveAs, &W::buttonSetFile, false},
        {"Preset_Meta", &W::popupPresetMeta, Via::PopupRename, nullptr, false},
        {"Preset_Meta", &W::popupPresetMeta, Via::PopupSaveAs, nullptr, false},
        {"Preset_Photog", &W::popupPresetPhotog, Via::PopupRename, nullptr, false},
        {"Preset_Photog", &W::popupPresetPhotog, Via::EditorSaveAs, nullptr, false},
        {"Preset_Content", &W::popupPresetContent, Via::PopupRename, nullptr, false},
        {"Preset_Content", &W::popupPresetContent, Via::EditorSaveAs, nullptr, false},
        {"Preset_Rights", &W::popupPresetRights, Via::PopupRename, nullptr, false},
        {"Preset_Rights", &W::popupPresetRights, Via::EditorSaveAs, nullptr, false},
        {"Preset_Keywords", &W::popupPresetKeywords, Via::PopupRename, nullptr, false},
        {"Preset_Keywords", &W::popupPresetKeywords, Via::PopupSaveAs, nullptr, true},
    };
    const std::string question = "A preset named Taken already exists. Replace it?";
    // Indexed with the numeric value of Via, so the order here has to follow the order of its
    // enumerators.
    const char *const vias[] = {"Rename...", "Save As...", "editor Save As"};
    for (const Case &c : cases) {
        // Both answers get a home of their own, because Yes overwrites the very set that No has to
        // find unchanged.
        for (const bool replace : {false, true}) {
            const std::string trace = std::string(c.category) + " " + vias[static_cast<int>(c.via)] +
                                      (replace ? " Yes" : " No");
            SCOPED_TRACE(trace);
            AppHome home;
            home.setDefault("IncompatibilityWarning", "7");
            const std::string folder =
                writeMarkedSets(home, c.category, {{"Second", "second values"}, {"Taken", "taken values"}});
            ScriptedUi ui;
            std::unique_ptr<FVTop> top = home.start();
            const FVTop::Widgets &w = top->widgets();
            QComboBox *popup = w.*c.popup;
            // Chosen before the snapshot, so that anything the choice itself stores is not blamed
            // on the rename or save.
            ASSERT_TRUE(chooseInPopup(popup, "Second"));
            const FilesUnder files(folder);
            const auto before = files.state();

            const auto typeName = [](QDialog &dialog) {
                auto &names = static_cast<GetFolderNameController &>(dialog);
                QTest::keyClicks(names.textfieldFolderName(), "Taken");
                QTest::mouseClick(names.buttonOK(), Qt::LeftButton);
                return dialog.result();
            };
            if (c.via == Via::EditorSaveAs) {
                // Save As in the editor; kept by the user, the editor stays
                // open and is left with Cancel.
                ui.queueModal([](QDialog &editor) {
                    QTest::mouseClick(editor.findChild<QPushButton *>("buttonSaveAs"), Qt::LeftButton);
                    // Still visible means that the save was declined. The editor then has to be
                    // closed from here, because the click that opened it is waiting for it to end.
                    if (editor.isVisible()) {
                        saveScreenshot(editor, "preset_editor_kept_after_no");
                        QTest::mouseClick(editor.findChild<QPushButton *>("buttonCancel"), Qt::LeftButton);
                    }
                    return editor.result();
                });
            }
            ui.queueModal(typeName);
            // Keywords asks about the checkmarks before it asks about the replacement, so this
            // answer has to go into the queue first.
            if (c.asksCheckmarks) ui.queueAlert(1);
            // The buttons are counted from 1 in the order checked below: 1 is Yes, 2 is No.
            ui.queueAlert(replace ? 1 : 2);
            // Three ways in: the linked editors have a button in the main window, the template
            // editors open from "Set...", and the other cases are commands in the popup itself.
            if (c.via == Via::EditorSaveAs && c.editorButton != nullptr) {
                QTest::mouseClick(w.*c.editorButton, Qt::LeftButton);
            } else if (c.via == Via::EditorSaveAs) {
                ASSERT_TRUE(chooseInPopup(popup, "Set..."));
            } else {
                ASSERT_TRUE(chooseInPopup(popup, c.via == Via::PopupRename ? "Rename..." : "Save As..."));
            }
            EXPECT_TRUE(ui.allAnswered());
            ASSERT_FALSE(ui.alerts().empty());
            // The last alert, not the first: for a Keywords save the first one is the question
            // about the checkmarks.
            const AlertRequest &asked = ui.alerts().back();
            EXPECT_EQ(asked.message.toStdString(), question);
            EXPECT_EQ(asked.buttons, (QStringList{"Yes", "No"}));
            EXPECT_EQ(asked.defaultButton, 2);

            const std::string taken = TempFolder::read(folder + "/Taken");
            if (!replace) {
                // Compares paths, times and bytes, so even a rewrite of "Second" or "Taken" with
                // the same contents would fail.
                EXPECT_EQ(files.state(), before);
                EXPECT_EQ(popup_items::selectedName(popup).value_or("?"), "Second");
                if (c.via == Via::PopupRename) saveScreenshot(*top->window(), "main_window_rename_kept");
            } else {
                EXPECT_NE(taken.find("second values"), std::string::npos) << taken;
                // A rename moves the set, so "Second" has to be gone; a save under another name
                // leaves it in place. Both sides are booleans: for a rename, false is expected to
                // equal false.
                EXPECT_EQ(access((folder + "/Second").c_str(), F_OK) == 0, c.via != Via::PopupRename);
                EXPECT_EQ(popup_items::selectedName(popup).value_or("?"), "Taken");
            }
            top.reset();
        }
    }
}

// A preset modified in the main window, then Save As or Rename onto the name
// of another set answered No: nothing was saved, so the modified mark stays
// and the set keeps its name. A name typed with blanks around it is the
// name without them: it meets the same question rather than making a
// look-alike second set.
TEST(PresetReplaceTest, SavingOntoATakenNameAnsweredNoKeepsTheModifiedMark) {
    enum class Via { PopupSaveAs, PopupRename, EditorSaveAs };
    struct Case {
        const char *category;
        QComboBox *FVTop::Widgets::*popup;
        QCheckBox *FVTop::Widgets::*modify;  // the switch whose click modifies the kind
        FVTop::Indicator indicator;
        QLabel *FVTop::Widgets::*mark;
        Via via;
        const char *typed;
    };
    using W = FVTop::Widgets;
    using I = FVTop::Indicator;
    // The typed names carry spaces before, after and on both sides, and one has a leading tab;
    // each of them has to count as "Tokyo".
    const Case cases[] = {
        {"Preset_File", &W::popupPresetFile, &W::switchGPS, I::File, &W::m_indPresetFile, Via::PopupSaveAs, "Tokyo"},
        {"Preset_File", &W::popupPresetFile, &W::switchGPS, I::File, &W::m_indPresetFile, Via::PopupSaveAs,
         " Tokyo "},
        {"Preset_File", &W::popupPresetFile, &W::switchGPS, I::File, &W::m_indPresetFile, Via::PopupRename,
         "\tTokyo  "},
        {"Preset_File", &W::popupPresetFile, &W::switchGPS, I::File, &W::m_indPresetFile, Via::EditorSaveAs,
         " Tokyo"},
        {"Preset_Master", &W::popupPresetMaster, &W::switchAutoIngest, I::Master, &W::m_indPresetMaster,
         Via::PopupSaveAs, "Tokyo "},
        {"Preset_Meta", &W::popupPresetMeta, &W::switchEnableMeta, I::Meta, &W::m_indPresetMeta, Via::PopupSaveAs,
         " Tokyo"},
    };
    for (const Case &c : cases) {
        // The way in is traced as a number: 0 is Save As in the popup, 1 is Rename, 2 is Save As
        // in the editor.
        SCOPED_TRACE(std::string(c.category) + " typed \"" + c.typed + "\" via " +
                     std::to_string(static_cast<int>(c.via)));
        AppHome home;
        home.setDefault("IncompatibilityWarning", "7");
        const std::string folder =
            writeMarkedSets(home, c.category, {{"Default", "default values"}, {"Tokyo", "tokyo values"}});
        ScriptedUi ui;
        std::unique_ptr<FVTop> top = home.start();
        const FVTop::Widgets &w = top->widgets();
        // Found by its category text, so that the flag checked later belongs to the same kind as
        // the popup in the table.
        FVPreset *preset = nullptr;
        for (FVPreset *p : {top->params()->Master(), top->params()->File(), top->params()->Meta()})
            if (std::string(p->category()) == c.category) preset = p;
        ASSERT_NE(preset, nullptr);
        // Modifies the "Default" set chosen at the start. The snapshot is taken after this, since
        // the change has to stay in memory and reach no file.
        clickCheckBox(w.*c.modify);
        ASSERT_TRUE(preset->isDirty());
        ASSERT_FALSE((w.*c.mark)->isHidden());
        const FilesUnder files(folder);
        const auto before = files.state();

        const std::string typed = c.typed;
        if (c.via == Via::EditorSaveAs) {
            ui.queueModal([](QDialog &editor) {
                QTest::mouseClick(editor.findChild<QPushButton *>("buttonSaveAs"), Qt::LeftButton);
                // Left with OK here, not with Cancel: the editor's values are accepted into the
                // preset, which still has to count as modified because no set was written.
                if (editor.isVisible()) QTest::mouseClick(editor.findChild<QPushButton *>("buttonOK"), Qt::LeftButton);
                return editor.result();
            });
        }
        ui.queueModal([typed](QDialog &dialog) {
            auto &names = static_cast<GetFolderNameController &>(dialog);
            // Sets the text in one go. A typed tab would move the focus to another widget instead
            // of ending up in the name.
            names.textfieldFolderName()->setText(QString::fromStdString(typed));
            QTest::mouseClick(names.buttonOK(), Qt::LeftButton);
            return dialog.result();
        });
        ui.queueAlert(2);  // No
        if (c.via == Via::EditorSaveAs) {
            QTest::mouseClick(w.buttonSetFile, Qt::LeftButton);
        } else {
            ASSERT_TRUE(chooseInPopup(w.*c.popup, c.via == Via::PopupRename ? "Rename..." : "Save As..."));
        }
        EXPECT_TRUE(ui.allAnswered());
        ASSERT_FALSE(ui.alerts().empty());
        EXPECT_EQ(ui.alerts().back().message.toStdString(), "A preset named Tokyo already exists. Replace it?");
        EXPECT_EQ(files.state(), before);
        EXPECT_EQ(popup_items::selectedName(w.*c.popup).value_or("?"), "Default");
        // Searches the whole menu text, so a second entry such as " Tokyo" would raise the count
        // to 2.
        EXPECT_EQ(popup_items::describe(w.*c.popup).count(QStringLiteral("Tokyo")), 1)
            << popup_items::describe(w.*c.popup).toStdString();
        EXPECT_TRUE(preset->isDirty());
        EXPECT_FALSE((w.*c.mark)->isHidden());
        // A modified File Handling or Metadata preset marks the Master too, so the Master's mark
        // is expected in each of the cases, not just in its own.
        EXPECT_FALSE(w.m_indPresetMaster->isHidden());
        if (c.via == Via::PopupSaveAs && c.indicator == I::File && typed == " Tokyo ")
            saveScreenshot(*top->window(), "main_window_save_as_kept_modified");
        top.reset();
    }
}

// The Master's Save As waits for an unsaved Destination edit, asking no
// name. Once the edit is saved as a set of its own, a Save As onto a taken
// name answered No saved nothing and chose nothing: the Destination set the
// Master names is still what the next run uses and what the window shows,
// and the Master is still marked unsaved.
TEST_F(PresetPopupsTest, AMasterSaveAsAnsweredNoKeepsTheDestinationItNames) {
    // "Tokyo" is the taken name for the Save As at the end. It is not chosen, so the window starts
    // on the Master "Default".
    writeSet("Preset_Master", "Tokyo");
    top = home.start();
    ui.queueModal([](QDialog &editor) {
        editor.findChild<QLineEdit *>("textfieldFolderFormat")->setText(QStringLiteral("TRIP-{@filename}"));
        QTest::mouseClick(editor.findChild<QPushButton *>("buttonOK"), Qt::LeftButton);
        return editor.result();
    });
    QTest::mouseClick(w().buttonSetDestination, Qt::LeftButton);
    // The editor's new format is copied into the Master as well as kept in the Destination; the
    // checks at the end follow both copies.
    ASSERT_STREQ(top->params()->Master()->PropGetStr("FolderFormat", 0, ""), "TRIP-{@filename}");
    // Covers the Master's folder alone. The set "Trip" saved further down goes to the
    // Destination's folder and does not disturb the comparison.
    const FilesUnder files(root + "/Preset_Master");
    const auto before = files.state();

    // Only an alert is queued and no dialog, because the refusal has to come before a name is
    // asked for.
    ui.queueAlert(1);
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Save As..."));
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message,
              "You must first save the Destination, File Handling, Metadata, and/or Keywords presets.");
    EXPECT_TRUE(ui.allAnswered());
    EXPECT_EQ(files.state(), before);
    EXPECT_TRUE(top->params()->Destination()->isDirty());
    EXPECT_FALSE(w().m_indPresetDest->isHidden());

    // The edit saved from the editor as "Trip", which the Master now names.
    ui.queueModal([](QDialog &editor) {
        QTest::mouseClick(editor.findChild<QPushButton *>("buttonSaveAs"), Qt::LeftButton);
        return editor.result();
    });
    ui.queueModal([](QDialog &dialog) {
        auto &names = static_cast<GetFolderNameController &>(dialog);
        names.textfieldFolderName()->setText(QStringLiteral("Trip"));
        QTest::mouseClick(names.buttonOK(), Qt::LeftButton);
        return dialog.result();
    });
    QTest::mouseClick(w().buttonSetDestination, Qt::LeftButton);
    ASSERT_TRUE(ui.allAnswered());
    // Saving the edit as a set clears the Destination's modified flag, which was what blocked the
    // Master's Save As.
    ASSERT_FALSE(top->params()->Destination()->isDirty());
    ASSERT_EQ(popup_items::selectedName(w().popupPresetDestination).value_or("?"), "Trip");

    // The same command now gets as far as the name dialog, and the taken name then brings the
    // question about replacing.
    ui.queueModal([](QDialog &dialog) {
        auto &names = static_cast<GetFolderNameController &>(dialog);
        names.textfieldFolderName()->setText(QStringLiteral("Tokyo"));
        QTest::mouseClick(names.buttonOK(), Qt::LeftButton);
        return dialog.result();
    });
    ui.queueAlert(2);  // No
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Save As..."));

    EXPECT_TRUE(ui.allAnswered());
    // One alert for the refusal and one for the replacement question; saving "Trip" asked nothing,
    // as that name was free.
    EXPECT_EQ(ui.alerts().size(), 2u);
    EXPECT_EQ(files.state(), before);
    EXPECT_STREQ(top->params()->Master()->PropGetStr("FolderFormat", 0, ""), "TRIP-{@filename}");
    EXPECT_STREQ(top->params()->Master()->PropGetStr("PresetDestination", 0, ""), "Trip");
    EXPECT_STREQ(top->params()->Destination()->PropGetStr("FolderFormat", 0, ""), "TRIP-{@filename}");
    EXPECT_EQ(w().tfMainWindowFolderArrangement->text(), QStringLiteral("TRIP-{@filename}"));
    EXPECT_FALSE(top->params()->Destination()->isDirty());
    EXPECT_TRUE(w().m_indPresetDest->isHidden());
    EXPECT_TRUE(top->params()->Master()->isDirty());
    EXPECT_FALSE(w().m_indPresetMaster->isHidden());
    EXPECT_EQ(popup_items::selectedName(w().popupPresetMaster).value_or("?"), "Default");
    EXPECT_EQ(popup_items::selectedName(w().popupPresetDestination).value_or("?"), "Trip");
    EXPECT_EQ(popup_items::selectedName(w().popupPresetFile).value_or("?"), "Default");
    saveScreenshot(*top->window(), "main_window_master_save_as_declined");
}

// A Master whose File Handling set cannot be read: the alert names the set,
// the Master keeps its own copies of that kind's values and the kind takes
// them, so GPS tagging and the camera zone are one state in the main
// window, the GPS window and the next run, and none of them is the default.
TEST_F(PresetPopupsTest, AMastersUnreadableFileHandlingSetTakesTheMastersValues) {
    // The Master carries its own GPS and camera zone values next to the name of the set. These are
    // what has to survive when the set cannot be read.
    writeSet("Preset_Master", "Trip",
             {{"PresetFile", "Broken"}, {"WantGPS", "1"}, {"CameraZone", "Tokyo"}, {"CameraZoneDST", "1"}});
    makeFolders(root + "/Preset_File/Broken", 0700);  // a folder where the set should be
    top = home.start();
    ui.queueAlert(1);
    ASSERT_TRUE(chooseInPopup(w().popupPresetMaster, "Trip"));
    EXPECT_TRUE(ui.allAnswered());
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_TRUE(ui.alerts()[0].message.contains(QStringLiteral("can't read preset \"Broken\"")))
        << ui.alerts()[0].message.toStdString();

    FVPreset &master = *top->params()->Master();
    FVPreset &file = *top->params()->File();
    // Equality alone would also hold if both presets had lost their values and returned the same
    // fallback. The checks for "Tokyo" and for the ticked switch below rule that out.
    EXPECT_EQ(master.PropGetInt("WantGPS", 0, 0), file.PropGetInt("WantGPS", 0, 0));
    EXPECT_STREQ(master.PropGetStr("CameraZone", 0, "???"), file.PropGetStr("CameraZone", 0, "???"));
    EXPECT_EQ(master.PropGetInt("CameraZoneDST", 0, 0), file.PropGetInt("CameraZoneDST", 0, 0));
    EXPECT_STREQ(file.PropGetStr("CameraZone", 0, "???"), "Tokyo");
    EXPECT_TRUE(w().switchGPS->isChecked());
    // The model reads the File preset itself, so this compares what the GPS window would show with
    // the switch in the main window.
    EXPECT_EQ(GPSInputModel(&file).wantGPS(), w().switchGPS->isChecked());
    // The Master goes on naming the unreadable set; taking over the values does not turn the link
    // into "Default".
    EXPECT_STREQ(master.PropGetStr("PresetFile", 0, ""), "Broken");
    saveScreenshot(*top->window(), "main_window_master_unreadable_file_set");
}

// A set file damaged by hand and then chosen in its popup: one alert names
// the file, the values still readable are taken, and the choice is
// remembered as made.
TEST_F(PresetPopupsTest, ADamagedSetChosenInItsPopupIsNamedAndItsReadableValuesTaken) {
    struct Case {
        const char *category;
        QComboBox *FVTop::Widgets::*popup;
        const char *key;
        const char *value;
    };
    const Case cases[] = {
        {"Preset_Photog", &FVTop::Widgets::popupPresetPhotog, "Creator", "Jane O'Doe"},
        {"Preset_Destination", &FVTop::Widgets::popupPresetDestination, "FolderFormat", "TRAVEL-{@filename}"},
        {"Preset_File", &FVTop::Widgets::popupPresetFile, "NameFormat", "TOKYO-{@filename}"},
    };
    // Binary bytes after the values, or the file cut short in its last line.
    const std::string binary("\x7f" "ELF\x02\x01\x00\xff", 8);
    // The length 8 given to binary above keeps its zero byte and the byte after it, where a plain
    // literal would end at the zero. The literal is split before "ELF" because E is a hex digit
    // and would be read as part of the escape.
    for (const Case &c : cases) writeSet(c.category, "Damaged", {{c.key, c.value}});
    for (const Case &c : cases) {
        const std::string path = root + "/" + c.category + "/Damaged";
        // Appended after the intact key line in each case. Here the added line ends in the middle
        // of its value and without a newline, while NameFormat before it stays whole.
        if (std::string(c.category) == "Preset_File")
            std::ofstream(path, std::ios::binary | std::ios::app) << "CameraZone\tTok";
        else
            std::ofstream(path, std::ios::binary | std::ios::app) << binary;
    }
    top = home.start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category);
        // The alerts of the earlier cases stay in the list, so each case is measured against the
        // count just before it: 0, 1 and 2.
        const size_t alertsBefore = ui.alerts().size();
        ui.queueAlert(1);
        ASSERT_TRUE(chooseInPopup(w().*c.popup, "Damaged"));
        ASSERT_EQ(ui.alerts().size(), alertsBefore + 1);
        const QString shown = ui.alerts().back().message;
        // The full path is expected, not just the name, because the damaged sets of the three
        // kinds are all called "Damaged".
        EXPECT_TRUE(shown.contains(QString::fromStdString(root + "/" + c.category + "/Damaged")))
            << shown.toStdString();
        // The alert says what was done: the set's own readable values are
        // in force, not the defaults.
        EXPECT_FALSE(shown.contains(QStringLiteral("Default assumed"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("The values that could be read are used.")))
            << shown.toStdString();
        EXPECT_EQ(popup_items::selectedName(w().*c.popup).value_or("?"), "Damaged");
        FVPreset *preset = std::string(c.category) == "Preset_Photog"        ? top->params()->Photographer()
                           : std::string(c.category) == "Preset_Destination" ? top->params()->Destination()
                                                                              : top->params()->File();
        EXPECT_STREQ(preset->PropGetStr(c.key, 0, ""), c.value);
        // Although the file is damaged, the choice is remembered under its own name and not
        // replaced by "Default".
        EXPECT_STREQ(preset->getRemembered(), "Damaged");
    }
    // The Destination's format is copied into the Master, so the value rescued from the damaged
    // file has to arrive there too.
    EXPECT_STREQ(top->params()->Master()->PropGetStr("FolderFormat", 0, ""), "TRAVEL-{@filename}");
    saveScreenshot(*top->window(), "main_window_damaged_set_chosen");
}

// After a Delete the kind holds an unnamed set, which Save writes as
// "Default": where a Default set is already there, that is a replacement
// too, asked with No the default. No keeps it byte for byte; Yes replaces it.
TEST(PresetReplaceTest, SavingAnUnnamedSetOverTheDefaultSetAsksFirst) {
    struct Case {
        const char *category;
        QComboBox *FVTop::Widgets::*popup;
        bool inEditor;  // Save in the editor "Set..." opens, else the popup's Save
    };
    const Case cases[] = {
        {"Preset_File", &FVTop::Widgets::popupPresetFile, false},
        {"Preset_Keywords", &FVTop::Widgets::popupPresetKeywords, false},
        {"Preset_Photog", &FVTop::Widgets::popupPresetPhotog, true},
    };
    // Each kind runs twice, with No and then with Yes, and each run gets a new home, since
    // "Doomed" is deleted in both and Yes also overwrites "Default".
    for (const Case &c : cases) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::string(c.category) + (replace ? " Yes" : " No"));
            AppHome home;
            home.setDefault("IncompatibilityWarning", "7");
            const std::string folder =
                writeMarkedSets(home, c.category, {{"Default", "Default values"}, {"Doomed", "Doomed values"}});
            // Read before the start, so it also serves to show that neither the start nor the
            // Delete touched the Default set.
            const std::string before = TempFolder::read(folder + "/Default");
            ScriptedUi ui;
            std::unique_ptr<FVTop> top = home.start();
            QComboBox *popup = top->widgets().*c.popup;
            ASSERT_TRUE(chooseInPopup(popup, "Doomed"));
            ui.queueAlert(1);  // OK to delete
            ASSERT_TRUE(chooseInPopup(popup, "Delete"));
            // Has to hold before going on: the unnamed state under test comes about only once the
            // chosen set is really deleted.
            ASSERT_FALSE(std::filesystem::exists(folder + "/Doomed"));

            // The question about the checkmarks comes before the one about replacing, so its
            // answer is queued first.
            if (std::string(c.category) == "Preset_Keywords") ui.queueAlert(1);  // checkmarks
            ui.queueAlert(replace ? 1 : 2);
            if (c.inEditor) {
                ui.queueModal([](QDialog &editor) {
                    QTest::mouseClick(editor.findChild<QPushButton *>("buttonSave"), Qt::LeftButton);
                    // After No the editor is still open and has to be closed here, so that the
                    // "Set..." choice that opened it can return.
                    if (editor.isVisible()) QTest::mouseClick(editor.findChild<QPushButton *>("buttonCancel"), Qt::LeftButton);
                    return editor.result();
                });
                ASSERT_TRUE(chooseInPopup(popup, "Set..."));
            } else {
                ASSERT_TRUE(chooseInPopup(popup, "Save"));
            }
            EXPECT_TRUE(ui.allAnswered());
            // The last alert is the one wanted, because the list also holds the Delete
            // confirmation and, for Keywords, the question about the checkmarks.
            EXPECT_EQ(ui.alerts().back().message.toStdString(), "A preset named Default already exists. Replace it?");
            EXPECT_EQ(ui.alerts().back().defaultButton, 2);
            const std::string after = TempFolder::read(folder + "/Default");
            if (replace) {
                // The old marker must be gone: "Default" now holds the values of the unnamed set
                // and not a mixture of both.
                EXPECT_EQ(after.find("Default values"), std::string::npos) << after;
            } else {
                // Compares the bytes alone; unlike FilesUnder it would not notice a rewrite with
                // the same contents.
                EXPECT_EQ(after, before);
            }
            top.reset();
        }
    }
}
