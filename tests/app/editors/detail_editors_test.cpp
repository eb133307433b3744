// The Destination and File Handling editors driven as a user drives them:
// what their buttons do with the preset and its set file, shared by both.
#include "app/editors/PresetDestinationController.h"
#include "app/editors/PresetFileController.h"

#include "share/FVP/presets/FVPreset.h"
#include "tests/app/editors/editor_test_env.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/setfile_builder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// One of the two editors, with a text field and the key it writes.
struct EditorKind {
    // Also the start of the window title: the tests build "Destination Details (Default)" from it,
    // so it must match the title text exactly.
    const char *name;
    const char *category;
    // The key in the Master preset that names the chosen set; a successful Save As must leave the
    // new set's name there.
    const char *masterKey;
    // The object name handed to child<QLineEdit>(), while textKey is where the same text ends up
    // in the preset. The two have to describe the same field or the tests type in one place and
    // look in another.
    const char *textField;
    const char *textKey;
    const char *screenshot;
    // A factory rather than an editor, because the fixture can replace its parameters and every
    // pass needs an editor bound to the current ones.
    std::function<std::unique_ptr<PresetDetailController>(FVParams &)> make;
};

const EditorKind kEditors[] = {
    {"Destination", "Preset_Destination", "PresetDestination", "textfieldFolderFormat", "FolderFormat",
     "destination_editor",
     [](FVParams &p) { return std::unique_ptr<PresetDetailController>(new PresetDestinationController(p)); }},
    {"File Handling", "Preset_File", "PresetFile", "textfieldFilenamePrefix", "FilenamePrefix", "file_editor",
     [](FVParams &p) { return std::unique_ptr<PresetDetailController>(new PresetFileController(p)); }},
};

class DetailEditorTest : public EditorTest {
protected:
    static void click(QWidget &window, const char *button) {
        QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
    }
    // Reads the preset in memory. A missing key gives "<absent>" and a null result gives "<int>",
    // so a failed comparison shows which it was and no std::string is built from a null pointer.
    std::string value(FVPreset &preset, const char *key) {
        const char *text = preset.PropGetStr(key, 0, "<absent>");
        return text != nullptr ? text : "<int>";
    }
    // Reads the set again by category and name, so it reports what was saved and not what the open
    // preset holds. The returned string is built before `saved` releases the set.
    static std::string savedValue(const char *category, const char *setname, const char *key) {
        PropSetPtr saved = PropRead(category, setname);
        if (!saved) return "<no set>";
        const char *text = PropGetStr(saved.get(), key, 0, "<absent>");
        return text != nullptr ? text : "<int>";
    }
};

// No set exists at first, so the run shows both sides: a cancelled Save As leaves the category
// empty and the editor open, then Save ends the run with 1 and picks the name "Default" by itself.
TEST_F(DetailEditorTest, SaveWritesAnUnnamedSetAsDefaultAndACancelledSaveAsNothing) {
    for (const EditorKind &kind : kEditors) {
        SCOPED_TRACE(kind.name);
        auto editor = kind.make(*params_);
        bool openAfterSaveAs = false;
        const int code = runWith(*editor, [&] {
            click(*editor, "buttonSaveAs");  // the name panel is cancelled
            // Sampled between the two clicks, because the Save below ends the run and visibility
            // afterwards would say nothing about Save As.
            openAfterSaveAs = editor->isVisible();
            // Each editor has its own category, so the "Default" written in the first pass does
            // not disturb this zero in the second.
            EXPECT_EQ(PropSetCount(kind.category), 0);
            click(*editor, "buttonSave");
        });
        EXPECT_TRUE(openAfterSaveAs);
        EXPECT_EQ(code, 1);
        EXPECT_FALSE(editor->wasSaveAs());
        EXPECT_FALSE(editor->wasCancel());
        EXPECT_TRUE(env_.setExists(kind.category, "Default"));
        EXPECT_STREQ(editor->preset()->getRemembered(), "Default");
    }
}

TEST_F(DetailEditorTest, SaveAsWritesRemembersLinksTheMasterAndRetitles) {
    for (const EditorKind &kind : kEditors) {
        SCOPED_TRACE(kind.name);
        auto editor = kind.make(*params_);
        QString titleBefore;
        // The answer has to be ready before the run, since the click on Save As asks for the name
        // while the run is still going.
        env_.host.answerPresetName("Studio");
        const int code = runWith(*editor, [&] {
            titleBefore = editor->windowTitle();
            saveScreenshot(*editor, kind.screenshot);
            click(*editor, "buttonSaveAs");
        });
        EXPECT_EQ(titleBefore, QString("%1 Details (Default)").arg(kind.name));
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(editor->wasSaveAs());
        EXPECT_TRUE(env_.setExists(kind.category, "Studio"));
        EXPECT_STREQ(editor->preset()->getRemembered(), "Studio");
        // The link is kept in the Master preset, apart from the name the edited preset remembers,
        // so both are checked.
        EXPECT_EQ(value(*params_->Master(), kind.masterKey), "Studio");
        EXPECT_EQ(editor->windowTitle(), QString("%1 Details (Studio)").arg(kind.name));
    }
}

