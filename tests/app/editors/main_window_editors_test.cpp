// The editors as the main window opens them: the Destination panel's edit
// button and the keyword outline with its add button.
#include "app/editors/KeywordView.h"
#include "app/main/FVTop.h"

#include "share/FVP/presets/FVPreset.h"
#include "tests/app/editors/editor_test_env.h"
#include "tests/support/app/screenshot.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

using MainWindowEditorsTest = EditorTest;

// A change made in the Destination editor must reach two presets. The check box starts unset,
// because both presets are switched to an empty state first, so the value 1 found in each
// afterwards can only come from this run.
TEST_F(MainWindowEditorsTest, DestinationEditRunsTheEditorAndCopiesItsKeysToTheMaster) {
    FVTop top;
    FVParams &params = *top.params();
    params.Master()->switchPreset(nullptr);
    params.Destination()->switchPreset(nullptr);
    top.createEditors();
    QString title;
    // The handler is queued before the click, since the click runs the modal editor and comes back
    // once it has closed. The title is captured there and compared afterwards.
    ui_.queueModal([&title](QDialog &editor) {
        title = editor.windowTitle();
        // The point near the left edge hits the check box's indicator; the middle of a stretched
        // box could miss it.
        QTest::mouseClick(editor.findChild<QCheckBox *>("switchWantBurnPrimary"), Qt::LeftButton,
                          {}, QPoint(8, 8));
        QTest::mouseClick(editor.findChild<QPushButton *>("buttonOK"), Qt::LeftButton);
        return editor.result();
    });
    QTest::mouseClick(top.widgets().buttonSetDestination, Qt::LeftButton);
    EXPECT_EQ(title, "Destination Details (Default)");
    EXPECT_EQ(params.Destination()->PropGetInt("BurnPrimary", 0, 0), 1);
    EXPECT_EQ(params.Master()->PropGetInt("BurnPrimary", 0, 0), 1);
    EXPECT_TRUE(ui_.allAnswered());
}

TEST_F(MainWindowEditorsTest, KeywordOutlineSitsInTheWindowAndEditsTheMaster) {
    FVTop top;
    FVParams &params = *top.params();
    params.Master()->switchPreset(nullptr);
    auto *outline = top.window()->findChild<KeywordView *>("keywordView");
    ASSERT_NE(outline, nullptr);
    top.showKeywordPresets();
    top.window()->show();
    QApplication::processEvents();
    // With no stored vocabulary the tree holds two groups, Catalog Sets at 0 and Keywords at 1, so
    // child 1 is the Keywords group.
    const QModelIndex keywords = outline->vocabModel().indexOf(outline->tree().root().childAtIndex(1), 1);
    outline->selectionModel()->setCurrentIndex(keywords, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    QTest::mouseClick(top.widgets().btnAdd, Qt::LeftButton);
    top.storeKeywordChanges();
    saveScreenshot(*top.window(), "main_window_keywords");
    // The three lines are the Catalog Sets group, the Keywords group and the new entry. The plus
    // sign shows that adding opened the group, and 02 puts the entry one level below it.
    EXPECT_EQ(params.Master()->PropCount("Vocabulary"), 3);
    EXPECT_STREQ(params.Master()->PropGetStr("Vocabulary", 1, ""), "01 +Keywords");
    EXPECT_STREQ(params.Master()->PropGetStr("Vocabulary", 2, ""), "02  NewItem");
}

}  // namespace
