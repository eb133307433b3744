// The Photographer, Content and Rights template editors: fields from the
// preset when they open, stored only by Save or Save As.
#include "app/editors/PresetMetadataController.h"

#include "share/FVP/presets/FVPreset.h"
#include "tests/app/editors/editor_test_env.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/setfile_builder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

// The helpers act on the widgets by object name and read values straight from the preset, so a
// test can compare what the window shows with what is stored.
class MetadataEditorTest : public EditorTest {
protected:
    static void click(QWidget &window, const char *button) {
        QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
    }
    // Tells three states apart: a missing key gives "<absent>", a value that cannot be read as a
    // string gives "<int>", and a stored empty string stays empty. Tests rely on the first to
    // prove that a key was never written.
    static std::string text(FVPreset &preset, const char *key) {
        const char *value = preset.PropGetStr(key, 0, "<absent>");
        return value != nullptr ? value : "<int>";
    }
};

TEST_F(MetadataEditorTest, CopyrightStatusMapsBothWays) {
    const struct {
        const char *stored;
        const char *item;
        const char *savedBack;
    } cases[] = {
        {"True", "Copyrighted", "True"}, {"False", "Public Domain", "False"}, {"true", "Unknown", ""},
        {"FALSE", "Unknown", ""},        {"", "Unknown", ""},                 {"Maybe", "Unknown", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PresetMetadataController::copyrightStatusItem(c.stored), c.item) << c.stored;
        // The item expected from the first call is the input of the second, which traces each
        // stored value through the window and back.
        EXPECT_EQ(PresetMetadataController::copyrightStatusValue(c.item), c.savedBack) << c.stored;
    }
}

// The same editor object is run three times: cancelled, saved, then saved under a new name. The
// run's result is 0 after Cancel and 1 after a save.
TEST_F(MetadataEditorTest, FieldsReachThePresetOnlyThroughSave) {
    FVPreset &photographer = *params_->Photographer();
    photographer.PropPutStr("Creator", 0, "Ann Lee");
    PresetMetadataControllerPhotographer editor(photographer);

    // Typed, then cancelled: nothing stored.
    EXPECT_EQ(runWith(editor, [&] {
                  EXPECT_EQ(editor.windowTitle(), "Photographer Metadata Template (Default)");
                  EXPECT_EQ(child<QLineEdit>(editor, "tfCreator")->text(), "Ann Lee");
                  QTest::keyClicks(child<QLineEdit>(editor, "tfCity"), "Oslo");
                  click(editor, "buttonCancel");
              }),
              0);
    // The default text comes back, not an empty string, so the key itself was never put into the
    // preset.
    EXPECT_EQ(text(photographer, "City"), "<absent>");
    EXPECT_EQ(text(photographer, "Creator"), "Ann Lee");

    // Save As cancelled in the name panel: the window stays, nothing stored.
    EXPECT_EQ(runWith(editor, [&] {
                  // Typing starts from an empty field again, because opening refills the fields
                  // from the preset. The save below therefore stores a single "Oslo", not the
                  // cancelled text followed by the new one.
                  QTest::keyClicks(child<QLineEdit>(editor, "tfCity"), "Oslo");
                  // No preset name has been supplied to the host yet, so the naming step ends as a
                  // cancel.
                  click(editor, "buttonSaveAs");
                  EXPECT_TRUE(editor.isVisible());
                  EXPECT_EQ(text(photographer, "City"), "<absent>");
                  saveScreenshot(editor, "photographer_editor");
                  click(editor, "buttonSave");
              }),
              1);
    EXPECT_EQ(text(photographer, "City"), "Oslo");
    // The set is read back by name, which shows that Save reached the stored set and not just the
    // preset in memory.
    PropSetPtr saved = PropRead("Preset_Photog", "Default");
    ASSERT_TRUE(saved);
    EXPECT_STREQ(PropGetStr(saved.get(), "City", 0, nullptr), "Oslo");

    env_.host.answerPresetName("Agency");
    EXPECT_EQ(runWith(editor, [&] { click(editor, "buttonSaveAs"); }), 1);
    EXPECT_TRUE(env_.setExists("Preset_Photog", "Agency"));
    // Save As also makes the new name the remembered one, so the preset now belongs to "Agency".
    EXPECT_STREQ(photographer.getRemembered(), "Agency");
}

