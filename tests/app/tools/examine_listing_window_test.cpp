// The examine window on a file whose structure listing passes its bound:
// opened as a user opens it (Tools > Examine..., the file chosen), the
// report holds the listing up to its bound, the one line that says it was
// cut, and then only the window's own closing line.
// The fixture builders first: one of them has a member that Qt's headers
// would read as their "emit" keyword.
#include "tests/support/costly_files.h"
#include "tests/support/jpeg_builder.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>

#include "app/main/FVTop.h"
#include "app/tools/ExamineController.h"
#include "share/util/proper.h"
#include "tests/app/tools/tool_test_env.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/catalog_fixture.h"

namespace {

using fvtest::Bytes;

QAction *menuAction(QMainWindow &window, const QString &text) {
    for (QAction *a : window.findChildren<QAction *>())
        if (a->text() == text) return a;
    return nullptr;
}

ExamineController *openExamineWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *examine = qobject_cast<ExamineController *>(w); examine != nullptr && examine->isVisible())
            return examine;
    return nullptr;
}

class ExamineListingWindowTest : public fvtest::CatalogTest {
protected:
    ExamineListingWindowTest() : env("UTC"), master(PropRead("Preset_Master", nullptr)) {
        env.host.setMasterPropSet(master.get());
    }
    void SetUp() override {
        CatalogTest::SetUp();
        openCatalog();
    }
    ToolWindowEnv env;
    PropSetPtr master;
};

}  // namespace

TEST_F(ExamineListingWindowTest, AListingPastItsBoundEndsWithTheCutLineAndTheWindowKeepsNoMore) {
    // 600 ShotInfo entries over one 512-byte value: some 3.8 MB of listing
    // from a file of 6.5 KB.
    const Bytes file = fvtest::repeatedShotInfoCrw(600, 512);
    const std::string path = env.temp.file("IMG_0001.CRW");
    ASSERT_TRUE(fvtest::writeBytes(path, file));
    const qsizetype bound = 4 * static_cast<qsizetype>(file.size()) + (1 << 20);

    FVTop top;
    env.ui.queueFiles({QString::fromStdString(path)});
    QAction *command = menuAction(*top.window(), "Examine...");
    ASSERT_NE(command, nullptr);
    command->trigger();
    settle();
    ExamineController *window = openExamineWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(env.ui.allAnswered());

    const QString report = window->reportText();
    const QString start = QStringLiteral("\nINTERNAL IMAGE FILE STRUCTURE\n\n");
    const QString cut = QStringLiteral(
                            "\n[Listing cut here: its text reached the limit of %1 bytes for this file of %2 bytes; "
                            "the rest is not listed.]\n")
                            .arg(bound)
                            .arg(file.size());
    ASSERT_EQ(report.count(start), 1);
    ASSERT_EQ(report.count(cut), 1) << report.right(400).toStdString();
    const qsizetype listingAt = report.indexOf(start) + start.size();
    const qsizetype cutEnd = report.indexOf(cut) + cut.size();
    // The listing, its path line first, stays within its bound (all of it
    // is ASCII, one character a byte).
    EXPECT_TRUE(report.mid(listingAt).startsWith(QString::fromStdString(path) + "\n"));
    EXPECT_LE(cutEnd - listingAt, bound);
    EXPECT_GT(cutEnd - listingAt, bound / 2);
    // After the cut line, only the window's own words: this file has no
    // thumbnail, and the closing note.
    EXPECT_EQ(report.mid(cutEnd).toStdString(),
              "\n[Can't access JPEG-compressed thumbnail.]\n\n[This examination did not verify actual image data.]\n");

    // Its many short lines are kept a few paragraphs, not one each.
    const qsizetype lines = report.count(u'\n');
    EXPECT_GT(lines, 60000);
    EXPECT_LT(window->findChild<QPlainTextEdit *>("textView")->document()->blockCount(), lines / 8);
    EXPECT_TRUE(report.startsWith("VALUES OF EXIF MACROS\n\n\texif.Actuations: \n")) << report.left(200).toStdString();

    // The report as the user reads its end: the scroll bar taken to the
    // bottom, the last lines in view.
    auto *text = window->findChild<QPlainTextEdit *>("textView");
    ASSERT_NE(text, nullptr);
    QTest::keyClick(text->verticalScrollBar(), Qt::Key_End);
    settle();
    EXPECT_EQ(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum());
    saveScreenshot(*window, "examine_listing_cut");
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
