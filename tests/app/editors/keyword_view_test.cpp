// The keyword outline driven as the user drives it in the main window: the
// outline with its add and remove buttons, bound to the Master preset.
#include "app/editors/KeywordView.h"

#include "share/FVP/presets/FVParams.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/preset_env.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class KeywordViewTest : public ::testing::Test {
protected:
    KeywordViewTest() : params_(std::make_unique<FVParams>()) {
        auto *layout = new QVBoxLayout(&window_);
        view_ = new KeywordView(&window_);
        layout->addWidget(view_);
        auto *buttons = new QHBoxLayout;
        addButton_ = new QPushButton("+", &window_);
        removeButton_ = new QPushButton("-", &window_);
        buttons->addWidget(addButton_);
        buttons->addWidget(removeButton_);
        buttons->addStretch();
        layout->addLayout(buttons);
        QObject::connect(addButton_, &QPushButton::clicked, view_, &KeywordView::doButtonAdd);
        QObject::connect(removeButton_, &QPushButton::clicked, view_, &KeywordView::doButtonDelete);
        window_.resize(320, 360);
    }

    FVPreset &master() { return *params_->Master(); }

    // Gives the Master these lines, as read from a file and not changed since.
    void setMasterVocabulary(const Lines &lines) {
        master().PropDelete("Vocabulary");
        for (const std::string &line : lines) master().PropPutStr("Vocabulary", -1, line.c_str());
        master().propSet()->dirty = false;
    }
    Lines masterVocabulary() {
        Lines lines;
        for (int i = 0; i < master().PropCount("Vocabulary"); ++i) lines.emplace_back(master().PropGetStr("Vocabulary", i, ""));
        return lines;
    }

    void show() {
        view_->showPresets(&master());
        window_.show();
        QApplication::processEvents();
    }

    // The index of the entry with this name, in the name column.
    QModelIndex find(const std::string &name) {
        const QModelIndexList found = view_->model()->match(view_->model()->index(0, VocabModel::kNameColumn),
                                                            Qt::DisplayRole, QString::fromStdString(name), 1,
                                                            Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.front();
    }
    void select(const std::string &name) {
        const QModelIndex index = find(name);
        EXPECT_TRUE(index.isValid()) << name;
        view_->scrollTo(index);
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, view_->visualRect(index).center());
    }
    QLineEdit *openEditor() { return view_->viewport()->findChild<QLineEdit *>(); }

    PresetEnvironment env_;
    std::unique_ptr<FVParams> params_;
    QWidget window_;
    KeywordView *view_;
    QPushButton *addButton_;
    QPushButton *removeButton_;
};

const Lines kVocabulary = {"01  Catalog Sets", "02  Trips", "03  Rome", "03  Oslo", "01 +Keywords",
                           "02* Night",        "02  Dusk"};

TEST_F(KeywordViewTest, ShowingTheTreeWritesNothingAndTopRowsAreFixed) {
    setMasterVocabulary(kVocabulary);
    QSignalSpy marks(view_, &KeywordView::keywordModified);
    show();
    saveScreenshot(window_, "keyword_view");

    EXPECT_EQ(masterVocabulary(), kVocabulary);
    EXPECT_FALSE(master().propSet()->dirty);
    EXPECT_EQ(marks.count(), 1);  // the load reports once; the main window clears the marks after it
    EXPECT_TRUE(view_->isExpanded(find("Keywords").siblingAtColumn(0)));
    EXPECT_FALSE(view_->isExpanded(find("Catalog Sets").siblingAtColumn(0)));
    // Sorted at load: Dusk before Night.
    EXPECT_EQ(find("Dusk").row(), 0);

    const QModelIndex group = find("Keywords");
    EXPECT_FALSE(group.siblingAtColumn(VocabModel::kCheckColumn).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(group.flags() & Qt::ItemIsEditable);
    EXPECT_EQ(find("Night").siblingAtColumn(VocabModel::kCheckColumn).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    select("Keywords");
    removeButton_->click();
    EXPECT_TRUE(find("Keywords").isValid());
    EXPECT_EQ(masterVocabulary(), kVocabulary);
}

TEST_F(KeywordViewTest, CheckClickStoresTheMarkedLineAndReportsIt) {
    setMasterVocabulary(kVocabulary);
    show();
    QSignalSpy marks(view_, &KeywordView::keywordModified);

    const QModelIndex box = find("Dusk").siblingAtColumn(VocabModel::kCheckColumn);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, view_->visualRect(box).center());
    saveScreenshot(window_, "keyword_view_checked");

    EXPECT_EQ(masterVocabulary(), (Lines{"01  Catalog Sets", "02  Trips", "03  Oslo", "03  Rome", "01 +Keywords",
                                         "02* Dusk", "02* Night"}));
    EXPECT_EQ(marks.count(), 1);
}

TEST_F(KeywordViewTest, ExpandedEntriesStayExpandedThroughAddAndDelete) {
    setMasterVocabulary(kVocabulary);
    show();

    // The user opens Catalog Sets and Trips with the keyboard.
    select("Catalog Sets");
    QTest::keyClick(view_, Qt::Key_Right);
    select("Trips");
    QTest::keyClick(view_, Qt::Key_Right);
    EXPECT_EQ(masterVocabulary()[0], "01 +Catalog Sets");
    EXPECT_EQ(masterVocabulary()[1], "02 +Trips");

    // Add beside a keyword: the new keyword opens for its name.
    select("Night");
    addButton_->click();
    QLineEdit *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "Dawn");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the outline commits a finished edit from its event loop
    EXPECT_EQ(masterVocabulary(), (Lines{"01 +Catalog Sets", "02 +Trips", "03  Oslo", "03  Rome", "01 +Keywords",
                                         "02  Dusk", "02* Night", "02  Dawn"}));
    EXPECT_TRUE(view_->isExpanded(find("Trips").siblingAtColumn(0)));

    // Delete both cities: Trips becomes a leaf, the rows below move up.
    select("Oslo");
    removeButton_->click();
    EXPECT_EQ(view_->currentIndex().data().toString(), "Rome");
    removeButton_->click();
    EXPECT_EQ(view_->currentIndex().data().toString(), "Keywords");
    EXPECT_FALSE(view_->model()->hasChildren(find("Trips").siblingAtColumn(0)));
    EXPECT_TRUE(view_->isExpanded(find("Catalog Sets").siblingAtColumn(0)));
    EXPECT_TRUE(view_->isExpanded(find("Keywords").siblingAtColumn(0)));
    saveScreenshot(window_, "keyword_view_after_edits");

    // The last row deleted selects the row now last.
    select("Dawn");
    removeButton_->click();
    EXPECT_EQ(view_->currentIndex().data().toString(), "Night");
    EXPECT_EQ(masterVocabulary(), (Lines{"01 +Catalog Sets", "02 +Trips", "01 +Keywords", "02  Dusk", "02* Night"}));
}

