// The Destination editor's own rules: default folders under Pictures, the
// backup rules, the number-range choices and the partition size.
#include "app/editors/PresetDestinationController.h"

#include "share/FVP/presets/FVPreset.h"
#include "tests/app/editors/editor_test_env.h"
#include "tests/support/app/screenshot.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

namespace {

using Strings = std::vector<std::string>;

// The tests set values in the preset, build the editor on it, and click through its widgets while
// it runs, then compare the preset, the widgets and the alerts. The preset is the state shared by
// test and editor, so most checks read the stored value as well as what is shown.
class DestinationEditorTest : public EditorTest {
protected:
    // Looked up through params_ at every call and not kept, so it stays right after resetParams().
    FVPreset &destination() { return *params_->Destination(); }
    QStringList alertTexts() const {
        QStringList texts;
        for (const AlertRequest &alert : ui_.alerts()) texts << alert.message;
        return texts;
    }
};

TEST_F(DestinationEditorTest, EmptyFoldersStandForFoldersUnderPictures) {
    // Built first because building an editor is what looks for the Pictures folder. The functions
    // called below take only the preset.
    PresetDestinationController editor(*params_);
    struct Case {
        const char *primary;
        const char *backup;
        int wantBackup;
        const char *backupPost;
        int wantBackupPost;
        std::string primaryShown, backupShown, backupPostShown;
    };
    const std::string pics = pictures();
    // An empty folder reads as its default under Pictures, and a backup that is switched off still
    // shows its folder, marked as not used. In the second row /b is kept and marked, while /bp is
    // in use.
    const Case cases[] = {
        {"", "", 1, "", 0, pics, pics + "/FerrovaleBackupPre", pics + "/FerrovaleBackupPost (not used)"},
        {"/p", "/b", 0, "/bp", 1, "/p", "/b (not used)", "/bp"},
    };
    for (const Case &c : cases) {
        destination().PropPutStr("PrimaryFolder", 0, c.primary);
        destination().PropPutStr("BackupFolder", 0, c.backup);
        destination().PropPutInt("WantBackup", 0, c.wantBackup);
        destination().PropPutStr("BackupFolderPost", 0, c.backupPost);
        destination().PropPutInt("WantBackupPost", 0, c.wantBackupPost);
        EXPECT_EQ(PresetDestinationController::primaryFolder(destination()), c.primaryShown);
        EXPECT_EQ(PresetDestinationController::backupFolderDisplay(destination()), c.backupShown);
        EXPECT_EQ(PresetDestinationController::backupFolderPostDisplay(destination()), c.backupPostShown);
    }
    // Only source 2 reads as auto numbers and names its digits; 1 and the out-of-range 7 both read
    // as filename numbers. The size appears only with partitioning on, so row 1 does not mention
    // its 300.
    const struct {
        int source, digits, partition;
        const char *size;
        const char *shown;
    } ranges[] = {
        {1, 5, 0, "300", "filename numbers"},
        {2, 5, 0, "300", "auto numbers, 5 digits"},
        {2, 6, 1, "120", "auto numbers, 6 digits, partitioned by 120"},
        {7, 4, 1, "300", "filename numbers, partitioned by 300"},
    };
    for (const auto &r : ranges) {
        destination().PropPutInt("NumberRangeSource", 0, r.source);
        destination().PropPutInt("NumberRangeDigits", 0, r.digits);
        destination().PropPutInt("WantPartition", 0, r.partition);
        destination().PropPutStr("PartitionSize", 0, r.size);
        EXPECT_EQ(PresetDestinationController::numberRangeDisplay(destination()), r.shown);
    }
}

TEST_F(DestinationEditorTest, NoPicturesFolderAlertsOnceAndDefaultsReadNoneChosen) {
    // A Pictures path longer than the preset fields can hold counts as none.
    env_.temp.write("config/user-dirs.dirs",
                    "XDG_PICTURES_DIR=\"" + env_.temp.file(std::string(1000, 'p')) + "\"\n");
    ui_.queueAlert(1);
    // The alert comes from building the editor, before any folder is asked for, so its answer must
    // already be queued.
    PresetDestinationController editor(*params_);
    ASSERT_EQ(ui_.alerts().size(), 1u);
    EXPECT_EQ(ui_.alerts()[0].message, "PresetDestinationController - can't find Pictures folder");
    EXPECT_EQ(PresetDestinationController::primaryFolder(destination()), "[none chosen]");
    EXPECT_EQ(PresetDestinationController::backupFolder(destination()), "[none chosen]/FerrovaleBackupPre");

    env_.temp.write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"/" + std::string(1000, 'p') + "\"\n");
    ui_.queueAlert(1);
    // A second editor looks for the folder again and alerts again, so it needs an answer of its
    // own.
    PresetDestinationController overlong(*params_);
    EXPECT_EQ(PresetDestinationController::backupFolderPost(destination()), "[none chosen]/FerrovaleBackupPost");
    EXPECT_TRUE(ui_.allAnswered());
}