// Typed text without Return is still pending in the field. Save and OK must collect it, while the
// three other endings must drop it and restore the value from before the run, not the last saved
// one.
TEST_F(DetailEditorTest, TextTypedWithoutReturnIsSavedOrDroppedWithTheRun) {
    struct Ending {
        const char *what;
        int code;
        bool kept;
    };
    // Each row gives the run's code and whether the typed text survives; wasCancel() is expected
    // to be the opposite of `kept`.
    const Ending endings[] = {{"Save", 1, true}, {"OK", 1, true}, {"Cancel", 0, false}, {"Escape", 0, false},
                              {"close", 0, false}};
    for (const EditorKind &kind : kEditors) {
        for (const Ending &ending : endings) {
            SCOPED_TRACE(std::string(kind.name) + " / " + ending.what);
            // Gives each ending untouched parameters. The editor of the previous pass is already
            // destroyed here, being local to the loop body, so it never outlives the parameters it
            // was made from.
            resetParams();
            auto editor = kind.make(*params_);
            FVPreset &preset = *editor->preset();
            // An edit made before the editor opened, not saved: Cancel keeps it.
            preset.PropPutInt("ShowFolderMacros", 0, 1);
            // Both macro switches go into whichever preset is being edited, which spares the loop
            // a case for each editor.
            preset.PropPutInt("ShowNameMacros", 0, 1);
            preset.PropPutStr(kind.textKey, 0, "Earlier");
            const int code = runWith(*editor, [&] {
                QLineEdit *field = child<QLineEdit>(*editor, kind.textField);
                field->setFocus();
                // The keys land after the text already shown, so "Earlier" becomes "EarlierTyped";
                // no Return follows, which leaves it to the button or key below to end the edit.
                QTest::keyClicks(field, "Typed");
                const std::string what = ending.what;
                if (what == "Save") click(*editor, "buttonSave");
                if (what == "OK") click(*editor, "buttonOK");
                if (what == "Cancel") click(*editor, "buttonCancel");
                if (what == "Escape") QTest::keyClick(editor.get(), Qt::Key_Escape);
                if (what == "close") editor->close();
            });
            EXPECT_EQ(code, ending.code);
            EXPECT_EQ(editor->wasCancel(), !ending.kept);
            // Nothing reaches the preset once the run is over.
            editor->hide();
            // Hiding can take the focus from the field and so end its edit late; the pending
            // events are handled before the value is compared, so that a late write would show up.
            QApplication::processEvents();
            EXPECT_EQ(value(preset, kind.textKey), ending.kept ? "EarlierTyped" : "Earlier");
            // Only Save is expected to reach the file. OK keeps the text in the preset, which the
            // comparison above has covered.
            if (std::string(ending.what) == "Save") {
                EXPECT_EQ(savedValue(kind.category, "Default", kind.textKey), "EarlierTyped");
            }
        }
    }
}

// Starts from a stored set with recognisable values, resets and saves it, then searches the raw
// file text, so a leftover is found under whatever key it stands.
TEST_F(DetailEditorTest, ResetThenSaveLeavesNoOldValueInTheFile) {
    SetFileBuilder().header().line("PrimaryFolder", "/old/primary").line("WantBackup", "0").writeTo(
        env_.root(), "Preset_Destination", "Studio");
    SetFileBuilder().header().line("FilenamePrefix", "OLD").line("ViewerApp", "/old/viewer").writeTo(
        env_.root(), "Preset_File", "Studio");
    for (const EditorKind &kind : kEditors) {
        SCOPED_TRACE(kind.name);
        auto editor = kind.make(*params_);
        FVPreset &preset = *editor->preset();
        // The assertion stops the test if the set cannot be loaded; otherwise the final searches
        // would pass without any old value having been in play.
        ASSERT_TRUE(preset.switchPreset("Studio"));
        preset.setRemembered("Studio");
        ASSERT_TRUE(PropSave(preset.propSet()));  // clean, as after a save
        EXPECT_EQ(runWith(*editor, [&] {
                      click(*editor, "buttonReset");
                      // Reset clears values but keeps the set's name, so the Save that follows
                      // overwrites "Studio" and not "Default".
                      EXPECT_EQ(editor->windowTitle(), QString("%1 Details (Studio)").arg(kind.name));
                      click(*editor, "buttonSave");
                  }),
                  1);
        const std::string file = TempFolder::read(env_.setPath(kind.category, "Studio"));
        // This search covers the folder and viewer paths and the next one the prefix; the search
        // is case-sensitive, so "/old" and "OLD" do not stand for each other.
        EXPECT_EQ(file.find("/old"), std::string::npos) << file;
        EXPECT_EQ(file.find("OLD"), std::string::npos) << file;
    }
}