TEST_F(KeywordViewTest, StoreChangesCommitsAnOpenEditOnce) {
    setMasterVocabulary(kVocabulary);
    show();
    QSignalSpy marks(view_, &KeywordView::keywordModified);

    view_->edit(find("Dusk"));
    QPointer<QLineEdit> editor = openEditor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Evening");
    EXPECT_EQ(masterVocabulary(), kVocabulary);

    view_->storeChanges();
    EXPECT_EQ(masterVocabulary()[5], "02  Evening");
    EXPECT_EQ(marks.count(), 1);
    QApplication::processEvents();
    view_->storeChanges();
    addButton_->setFocus();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(marks.count(), 1);
    EXPECT_TRUE(editor.isNull());
}

TEST_F(KeywordViewTest, CancelledKeywordsSaveAsKeepsTheMarksShown) {
    setMasterVocabulary(kVocabulary);
    show();
    env_.host.answerConfirm(false);  // no check marks, then the name panel is cancelled
    view_->storeChanges();
    EXPECT_TRUE(params_->Keywords()->doDropDown(FVPreset::kSaveAs, nullptr));

    view_->showPresets(&master());  // the main window refreshes its keyword controls
    EXPECT_EQ(find("Night").siblingAtColumn(VocabModel::kCheckColumn).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

// A stored line the outline cannot place (here a level jump) ends what it
// shows: that line and every one after it stay stored and are written back
// after the tree's own lines, and the user is told once, by an alert that
// names the line.
TEST_F(KeywordViewTest, KeptLinesAreToldOnceAndWrittenBackUnchanged) {
    const Lines stored = {"01 +Catalog Sets", "02* Trips", "04* Deep", "01 +Keywords", "02* Night"};
    setMasterVocabulary(stored);
    show();
    saveScreenshot(window_, "keyword_view_kept_lines");

    ASSERT_EQ(env_.host.alerts().size(), 1u);
    const std::string alert = env_.host.alerts().front();
    EXPECT_NE(alert.find("Vocabulary line 3 (\"04* Deep\")"), std::string::npos) << alert;
    EXPECT_NE(alert.find("2 lines after it"), std::string::npos) << alert;
    EXPECT_TRUE(find("Trips").isValid());
    EXPECT_FALSE(find("Night").isValid());
    EXPECT_EQ(masterVocabulary(), stored);

    // The user unchecks Trips: the tree's lines, then the kept ones.
    const QModelIndex box = find("Trips").siblingAtColumn(VocabModel::kCheckColumn);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, view_->visualRect(box).center());
    EXPECT_EQ(masterVocabulary(), (Lines{"01 +Catalog Sets", "02  Trips", "04* Deep", "01 +Keywords", "02* Night"}));

    // The main window refreshes its keyword controls: the same lines are not
    // announced again.
    view_->showPresets(&master());
    EXPECT_EQ(env_.host.alerts().size(), 1u);
}

}  // namespace
