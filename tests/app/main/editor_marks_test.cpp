// The modified marks after the File Handling and Destination editors: a set
// the editor has just written is not marked, so the Master may be saved and
// Quit asks nothing; OK keeps the edits unsaved and marked, the Master's
// saves wait for the kind's and Quit asks; Cancel marks nothing.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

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

constexpr const char *kMustSaveFirst =
    "You must first save the Destination, File Handling, Metadata, and/or Keywords presets.";
constexpr const char *kLoseSettings = "You have one or more unsaved presets. OK to lose settings?";

enum class Kind { File, Destination };
enum class Ending { Save, SaveAs, OK, Cancel };

// Answers the name panel with `name`.
void queueName(ScriptedUi &ui, const QString &name) {
    ui.queueModal([name](QDialog &dialog) {
        auto &names = static_cast<GetFolderNameController &>(dialog);
        names.textfieldFolderName()->setText(name);
        QTest::mouseClick(names.buttonOK(), Qt::LeftButton);
        return dialog.result();
    });
}

// The editor as a user runs it: one change, then the button of `ending`.
// The File Handling change is a new file name prefix, the Destination's a
// burn switch.
void queueEditorRun(ScriptedUi &ui, Kind kind, Ending ending, const QString &saveAsName) {
    ui.queueModal([kind, ending](QDialog &editor) {
        if (kind == Kind::File) {
            auto *prefix = editor.findChild<QLineEdit *>("textfieldFilenamePrefix");
            prefix->selectAll();
            QTest::keyClicks(prefix, "WED");
        } else {
            clickCheckBox(editor.findChild<QCheckBox *>("switchWantBurnPrimary"));
        }
        const char *button = ending == Ending::Save     ? "buttonSave"
                             : ending == Ending::SaveAs ? "buttonSaveAs"
                             : ending == Ending::OK     ? "buttonOK"
                                                        : "buttonCancel";
        QTest::mouseClick(editor.findChild<QPushButton *>(button), Qt::LeftButton);
        return editor.result();
    });
    if (ending == Ending::SaveAs) queueName(ui, saveAsName);
}

// The editor run only to save what the preset holds.
void queueEditorSave(ScriptedUi &ui) {
    ui.queueModal([](QDialog &editor) {
        QTest::mouseClick(editor.findChild<QPushButton *>("buttonSave"), Qt::LeftButton);
        return editor.result();
    });
}

bool fileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void chooseQuit(FVTop &top) {
    QAction *quit = top.window()->findChild<QAction *>(QStringLiteral("Quit"));
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    QApplication::processEvents();
}

struct Case {
    Kind kind;
    Ending ending;
    const char *savedAs;      // the set file that holds the change, or null
    bool kindStaysModified;   // the kind's preset still differs from its file
    bool masterSaveRefused;
};