TEST_F(DetailEditorTest, RefusedOrFailedSavesAlertAndKeepTheEditorAndItsEdits) {
    for (const EditorKind &kind : kEditors) {
        SCOPED_TRACE(kind.name);
        auto editor = kind.make(*params_);
        // The host keeps collecting alerts over both passes: the first pass starts at 0 and adds
        // two, the second starts at 2. Only the part after this count belongs to the current
        // editor.
        const size_t alertsBefore = env_.host.alerts().size();
        env_.host.answerPresetName(".hidden");
        bool openAfterBoth = false;
        runWith(*editor, [&] {
            QLineEdit *field = child<QLineEdit>(*editor, kind.textField);
            field->setText("Kept");
            click(*editor, "buttonSaveAs");
            // The category folder cannot be made: a plain file stands there.
            env_.temp.write(std::string("prefs/") + kind.category, "not a folder");
            click(*editor, "buttonSave");
            openAfterBoth = editor->isVisible();
            // Checked before Cancel, which would drop an edit made during the run.
            EXPECT_EQ(value(*editor->preset(), kind.textKey), "Kept");
            // Neither save ends the run, so Cancel has to.
            click(*editor, "buttonCancel");
        });
        EXPECT_TRUE(openAfterBoth);
        const Strings alerts = env_.host.alerts();
        EXPECT_EQ(Strings(alerts.begin() + static_cast<std::ptrdiff_t>(alertsBefore), alerts.end()),
                  (Strings{"Preset error - unable to save (PresetDetailController-1)",
                           "Preset error - unable to save (PresetDetailController-2)"}));
    }
}

TEST_F(DetailEditorTest, FormatPopupSelectsTheMatchingRowOrADisabledCustom) {
    QComboBox popup;
    const PresetData *table = PresetDestinationController::folderPresets();
    // The table ends with a row whose macro is null, and the popup must keep the table's order for
    // row and index to agree.
    for (int row = 0; table[row].macro != nullptr; ++row) {
        PresetDetailController::populateMacroPreset(popup, table, table[row].macro);
        EXPECT_EQ(popup.currentIndex(), row);
        EXPECT_EQ(popup.currentData().toString().toStdString(), table[row].macro);
    }
    // The popup was refilled on every pass and still holds eight rows, so a call replaces the rows
    // instead of adding to them.
    EXPECT_EQ(popup.count(), 8);
    // The text contains a macro but more besides. A row matches only on its whole macro, so this
    // falls to the last row, Custom, at index 7.
    PresetDetailController::populateMacroPreset(popup, table, "{@datetime,1,4} by hand");
    EXPECT_EQ(popup.currentIndex(), 7);
    EXPECT_EQ(popup.currentText(), "Custom");
    // Custom only reports that nothing matched; being disabled, it cannot be chosen by the user.
    EXPECT_FALSE(popup.model()->flags(popup.model()->index(7, 0)) & Qt::ItemIsEnabled);

    // Fills the same popup from another table: 22 rows, not 8 + 22, and "{@filename}" is row 20.
    PresetDetailController::populateMacroPreset(popup, PresetFileController::namePresets(), "{@filename}");
    EXPECT_EQ(popup.count(), 22);
    EXPECT_EQ(popup.currentIndex(), 20);
    EXPECT_EQ(popup.itemText(0), "Prefix_YYYYMMDD_0001    (Filename Number)");
}

// An empty template yields a bracketed message instead of an empty example, with or without the
// extension. The second argument decides whether ".NEF" follows the sample name.
TEST_F(DetailEditorTest, ExamplesNeverFailSilently) {
    EXPECT_EQ(PresetDetailController::makeExampleWithTemplate("", false), "[Can't process macros.]");
    EXPECT_EQ(PresetDetailController::makeExampleWithTemplate("", true), "[Can't process macros.]");
    EXPECT_EQ(PresetDetailController::makeExampleWithTemplate("{@filename}", true), "ABCD0001.NEF");
    EXPECT_EQ(PresetDetailController::makeExampleWithTemplate("{@filename}", false), "ABCD0001");
}

}  // namespace