TEST_F(DestinationEditorTest, BackupRulesRefuseOrSwitchOffWithTheirAlerts) {
    struct Case {
        const char *what;
        int keepRaw, wantBackup, wantBackupPost;
        const char *click;
        int wantBackupAfter, wantBackupPostAfter;
        const char *alert;  // null: none
    };
    // Switching the first backup off while converting is refused, so 1 stays 1. With the second
    // backup on it is allowed but takes that one along, so 1, 1 becomes 0, 0. Both cases alert.
    const Case cases[] = {
        {"pre off while converting", 1, 1, 0, "switchWantBackup", 1, 0,
         "DNG Conversion/Verification can run only if a backup is created."},
        {"pre off with post on", 0, 1, 1, "switchWantBackup", 0, 0,
         "Post-conversion backup allowed only if pre-conversion backup created."},
        {"post on without pre", 0, 0, 0, "switchWantBackupPost", 0, 0,
         "Post-conversion backup allowed only if pre-conversion backup created."},
        {"post on with pre", 0, 1, 0, "switchWantBackupPost", 1, 1, nullptr},
        {"pre off alone", 0, 1, 0, "switchWantBackup", 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resetParams();
        // A new script for each case starts the alert count at zero, so the check for none or
        // exactly one holds.
        FocusTakingUi ui;
        params_->File()->PropPutInt("KeepRaw", 0, c.keepRaw);
        destination().PropPutInt("WantBackup", 0, c.wantBackup);
        destination().PropPutInt("WantBackupPost", 0, c.wantBackupPost);
        // Built after the values are set, so that its check boxes start from this case's preset.
        PresetDestinationController editor(*params_);
        if (c.alert != nullptr) ui.queueAlert(1);
        bool preShown = false, postShown = false;
        // The click happens while the dialog runs, and the boxes are read before OK, so they show
        // the editor's direct reaction to the click.
        ui.queueModal([&](QDialog &dialog) {
            QTest::mouseClick(child<QCheckBox>(editor, c.click), Qt::LeftButton);
            preShown = child<QCheckBox>(editor, "switchWantBackup")->isChecked();
            postShown = child<QCheckBox>(editor, "switchWantBackupPost")->isChecked();
            QTest::mouseClick(child<QPushButton>(editor, "buttonOK"), Qt::LeftButton);
            return dialog.result();
        });
        editor.run();
        EXPECT_EQ(destination().PropGetInt("WantBackup", 0, 1), c.wantBackupAfter);
        EXPECT_EQ(destination().PropGetInt("WantBackupPost", 0, 0), c.wantBackupPostAfter);
        // The box must agree with the stored value. After a refusal it has to go back to its old
        // state, not stay as clicked.
        EXPECT_EQ(preShown, c.wantBackupAfter != 0);
        EXPECT_EQ(postShown, c.wantBackupPostAfter != 0);
        ASSERT_EQ(ui.alerts().size(), c.alert != nullptr ? 1u : 0u);
        if (c.alert != nullptr) {
            EXPECT_EQ(ui.alerts()[0].message, c.alert);
        }
    }

    // The start of an ingestion asks without changing anything.
    FocusTakingUi ui;
    destination().PropPutInt("WantBackup", 0, 0);
    destination().PropPutInt("WantBackupPost", 0, 1);
    PresetDestinationController editor(*params_);
    ui.queueAlert(1);
    // With false the check only reports: it alerts and returns false, and the forbidden pair of no
    // first backup with a second one stays stored.
    EXPECT_FALSE(editor.backupCheckAndChange(false));
    EXPECT_EQ(destination().PropGetInt("WantBackupPost", 0, 0), 1);
    EXPECT_EQ(ui.alerts().size(), 1u);
}

TEST_F(DestinationEditorTest, NumberRangeChoicesAndPartitionSize) {
    PresetDestinationController editor(*params_);
    destination().PropPutStr("PartitionSize", 0, "250");
    runWith(editor, [&] {
        QRadioButton *autoNumbers = child<QRadioButton>(editor, "radioNumberRangeSource2");
        QRadioButton *six = child<QRadioButton>(editor, "radioNumberRangeDigits6");
        // The digits can be chosen only with auto numbers, so the button follows the source:
        // enabled after source 2 is clicked and disabled again after source 1.
        EXPECT_FALSE(six->isEnabled());

        QTest::mouseClick(autoNumbers, Qt::LeftButton);
        EXPECT_TRUE(six->isEnabled());
        QTest::mouseClick(six, Qt::LeftButton);
        // Stored at the click, before OK. The default of 4 differs from the expected 6, so a value
        // that was never written would be noticed.
        EXPECT_EQ(destination().PropGetInt("NumberRangeDigits", 0, 4), 6);
        QTest::mouseClick(child<QRadioButton>(editor, "radioNumberRangeSource1"), Qt::LeftButton);
        EXPECT_EQ(destination().PropGetInt("NumberRangeSource", 0, 1), 1);
        EXPECT_FALSE(six->isEnabled());
        EXPECT_TRUE(six->isChecked());  // the digits stay stored

        QCheckBox *partition = child<QCheckBox>(editor, "switchWantPartition");
        QLineEdit *size = child<QLineEdit>(editor, "textfieldPartitionSize");
        EXPECT_FALSE(size->isEnabled());
        QTest::mouseClick(partition, Qt::LeftButton);
        EXPECT_TRUE(size->isEnabled());
        size->selectAll();
        // Letters and the dash are dropped, which leaves 12345678, and the field stops at six
        // digits: 123456.
        QTest::keyClicks(size, "12a34-5678");
        EXPECT_EQ(size->text(), "123456");
        QTest::keyClick(size, Qt::Key_Return);
        EXPECT_EQ(std::string(destination().PropGetStr("PartitionSize", 0, "")), "123456");
        // An emptied field is not taken over. After Return and OK the stored size is still 123456,
        // as checked below.
        size->selectAll();
        QTest::keyClick(size, Qt::Key_Delete);
        QTest::keyClick(size, Qt::Key_Return);
        saveScreenshot(editor, "destination_editor_numbers");
        QTest::mouseClick(child<QPushButton>(editor, "buttonOK"), Qt::LeftButton);
    });
    EXPECT_EQ(std::string(destination().PropGetStr("PartitionSize", 0, "")), "123456");
    EXPECT_EQ(destination().PropGetInt("WantPartition", 0, 0), 1);
}

TEST_F(DestinationEditorTest, OpeningWritesNothingAndOutOfRangeValuesSelectNothing) {
    destination().PropPutInt("NumberRangeSource", 0, 7);
    destination().PropPutInt("NumberRangeDigits", 0, 9);
    destination().PropPutStr("FolderFormat", 0, "");
    // The puts above mark the set as changed, so the mark is cleared and the keys are counted
    // before the editor is built. Any write made by opening it then shows up.
    destination().propSet()->dirty = false;
    const size_t keys = destination().propSet()->props.size();
    PresetDestinationController editor(*params_);
    runWith(editor, [&] {
        EXPECT_FALSE(destination().propSet()->dirty);
        EXPECT_EQ(destination().propSet()->props.size(), keys);
        // Neither source 7 nor 9 digits has a button, and the editor must not select the nearest
        // one in its place.
        for (const char *radio : {"radioNumberRangeSource1", "radioNumberRangeSource2", "radioNumberRangeDigits4",
                                  "radioNumberRangeDigits5", "radioNumberRangeDigits6"}) {
            EXPECT_FALSE(child<QRadioButton>(editor, radio)->isChecked()) << radio;
        }
        EXPECT_EQ(child<QComboBox>(editor, "popupFolderFormatPresets")->currentText(), "Custom");
        EXPECT_EQ(child<QLineEdit>(editor, "textfieldFolderExample")->text(), "[Can't process macros.]");
        QTest::mouseClick(child<QPushButton>(editor, "buttonOK"), Qt::LeftButton);
    });
    // OK takes the fields: the stored values stay, the partition size shown is stored.
    EXPECT_EQ(destination().propSet()->props.size(), keys + 1);
    EXPECT_EQ(destination().PropGetInt("NumberRangeSource", 0, 0), 7);
    // The default "x" tells a stored empty format from a missing key, which would give "x".
    EXPECT_EQ(std::string(destination().PropGetStr("FolderFormat", 0, "x")), "");
}

TEST_F(DestinationEditorTest, FormatChoiceStoresTheRowsMacroAndFoldersComeFromTheChooser) {
    PresetDestinationController editor(*params_);
    ui_.queueFolders({"/chosen/primary"});
    // An empty list stands for a chooser closed without a choice. The picks are used up in order,
    // so this one goes to the backup button.
    ui_.queueFolders({});
    runWith(editor, [&] {
        QComboBox *popup = child<QComboBox>(editor, "popupFolderFormatPresets");
        popup->setCurrentIndex(4);
        // Qt sends activated only when a user picks a row, not for setCurrentIndex, so the test
        // sends it itself to make the editor store the choice.
        emit popup->activated(4);
        // The example stands for a folder name, so no file extension may appear in it.
        EXPECT_EQ(child<QLineEdit>(editor, "textfieldFolderExample")->text().toStdString().find('.'),
                  std::string::npos);
        QTest::mouseClick(child<QPushButton>(editor, "buttonSelectPrimary"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(editor, "buttonSelectBackup"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(editor, "buttonOK"), Qt::LeftButton);
    });
    EXPECT_EQ(std::string(destination().PropGetStr("FolderFormat", 0, "")), "{@numberrange}");
    EXPECT_EQ(std::string(destination().PropGetStr("PrimaryFolder", 0, "")), "/chosen/primary");
    // The cancelled chooser must not write the key at all, not even as an empty text; the default
    // shows that it is still absent.
    EXPECT_EQ(std::string(destination().PropGetStr("BackupFolder", 0, "<absent>")), "<absent>");
    // Asserted before the entries are read by index, and it shows that the cancelled chooser was
    // opened too.
    ASSERT_EQ(ui_.picks().size(), 2u);
    EXPECT_EQ(ui_.picks()[0].prompt, "Choose primary root folder");
    EXPECT_EQ(ui_.picks()[1].prompt, "Choose backup root folder");
    EXPECT_TRUE(ui_.picks()[0].canCreateFolders);  // a root folder may be made on the spot
}

}  // namespace