// One case on a home of its own; a failed assertion ends only its case.
void runCase(const Case &c) {
    const bool file = c.kind == Kind::File;
    const bool cancelled = c.ending == Ending::Cancel;
    const char *const endings[] = {"save", "save_as", "ok", "cancel"};
    const std::string label =
        std::string(file ? "file" : "destination") + "_" + endings[static_cast<int>(c.ending)];
    SCOPED_TRACE(label);
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    std::unique_ptr<FVTop> top = home.start();
    const FVTop::Widgets &w = top->widgets();
    FVParams &params = *top->params();
    FVPreset *preset = file ? params.File() : params.Destination();
    const std::string category = file ? "Preset_File" : "Preset_Destination";
    ASSERT_FALSE(preset->isDirty());
    ASSERT_FALSE(params.Master()->isDirty());

    queueEditorRun(ui, c.kind, c.ending, c.savedAs != nullptr ? QString::fromUtf8(c.savedAs) : QString());
    QTest::mouseClick(file ? w.buttonSetFile : w.buttonSetDestination, Qt::LeftButton);
    EXPECT_TRUE(ui.allAnswered());
    EXPECT_TRUE(ui.alerts().empty());
    saveScreenshot(*top->window(), QString::fromStdString("editor_marks_" + label));

    // The change is in force unless cancelled.
    if (file) {
        const char *prefix = cancelled ? "IMG" : "WED";
        EXPECT_STREQ(preset->PropGetStr("FilenamePrefix", 0, "IMG"), prefix);
        EXPECT_STREQ(params.Master()->PropGetStr("FilenamePrefix", 0, "IMG"), prefix);
    } else {
        EXPECT_EQ(preset->PropGetInt("BurnPrimary", 0, 0), cancelled ? 0 : 1);
        EXPECT_EQ(params.Master()->PropGetInt("BurnPrimary", 0, 0), cancelled ? 0 : 1);
    }
    const std::string setFile = home.file(".config/FerrovalePro/" + category + "/" +
                                          (c.savedAs != nullptr ? c.savedAs : "Default"));
    if (c.savedAs != nullptr) {
        EXPECT_NE(TempFolder::read(setFile).find(file ? "WED" : "BurnPrimary"), std::string::npos);
        EXPECT_STREQ(preset->getRemembered(), c.savedAs);
    } else {
        EXPECT_FALSE(fileExists(setFile));
    }
    QLabel *mark = file ? w.m_indPresetFile : w.m_indPresetDest;
    EXPECT_EQ(preset->isDirty(), c.kindStaysModified);
    EXPECT_EQ(mark->isHidden(), !c.kindStaysModified);
    EXPECT_EQ(params.Master()->isDirty(), !cancelled);
    EXPECT_EQ(w.m_indPresetMaster->isHidden(), cancelled);

    const std::string masterFolder = home.file(".config/FerrovalePro/Preset_Master");
    if (c.masterSaveRefused) {
        // Neither of the Master's saves goes ahead while the kind's change
        // is in memory only: the set the Master links would put its file's
        // values over the Master's at the next start.
        for (const char *command : {"Save", "Save As..."}) {
            SCOPED_TRACE(command);
            const size_t alertsBefore = ui.alerts().size();
            ui.queueAlert(1);
            ASSERT_TRUE(chooseInPopup(w.popupPresetMaster, command));
            ASSERT_EQ(ui.alerts().size(), alertsBefore + 1);
            EXPECT_EQ(ui.alerts().back().message.toStdString(), kMustSaveFirst);
            EXPECT_EQ(popup_items::selectedName(w.popupPresetMaster).value_or("?"), "Default");
            EXPECT_FALSE(fileExists(masterFolder + "/Default"));
            EXPECT_TRUE(params.Master()->isDirty());
            EXPECT_TRUE(preset->isDirty());
            EXPECT_FALSE(mark->isHidden());
        }
        EXPECT_TRUE(ui.allAnswered());

        // Quit asks before losing the change; No keeps it.
        const size_t alertsBefore = ui.alerts().size();
        ui.queueAlert(2);
        chooseQuit(*top);
        ASSERT_EQ(ui.alerts().size(), alertsBefore + 1);
        EXPECT_EQ(ui.alerts().back().message.toStdString(), kLoseSettings);
        ASSERT_FALSE(top->quitCleanupDone());
        EXPECT_TRUE(ui.allAnswered());

        // The kind saved from its editor: its mark goes, the Master's stays.
        queueEditorSave(ui);
        QTest::mouseClick(file ? w.buttonSetFile : w.buttonSetDestination, Qt::LeftButton);
        EXPECT_TRUE(ui.allAnswered());
        EXPECT_NE(TempFolder::read(setFile).find(file ? "WED" : "BurnPrimary"), std::string::npos);
        EXPECT_FALSE(preset->isDirty());
        EXPECT_TRUE(mark->isHidden());
        EXPECT_TRUE(params.Master()->isDirty());
        EXPECT_FALSE(w.m_indPresetMaster->isHidden());
    }

    // The Master's Save As now goes ahead, then Quit asks nothing.
    queueName(ui, QStringLiteral("Wedding"));
    const size_t alertsBefore = ui.alerts().size();
    ASSERT_TRUE(chooseInPopup(w.popupPresetMaster, "Save As..."));
    EXPECT_EQ(ui.alerts().size(), alertsBefore);
    EXPECT_TRUE(ui.allAnswered());
    const std::string masterFile = masterFolder + "/Wedding";
    ASSERT_TRUE(fileExists(masterFile));
    const std::string masterText = TempFolder::read(masterFile);
    const std::string linked = c.savedAs != nullptr ? c.savedAs : "Default";
    EXPECT_NE(masterText.find(linked), std::string::npos);
    if (!cancelled) {
        EXPECT_NE(masterText.find(file ? "FilenamePrefix\tWED" : "BurnPrimary\t1"), std::string::npos);
    }
    EXPECT_FALSE(params.Master()->isDirty());
    EXPECT_FALSE(preset->isDirty());
    EXPECT_TRUE(mark->isHidden());

    chooseQuit(*top);
    EXPECT_EQ(ui.alerts().size(), alertsBefore);
    EXPECT_TRUE(top->quitCleanupDone());
    EXPECT_TRUE(ui.allAnswered());
    top.reset();
}

}  // namespace

// File Handling or Destination -> Edit..., a change, then Save, Save As, OK
// or Cancel. After either save the kind's set on disk holds the change and
// nothing marks it unsaved; the Master, which now holds the kind's values
// (and after Save As names the new set), is marked as after a save in the
// popup, and its Save As goes ahead, after which Quit asks nothing. After OK
// the change is in memory only: the kind stays marked, the Master's Save and
// Save As are refused until the kind is saved, and Quit asks before losing
// it. Cancel puts the set back and leaves nothing marked.
TEST(EditorMarksTest, ASaveInTheEditorLeavesNothingMarkedAndOKKeepsTheMark) {
    const Case cases[] = {
        {Kind::File, Ending::Save, "Default", false, false},
        {Kind::File, Ending::SaveAs, "OnlyPrefix", false, false},
        {Kind::File, Ending::OK, nullptr, true, true},
        {Kind::File, Ending::Cancel, nullptr, false, false},
        {Kind::Destination, Ending::Save, "Default", false, false},
        {Kind::Destination, Ending::SaveAs, "OnlyBurn", false, false},
        {Kind::Destination, Ending::OK, nullptr, true, true},
        {Kind::Destination, Ending::Cancel, nullptr, false, false},
    };
    for (const Case &c : cases) runCase(c);
}

