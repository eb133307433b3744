// The small dialogs: the name dialog, the digits-only starting number, the
// backup-folder dialog and the copy-progress window.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/main/ChooseBackup.h"
#include "app/main/EntryRules.h"
#include "app/main/FVTop.h"
#include "app/main/GetFolderNameController.h"
#include "app/main/QtShellHost.h"
#include "app/ui/CopyController.h"
#include "app/ui/UiServices.h"
#include "share/FVP/presets/FVParams.h"
#include "share/shell/shell.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"

namespace {

// Works the dialogs with simulated keys, clicks and pastes, and checks the text they keep and the
// code they end with. Typing and pasting are tried separately, because a refused key loses one
// character while a refused paste loses the whole text. Modal dialogs are answered by handlers
// that a test queues in ScriptedUi, so the answer must be queued before the call that opens the
// dialog. The entry rules are also called directly, without a field around them.
void paste(QLineEdit *field, const QString &text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

}  // namespace

// What the field keeps and whether OK is on are two separate rules. "Save", ".x" and ".." can be
// typed in full but leave OK off, whereas "ab:" loses its colon and the remaining "ab" turns OK
// on.
TEST(NameDialogTest, EntryRefusesSeparatorsAndLengthAndOkFollowsTheKeptName) {
    struct Case {
        const char *name;
        QString typed;   // typed key by key
        QString pasted;  // then pasted at once
        QString kept;
        bool ok;
    };
    // The longest name the field takes. A 32nd typed character is dropped and the 31 stay, while a
    // paste of 32 at once leaves the field empty.
    const QString thirtyOne(31, QLatin1Char('a'));
    const Case cases[] = {
        {"slash first", "/", "", "", false},
        {"colon after two letters", "ab:", "", "ab", true},
        {"backslash", "ab\\c", "", "abc", true},
        {"31 characters, then a 32nd", thirtyOne + "b", "", thirtyOne, true},
        {"a command", "Save", "", "Save", false},
        {"a command with dots", "Save As...", "", "Save As...", false},
        {"a hidden name", ".x", "", ".x", false},
        {"dot dot", "..", "", "..", false},
        {"pasted with a slash", "ab", "c/d", "ab", true},
        {"pasted with a backslash", "", "c\\d", "", false},
        {"pasted too long", "", QString(32, QLatin1Char('p')), "", false},
        {"pasted fine", "", QStringLiteral("Caf\u00e9"), QStringLiteral("Caf\u00e9"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GetFolderNameController dialog;
        dialog.setTag(QStringLiteral("preset name"));
        dialog.show();
        EXPECT_FALSE(dialog.buttonOK()->isEnabled());  // opens with OK off
        QTest::keyClicks(dialog.textfieldFolderName(), c.typed);
        if (!c.pasted.isEmpty()) paste(dialog.textfieldFolderName(), c.pasted);
        EXPECT_EQ(dialog.textfieldFolderName()->text(), c.kept);
        EXPECT_EQ(dialog.buttonOK()->isEnabled(), c.ok);
        if (c.typed == "ab:") saveScreenshot(dialog, "name_dialog");
    }
}

// Three calls in a row with one buffer: a name confirmed with OK, an empty name accepted, and
// Escape. Only the first may return 1.
TEST(NameDialogTest, PresetNameComesBackOnOkAndAnEmptyNameCountsAsCancel) {
    AppHome home;
    ScriptedUi ui;
    auto top = home.make();
    QString prompt;
    // Runs while getPresetName() waits for its dialog, and the value returned here becomes the
    // dialog's result. The cast holds because the next modal dialog is that name dialog.
    ui.queueModal([&prompt](QDialog &dialog) {
        auto &names = static_cast<GetFolderNameController &>(dialog);
        prompt = names.textfieldMsg()->text();
        QTest::keyClicks(names.textfieldFolderName(), "Studio");
        QTest::mouseClick(names.buttonOK(), Qt::LeftButton);
        return dialog.result();
    });
    char buffer[201] = "x";
    EXPECT_EQ(getPresetName(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Studio");
    EXPECT_EQ(prompt, "Enter new preset name (/ and : not allowed):");

    // The dialog is reused, emptied; accepted while empty it still gives no name.
    ui.queueModal([](QDialog &dialog) {
        auto &names = static_cast<GetFolderNameController &>(dialog);
        EXPECT_TRUE(names.textfieldFolderName()->text().isEmpty());
        // Accepts the dialog directly, because the OK button is off while the field is empty and a
        // click would do nothing.
        dialog.accept();
        return dialog.result();
    });
    EXPECT_EQ(getPresetName(buffer, sizeof buffer), 0);
    // The buffer still held "Studio" from the first call, so this shows that a call without a name
    // empties it.
    EXPECT_STREQ(buffer, "");

    ui.queueModal([](QDialog &dialog) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    });
    // Escape gives the same 0 as an accepted empty name; the caller cannot tell them apart.
    EXPECT_EQ(getPresetName(buffer, sizeof buffer), 0);
}

TEST(NumberOnlyTest, StartingNumberTakesAtMostSixDigitsTypedOrPasted) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    auto top = home.start();
    QLineEdit *field = top->widgets().startingNumber;
    struct Case {
        const char *name;
        QString typed;
        QString pasted;
        QString kept;
    };
    // The order matters at the end: the last case leaves "5" in the field, and that is the number
    // expected after Return.
    const Case cases[] = {
        {"digits", "123", "", "123"},
        {"a letter", "12a3", "", "123"},
        {"a seventh digit", "1234567", "", "123456"},
        {"pasted letters", "12", "3x", "12"},
        {"pasted seventh digit", "1234", "567", "1234"},
        {"pasted digits", "", "4711", "4711"},
        {"minus sign", "-5", "", "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One field serves all the cases, so what the previous case left has to go first.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_TRUE(field->text().isEmpty());  // an empty field is accepted
        QTest::keyClicks(field, c.typed);
        // A paste is judged together with the text already there: "1234" and "567" would make
        // seven digits, so none of them is taken. "3x" is refused whole as well, although its 3
        // alone would fit.
        if (!c.pasted.isEmpty()) paste(field, c.pasted);
        EXPECT_EQ(field->text(), c.kept);
    }
    // The field's number is what the next ingestion starts from.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_STREQ(top->params()->getStartingNumber(), "5");
}

TEST(EntryRulesTest, NumberOnlyAndNameRulesCountCharactersNotBytes) {
    EXPECT_TRUE(numberOnlyAccepts(""));
    EXPECT_TRUE(numberOnlyAccepts("000000"));
    EXPECT_FALSE(numberOnlyAccepts("0000000"));
    EXPECT_FALSE(numberOnlyAccepts("１"));  // a full-width digit is no digit here
    // Each of the 31 accented letters takes two bytes in UTF-8, 62 in all. The name is still
    // accepted, so the limit counts characters; one more letter makes 32 and is refused.
    std::string accented;
    for (int i = 0; i < 31; ++i) accented += "\xc3\xa9";
    EXPECT_TRUE(folderNameAccepts(accented));
    EXPECT_FALSE(folderNameAccepts(accented + "e"));
}

// The code is 0 for stop, 1 for the previous folder and 2 for a new one. A cancelled picker still
// ends with 2 but leaves newFolder() without a value, so a caller has to look at both.
TEST(ChooseBackupTest, EndsWithItsCodeAndTheChosenFolder) {
    struct Case {
        const char *name;
        bool previous;
        const char *press;  // "stop", "previous", "choose", "choose-cancel", "escape", "close"
        int code;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"stop", true, "stop", 0, std::nullopt},
        {"previous", true, "previous", 1, std::nullopt},
        {"new folder", true, "choose", 2, std::string("/media/backup")},
        {"new folder, picker cancelled", false, "choose-cancel", 2, std::nullopt},
        {"escape", true, "escape", 0, std::nullopt},
        {"title-bar close", false, "close", 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUi ui;
        const std::string press = c.press;
        if (press == "choose") ui.queueFolders({QStringLiteral("/media/backup")});
        // An empty list plays a cancelled picker. The picker is still opened, so it counts as one
        // pick below.
        if (press == "choose-cancel") ui.queueFolders({});
        ChooseBackup dialog;
        dialog.setBadFolder("/Volumes/Gone/Backup",
                            c.previous ? std::optional<std::string>("/srv/backup") : std::nullopt);
        // Runs inside runModal() below, so it is queued first; the dialog and the case it refers
        // to are still alive then.
        ui.queueModal([&](QDialog &) {
            EXPECT_EQ(dialog.badFolderText()->text(), "Can't access backup folder /Volumes/Gone/Backup");
            // A widget is visible only while its window is shown, so this has to be asked from
            // inside the modal run.
            EXPECT_EQ(dialog.usePrevButton()->isVisible(), c.previous);
            EXPECT_EQ(dialog.prevFolderText()->text(),
                      c.previous ? QStringLiteral("Use previous folder /srv/backup?") : QString());
            if (press == "stop") QTest::mouseClick(dialog.stopButton(), Qt::LeftButton);
            if (press == "previous") {
                saveScreenshot(dialog, "choose_backup");
                QTest::mouseClick(dialog.usePrevButton(), Qt::LeftButton);
            }
            // Compares the beginning only, so "choose" and "choose-cancel" both press the button.
            if (press.rfind("choose", 0) == 0) QTest::mouseClick(dialog.chooseButton(), Qt::LeftButton);
            if (press == "escape") QTest::keyClick(&dialog, Qt::Key_Escape);
            if (press == "close") dialog.close();
            return dialog.result();
        });
        EXPECT_EQ(UiServices::instance().runModal(dialog), c.code);
        EXPECT_EQ(dialog.newFolder(), c.folder);
        if (press.rfind("choose", 0) == 0) {
            ASSERT_EQ(ui.picks().size(), 1u);
            EXPECT_EQ(ui.picks()[0].prompt, "Choose backup root folder");
        }
        // Fails when a queued answer is left over, that is, when an expected dialog never opened.
        EXPECT_TRUE(ui.allAnswered());
    }
}

// The flag belongs to the class and not to one window. It outlives the window whose Cancel was
// pressed, and making the next window clears it, so a caller must ask before then.
TEST(CopyControllerTest, CancelSetsTheSharedFlagUntilTheNextWindow) {
    {
        CopyController first;
        first.show();
        first.status()->setText(QStringLiteral("Loading thumbnails"));
        first.progressIndicator()->setRange(0, 10);
        first.progressIndicator()->setValue(4);
        EXPECT_FALSE(CopyController::wantCancel());
        saveScreenshot(first, "copy_progress");
        QTest::mouseClick(first.cancelButton(), Qt::LeftButton);
        EXPECT_TRUE(CopyController::wantCancel());
    }
    EXPECT_TRUE(CopyController::wantCancel());
    CopyController second;
    EXPECT_FALSE(CopyController::wantCancel());
}
