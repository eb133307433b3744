// The File Handling editor's own rules: the extension filter and its list of
// recent values, the converter controls and rule, the viewer, the summaries.
#include "app/editors/ExtensionFilter.h"
#include "app/editors/PresetFileController.h"

#include "share/FVP/presets/FVPreset.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "tests/app/editors/editor_test_env.h"
#include "tests/support/app/screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest/QTest>

namespace {

using Strings = std::vector<std::string>;

class FileEditorTest : public EditorTest {
protected:
    FVPreset &file() { return *params_->File(); }
    // Copies the recent filters in stored order, where index 0 is the newest and the one in force.
    Strings stored() {
        Strings values;
        for (int i = 0; i < file().PropCount("ExtensionsMRU"); ++i) values.emplace_back(file().PropGetStr("ExtensionsMRU", i, ""));
        return values;
    }
    static QStringList items(QComboBox &popup) {
        QStringList texts;
        for (int i = 0; i < popup.count(); ++i) texts << popup.itemText(i);
        return texts;
    }
    // Types a list in one mode and ends it with Return.
    static void enterList(PresetFileController &editor, bool include, const char *typed) {
        // On the button's circle: a radio button takes clicks on its circle and label only.
        QRadioButton *mode = child<QRadioButton>(editor, include ? "radioExtensionsInclude" : "radioExtensionsExclude");
        QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(8, mode->height() / 2));
        // Makes a missed click fail here, rather than as a wrong "Include:" or "Exclude:" further
        // on.
        EXPECT_TRUE(mode->isChecked());
        QLineEdit *field = child<QLineEdit>(editor, "textfieldExtensions");
        field->setFocus();
        field->selectAll();
        // The old text is deleted explicitly because `typed` may be empty: then no key would
        // replace the selection, and Return would enter the old list again.
        field->del();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

TEST_F(FileEditorTest, ExtensionListsAreCleanedAsTyped) {
    // Dots go, letters become capitals and runs of spaces shrink to one, so "  .nef   .Cr2  "
    // gives "NEF CR2". In ". NEF" the space behind the dot survives as a leading space, which the
    // expected text keeps.
    const struct {
        const char *typed;
        const char *clean;
    } cases[] = {
        {" nef  cr2 ", "NEF CR2"}, {". NEF", " NEF"},   {"  .nef   .Cr2  ", "NEF CR2"},
        {"", ""},                  {"   ", ""},        {"dng", "DNG"},
    };
    for (const auto &c : cases) EXPECT_EQ(extension_filter::cleanList(c.typed), c.clean) << c.typed;

    // "[none]" stands for an empty list in either mode. A value without a prefix counts as an
    // include list, and so does "Include:" without its following space, which is taken whole as
    // the list.
    const struct {
        const char *value;
        bool include;
        const char *list;
    } parts[] = {
        {"Include: NEF CR2", true, "NEF CR2"}, {"Exclude: [none]", false, ""}, {"Include: [none]", true, ""},
        {"Exclude: DB", false, "DB"},          {"NEF", true, "NEF"},           {"Include:", true, "Include:"},
    };
    for (const auto &p : parts) {
        const extension_filter::Parts split = extension_filter::split(p.value);
        EXPECT_EQ(split.include, p.include) << p.value;
        EXPECT_EQ(split.list, p.list) << p.value;
    }
}

TEST_F(FileEditorTest, TypedListsBecomeTheNewestFilterAndEmptyIncludeWarnsOnce) {
    PresetFileController editor(*params_);
    runWith(editor, [&] {
        // Opening with nothing stored makes "no exclusions" the filter.
        QComboBox *popup = child<QComboBox>(editor, "popupExtensionsMRU");
        // The popup offers the default extensions as a second choice, but they are not stored; the
        // next check finds a single value in the preset.
        EXPECT_EQ(items(*popup), (QStringList{"Exclude: [none]", preset_text::kDefaultExtensions}));
        EXPECT_EQ(stored(), Strings{"Exclude: [none]"});

        enterList(editor, true, " nef  cr2 ");
        EXPECT_EQ(stored()[0], "Include: NEF CR2");
        EXPECT_EQ(child<QLineEdit>(editor, "textfieldExtensions")->text(), "NEF CR2");
        enterList(editor, false, ". NEF");
        // Two spaces: one belongs to the prefix "Exclude: ", the other is the leading space that
        // cleaning ". NEF" leaves.
        EXPECT_EQ(stored()[0], "Exclude:  NEF");
        enterList(editor, false, "");
        EXPECT_EQ(stored()[0], "Exclude: [none]");
        // An empty exclude list merely lets everything in, so it has raised no alert; only the
        // empty include list below does.
        EXPECT_TRUE(ui_.alerts().empty());

        ui_.dialog = &editor;  // alerts take the window's focus, as real ones do
        ui_.queueAlert(1);
        enterList(editor, true, "");
        // A failed ASSERT leaves just this lambda; runWith() then carries on and the checks after
        // the run still execute.
        ASSERT_EQ(ui_.alerts().size(), 1u);
        EXPECT_EQ(ui_.alerts()[0].message, "Including no extensions will prevent ingestion of any files.");
        EXPECT_EQ(stored()[0], "Include: [none]");
        // ui_ is a member of the fixture and outlives the local editor, so the pointer must not
        // stay set.
        ui_.dialog = nullptr;

        // A listed value chosen again moves to the top of the popup and the list.
        const int at = popup->findText("Include: NEF CR2");
        // Zero is refused as well as -1: a value already at the top could not show that choosing
        // it moves it there.
        ASSERT_GT(at, 0);
        popup->setCurrentIndex(at);
        // Changing the index in code does not emit activated(), which Qt keeps for a choice by the
        // user, so the test emits it.
        emit popup->activated(at);
        EXPECT_EQ(popup->itemText(0), "Include: NEF CR2");
        EXPECT_EQ(stored()[0], "Include: NEF CR2");
        // The earlier entry left the editor in include mode; the chosen value has to agree with
        // the button as well as with the text.
        EXPECT_TRUE(child<QRadioButton>(editor, "radioExtensionsInclude")->isChecked());
        saveScreenshot(editor, "file_editor_extensions");
        QTest::mouseClick(child<QPushButton>(editor, "buttonOK"), Qt::LeftButton);
    });
    EXPECT_EQ(PresetFileController::FilterDisplay(file()), "Include: NEF CR2");

    // At most ten values are kept, newest first.
    runWith(editor, [&] {
        // Types X0 to X11. With ten places and the newest first, X11 ends on top and X2 is the
        // last one left; X0, X1 and all values of the first run drop out.
        for (int i = 0; i < 12; ++i) enterList(editor, false, ("X" + std::to_string(i)).c_str());
        QTest::mouseClick(child<QPushButton>(editor, "buttonOK"), Qt::LeftButton);
    });
    EXPECT_EQ(stored().size(), 10u);
    EXPECT_EQ(stored()[0], "Exclude: X11");
    EXPECT_TRUE(ui_.allAnswered());
}

TEST_F(FileEditorTest, EmptyIncludeListWarnsOncePerHarvestEvenWhenTheAlertTakesTheFocus) {
    // Stored before the editor opens, so the run starts with the empty include list and nothing
    // needs to be typed.
    file().PropPutStr("ExtensionsMRU", 0, "Include: [none]");
    PresetFileController editor(*params_);
    ui_.queueAlert(1);
    runWith(editor, [&] {
        // From here an alert sends the editor an activation change while Save is still collecting
        // its fields. That event must not start a second round that warns again.
        ui_.dialog = &editor;
        QTest::mouseClick(child<QPushButton>(editor, "buttonSave"), Qt::LeftButton);
        ui_.dialog = nullptr;
    });
    EXPECT_EQ(ui_.alerts().size(), 1u);
    // The warning does not block saving: the set is written once the alert is answered.
    EXPECT_TRUE(env_.setExists("Preset_File", "Default"));
}

// The converter switch depends on WantBackup in the Destination preset, not on a value of its own
// preset. The test tries the switch without a backup, then with one, and goes on to the controls
// that depend on it.
TEST_F(FileEditorTest, ConverterNeedsABackupAndItsControlsFollowTheSwitches) {
    params_->Destination()->PropPutInt("WantBackup", 0, 0);
    PresetFileController editor(*params_);
    ui_.queueAlert(1);
    ui_.queueFiles({"/opt/dng/converter"});
    // Answers are used up in order, one for each picker, and an empty list means cancelled: first
    // the converter is chosen, then a second converter picker and the viewer picker are cancelled.
    ui_.queueFiles({});
    ui_.queueFiles({});
    QSignalSpy gps(&editor, &PresetFileController::gpsInputRequested);
    runWith(editor, [&] {
        QCheckBox *convert = child<QCheckBox>(editor, "switchConvertRaw");
        QTest::mouseClick(convert, Qt::LeftButton);
        // A refused click must be undone in the checkbox too, or it would show a state that
        // KeepRaw does not hold.
        EXPECT_FALSE(convert->isChecked());
        EXPECT_EQ(file().PropGetInt("KeepRaw", 0, 0), 0);
        ASSERT_EQ(ui_.alerts().size(), 1u);
        EXPECT_EQ(ui_.alerts()[0].message, "DNG Converter can run only if a pre-conversion backup is created.");

        // Changed while the editor is open; the next click succeeds, so the rule is looked up at
        // the click and not remembered from opening.
        params_->Destination()->PropPutInt("WantBackup", 0, 1);
        QTest::mouseClick(convert, Qt::LeftButton);
        EXPECT_EQ(file().PropGetInt("KeepRaw", 0, 0), 1);
        QComboBox *preview = child<QComboBox>(editor, "popupPreview");
        EXPECT_TRUE(preview->isEnabled());
        QTest::mouseClick(child<QCheckBox>(editor, "switchVerifyOnly"), Qt::LeftButton);
        // Verifying alone makes no use of the preview and embed choices, so both controls are
        // disabled.
        EXPECT_FALSE(preview->isEnabled());
        EXPECT_FALSE(child<QCheckBox>(editor, "switchEmbed")->isEnabled());

        QTest::mouseClick(child<QPushButton>(editor, "buttonConverterApp"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(editor, "buttonConverterApp"), Qt::LeftButton);  // cancelled
        QTest::mouseClick(child<QPushButton>(editor, "buttonViewerApp"), Qt::LeftButton);     // cancelled
        QTest::mouseClick(child<QPushButton>(editor, "buttonGPS"), Qt::LeftButton);
        saveScreenshot(editor, "file_editor_converter");
        QTest::mouseClick(child<QPushButton>(editor, "buttonOK"), Qt::LeftButton);
    });
    // The path from the first picker is still there, so the cancelled second one did not clear it.
    EXPECT_EQ(std::string(file().PropGetStr("ConverterApp", 0, "")), "/opt/dng/converter");
    EXPECT_EQ(PresetFileController::ViewerDisplay(file()), "[none]");
    EXPECT_EQ(ui_.picks()[0].prompt, "Choose Adobe DNG Converter application");
    // Index 2 because the cancelled converter picker was recorded as well, at index 1.
    EXPECT_EQ(ui_.picks()[2].prompt, "Choose image viewer application");
    // An application is chosen, never made: no new folder in its picker.
    for (const PickRequest &pick : ui_.picks()) EXPECT_FALSE(pick.canCreateFolders) << pick.prompt.toStdString();
    EXPECT_EQ(gps.count(), 1);
}

TEST_F(FileEditorTest, SummariesOfConverterAndJpegOptions) {
    PresetFileController editor(*params_);
    // The switches are tested in order: KeepRaw 0 hides all the rest, then VerifyOnly hides
    // preview and embed. After that the preview text follows "-p0" to "-p2"; "-p7" is named as
    // unknown, while "-p" without a digit leaves an empty piece between two commas.
    const struct {
        int keepRaw, verifyOnly, embed;
        const char *preview;
        const char *shown;
    } cases[] = {
        {0, 1, 1, "-p2", "Do not run DNG Converter"},
        {1, 1, 1, "-p2", "Run DNG Converter,  verify only"},
        {1, 0, 0, "-p0", "Run DNG Converter, no JPEG preview"},
        {1, 0, 1, "-p1", "Run DNG Converter, medium-size JPEG preview, embed raw"},
        {1, 0, 0, "-p2", "Run DNG Converter, full-size JPEG preview"},
        {1, 0, 0, "-p7", "Run DNG Converter, [unknown preview option]"},
        {1, 0, 1, "-p", "Run DNG Converter, , embed raw"},
    };
    for (const auto &c : cases) {
        file().PropPutInt("KeepRaw", 0, c.keepRaw);
        file().PropPutInt("VerifyOnly", 0, c.verifyOnly);
        file().PropPutInt("Embed", 0, c.embed);
        file().PropPutStr("Preview", 0, c.preview);
        EXPECT_EQ(PresetFileController::DNGDisplay(file()), c.shown) << c.preview;
    }
    EXPECT_EQ(PresetFileController::JPEGDisplay(file()), "");
    file().PropPutInt("ExtractJPG", 0, 1);
    file().PropPutInt("WantJPEGVerify", 0, 1);
    // The parts come in a fixed order, not in the order set: extract was switched on first but
    // stands last, and the merge added below goes in the middle.
    EXPECT_EQ(PresetFileController::JPEGDisplay(file()), "verify, extract");
    file().PropPutInt("XMPtoJPG", 0, 1);
    EXPECT_EQ(PresetFileController::JPEGDisplay(file()), "verify, merge XMPs, extract");
    // The editor is built here but never run, so no filter has been stored, and the summary shows
    // this text in capitals instead of the "Exclude: [none]" that opening stores.
    EXPECT_EQ(PresetFileController::FilterDisplay(file()), "EXCLUDE: [none]");
    EXPECT_FALSE(PresetFileController::GPSDisplay(file()).empty());
}

TEST_F(FileEditorTest, NameFormatsAndAnUnknownPreviewOption) {
    file().PropPutStr("Preview", 0, "-x9");
    PresetFileController editor(*params_);
    runWith(editor, [&] {
        // No row matches "-x9", so the popup shows no selection rather than falling back to its
        // first row.
        EXPECT_EQ(child<QComboBox>(editor, "popupPreview")->currentIndex(), -1);
        QComboBox *names = child<QComboBox>(editor, "popupNameFormatPresets");
        // Row 20 is the "{@filename}" format, so the position depends on the order of the name
        // table; as above, activated() has to be emitted by hand.
        names->setCurrentIndex(20);
        emit names->activated(20);
        EXPECT_EQ(child<QLineEdit>(editor, "textfieldNameExample")->text(), "ABCD0001.NEF");
        QTest::mouseClick(child<QPushButton>(editor, "buttonOK"), Qt::LeftButton);
    });
    EXPECT_EQ(std::string(file().PropGetStr("NameFormat", 0, "")), "{@filename}");
    // OK with nothing selected in the preview popup must leave the stored option as it was, so a
    // value the editor does not know survives being opened and accepted.
    EXPECT_EQ(std::string(file().PropGetStr("Preview", 0, "")), "-x9");
}

}  // namespace