// A Destination set on disk, changed in its editor (auto numbers) and kept
// with OK. The Master holds the change, but at the next start the Master's
// linked Destination set would be read over it: so the change stays marked,
// the Master's Save is refused until the Destination is saved, and Quit asks
// first. Saved as the message says, the change is there at the next start.
TEST(EditorMarksTest, AnUnsavedDestinationChangeIsKeptUntilSavedAndThenSurvivesTheNextStart) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    const std::string root = home.file(".config/FerrovalePro");
    makeFolders(root, 0700);
    SetFileBuilder().header().line("NumberRangeSource", "1").writeTo(root, "Preset_Destination", "Default");
    ScriptedUi ui;
    std::unique_ptr<FVTop> top = home.start();
    {
        const FVTop::Widgets &w = top->widgets();
        ASSERT_EQ(w.tfMainWindowNumberRange->text(), "filename numbers");

        ui.queueModal([](QDialog &editor) {
            auto *autoNumbers = editor.findChild<QRadioButton *>("radioNumberRangeSource2");
            QTest::mouseClick(autoNumbers, Qt::LeftButton, Qt::NoModifier, QPoint(8, autoNumbers->height() / 2));
            QTest::mouseClick(editor.findChild<QPushButton *>("buttonOK"), Qt::LeftButton);
            return editor.result();
        });
        QTest::mouseClick(w.buttonSetDestination, Qt::LeftButton);
        ASSERT_TRUE(ui.allAnswered());
        EXPECT_EQ(w.tfMainWindowNumberRange->text(), "auto numbers, 4 digits");
        EXPECT_FALSE(w.m_indPresetDest->isHidden());
        EXPECT_FALSE(w.m_indPresetMaster->isHidden());
        saveScreenshot(*top->window(), "editor_marks_destination_unsaved");

        ui.queueAlert(1);
        ASSERT_TRUE(chooseInPopup(w.popupPresetMaster, "Save"));
        ASSERT_EQ(ui.alerts().size(), 1u);
        EXPECT_EQ(ui.alerts()[0].message.toStdString(), kMustSaveFirst);
        EXPECT_FALSE(fileExists(root + "/Preset_Master/Default"));

        // Quit asks; No keeps the window and the change.
        ui.queueAlert(2);
        chooseQuit(*top);
        ASSERT_EQ(ui.alerts().size(), 2u);
        EXPECT_EQ(ui.alerts()[1].message.toStdString(), kLoseSettings);
        ASSERT_FALSE(top->quitCleanupDone());
        EXPECT_EQ(w.tfMainWindowNumberRange->text(), "auto numbers, 4 digits");
        EXPECT_FALSE(w.m_indPresetDest->isHidden());

        // The Destination saved from its editor, then the Master's Save.
        queueEditorSave(ui);
        QTest::mouseClick(w.buttonSetDestination, Qt::LeftButton);
        EXPECT_TRUE(w.m_indPresetDest->isHidden());
        ASSERT_TRUE(chooseInPopup(w.popupPresetMaster, "Save"));
        EXPECT_EQ(ui.alerts().size(), 2u);
        EXPECT_TRUE(fileExists(root + "/Preset_Master/Default"));
        EXPECT_TRUE(w.m_indPresetMaster->isHidden());
        chooseQuit(*top);
        EXPECT_EQ(ui.alerts().size(), 2u);
        ASSERT_TRUE(top->quitCleanupDone());
        EXPECT_TRUE(ui.allAnswered());
    }

    top.reset();
    top = home.start();
    const FVTop::Widgets &w = top->widgets();
    EXPECT_EQ(w.tfMainWindowNumberRange->text(), "auto numbers, 4 digits");
    EXPECT_EQ(top->params()->Destination()->PropGetInt("NumberRangeSource", 0, 1), 2);
    EXPECT_EQ(top->params()->Master()->PropGetInt("NumberRangeSource", 0, 1), 2);
    EXPECT_TRUE(w.m_indPresetDest->isHidden());
    EXPECT_TRUE(w.m_indPresetMaster->isHidden());
    EXPECT_EQ(ui.alerts().size(), 2u);
    saveScreenshot(*top->window(), "editor_marks_destination_next_start");
    chooseQuit(*top);
    EXPECT_TRUE(top->quitCleanupDone());
    EXPECT_TRUE(ui.allAnswered());
}