// Reset empties the title and puts macros into six other fields. The preset has to come out of a
// cancelled run with its own title and caption.
TEST_F(MetadataEditorTest, ContentResetFillsTheSixDefaultsAndCancelPutsTheSetBack) {
    FVPreset &content = *params_->Content();
    content.PropPutStr("Title", 0, "Wedding");
    content.PropPutStr("Caption", 0, "Our day");
    PresetMetadataControllerContent editor(content);
    runWith(editor, [&] {
        click(editor, "buttonReset");
        EXPECT_EQ(child<QLineEdit>(editor, "tfTitle")->text(), "");
        EXPECT_EQ(child<QLineEdit>(editor, "tfCaption")->text(), "{@QF.subject}");
        EXPECT_EQ(child<QLineEdit>(editor, "tfJobIdentifier")->text(), "{@QF.job}");
        EXPECT_EQ(child<QLineEdit>(editor, "tfLocation")->text(), "{@QF.location}");
        EXPECT_EQ(child<QLineEdit>(editor, "tfDateCreated")->text(),
                  "{@datetimeany,1,4}-{@datetimeany,5,2}-{@datetimeany,7,2}");
        // The closing and opening rdf:li tags between the two macros end one list item and start
        // the next, so both sources become separate entries in the metadata list.
        EXPECT_EQ(child<QLineEdit>(editor, "tfKeywords")->text(), "{@Keywords}</rdf:li><rdf:li>{@IPTCcontent.keywords}");
        EXPECT_EQ(child<QLineEdit>(editor, "tfCatalogSets")->text(),
                  "{@CatalogSets}</rdf:li><rdf:li>{@client.name}|{@project.name}");
        saveScreenshot(editor, "content_editor");
        // Escape rejects a QDialog, so this takes the same way out as a cancel.
        QTest::keyClick(&editor, Qt::Key_Escape);
    });
    EXPECT_EQ(text(content, "Title"), "Wedding");
    EXPECT_EQ(text(content, "Caption"), "Our day");
    // No stored set appeared either, so neither the reset nor the cancel wrote one.
    EXPECT_FALSE(env_.setExists("Preset_Content", "Default"));
}

TEST_F(MetadataEditorTest, RightsResetThenSaveLeavesNoOldValueAndOddStatusSavesEmpty) {
    // The set is written as a file because its lower-case "true" is a value the status pop-up
    // cannot produce.
    SetFileBuilder()
        .header()
        .line("Copyright", "(c) Old Owner")
        .line("CopyrightStatus", "true")
        .writeTo(env_.root(), "Preset_Rights", "Studio");
    FVPreset &rights = *params_->Rights();
    ASSERT_TRUE(rights.switchPreset("Studio"));
    rights.setRemembered("Studio");
    PresetMetadataControllerRights editor(rights);

    runWith(editor, [&] {
        EXPECT_EQ(editor.windowTitle(), "Rights Metadata Template (Studio)");
        EXPECT_EQ(child<QComboBox>(editor, "popupCopyrightStatus")->currentText(), "Unknown");
        saveScreenshot(editor, "rights_editor");
        // Nothing was edited, yet the save replaces "true" with an empty string, since the pop-up
        // stood at Unknown.
        click(editor, "buttonSave");
    });
    EXPECT_EQ(text(rights, "CopyrightStatus"), "");

    runWith(editor, [&] {
        click(editor, "buttonReset");
        EXPECT_EQ(child<QLineEdit>(editor, "tfCopyright")->text(), "");
        QComboBox *status = child<QComboBox>(editor, "popupCopyrightStatus");
        status->setCurrentText("Public Domain");
        click(editor, "buttonSave");
    });
    const std::string file = TempFolder::read(env_.setPath("Preset_Rights", "Studio"));
    // The whole file is searched, so the old owner would be found under whatever key it was left.
    // The tab in the next check separates key and value.
    EXPECT_EQ(file.find("Old Owner"), std::string::npos) << file;
    EXPECT_NE(file.find("CopyrightStatus\tFalse"), std::string::npos) << file;
}

}  // namespace
