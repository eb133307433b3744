// The production dialogs answer as the windows expect: the button's place
// for a press, 0 for Escape or the title-bar close.
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

#include <gtest/gtest.h>

#include "app/ui/UiServices.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/temp_folder.h"

namespace {

// Acts on the alert once it is on screen.
void whenAlertShows(std::function<void(QMessageBox &)> act) {
    // The zero timer fires only when an event loop runs, here the alert's own modal loop. So this
    // must be called before ui.alert(), which blocks. The action is captured by copy because this
    // function has returned by the time it runs.
    QTimer::singleShot(0, [act] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(*box);
    });
}

// Compares the full caption and returns null when no button carries it.
QPushButton *buttonTitled(QMessageBox &box, const QString &title) {
    for (QAbstractButton *b : box.buttons())
        if (b->text() == title) return qobject_cast<QPushButton *>(b);
    return nullptr;
}

}  // namespace

TEST(UiServicesTest, ProductionAlertAnswersByButtonPlaceAndZeroWhenDismissed) {
    QtUiServices ui;
    const AlertRequest request{AlertRequest::Kind::Warning, "Clear log file?", "The log is large.",
                               {"Clear", "Keep"}};
    struct Case {
        const char *act;
        int expected;
    };
    // Places count from 1 in the order of the request: "Clear" is 1 and "Keep" is 2. Both ways of
    // dismissing the box give 0, so 0 can't be mistaken for a button.
    const Case cases[] = {{"Clear", 1}, {"Keep", 2}, {"escape", 0}, {"close", 0}};
    for (const Case &c : cases) {
        // Held as a QString so that the comparisons below compare text and not pointers.
        const QString act = c.act;
        whenAlertShows([act](QMessageBox &box) {
            // Taken before the click, which closes the box.
            if (act == "Clear") saveScreenshot(box, "ui_services_alert");
            if (act == "escape") QTest::keyClick(&box, Qt::Key_Escape);
            else if (act == "close") box.close();
            else QTest::mouseClick(buttonTitled(box, act), Qt::LeftButton);
        });
        EXPECT_EQ(ui.alert(nullptr, request), c.expected) << c.act;
    }
}

// Return presses the default button: the first unless the request names
// another, as a question that replaces a saved set names its "No".
TEST(UiServicesTest, ReturnPressesTheDefaultButtonTheRequestNames) {
    QtUiServices ui;
    struct Case {
        int defaultButton;
        int expected;
    };
    // With two buttons only 1 and 2 name a place. The values 0 and 3 fall outside that range and
    // fall back to the first button, so both expect 1.
    const Case cases[] = {{1, 1}, {2, 2}, {0, 1}, {3, 1}};
    for (const Case &c : cases) {
        AlertRequest request{AlertRequest::Kind::Warning, "A preset named Studio already exists. Replace it?", {},
                             {"Yes", "No"}};
        request.defaultButton = c.defaultButton;
        whenAlertShows([&c](QMessageBox &box) {
            if (c.defaultButton == 2) saveScreenshot(box, "ui_services_alert_default_no");
            // The key goes to the box and not to a button, so the answer depends on which button
            // is the default.
            QTest::keyClick(&box, Qt::Key_Return);
        });
        EXPECT_EQ(ui.alert(nullptr, request), c.expected) << c.defaultButton;
    }
}

TEST(UiServicesTest, AlertTextIsShownAsPlainText) {
    QtUiServices ui;
    QString shownText;
    // Starts as a value other than the expected one, so the final check passes only if the box
    // itself was set to plain text.
    Qt::TextFormat format = Qt::AutoText;
    whenAlertShows([&](QMessageBox &box) {
        shownText = box.text();
        format = box.textFormat();
        QTest::mouseClick(buttonTitled(box, "OK"), Qt::LeftButton);
    });
    // An empty button list still gives one button, "OK", and pressing it answers 1 like any first
    // button.
    EXPECT_EQ(ui.alert(nullptr, {AlertRequest::Kind::Critical, "<b>card</b> & \"x\"", {}, {}}), 1);
    EXPECT_EQ(shownText, "<b>card</b> & \"x\"");
    EXPECT_EQ(format, Qt::PlainText);
}

TEST(UiServicesTest, ProductionFolderPickerTakesSeveralFoldersAtOnce) {
    TempFolder top;
    for (const char *name : {"a-shoot", "b-shoot", "c-shoot"}) top.makeFolder(name);
    // A plain file beside the folders, to show that the picker lists folders only.
    top.write("notes.txt", "not a folder");
    QtUiServices ui;
    PickRequest request;
    request.prompt = QStringLiteral("Continue");
    request.message = QStringLiteral("Select one or more folders to burn.");
    request.startFolder = QString::fromStdString(top.path());
    request.multiple = true;
    request.canCreateFolders = false;

    QString title;
    // Starts true so that the test also fails when the button is not found, instead of passing
    // without having looked at it.
    bool newFolderOffered = true;
    QStringList shownRows;
    bool continueEnabled = false;
    // Queued ahead of pickFolders(), which blocks until this callback accepts or rejects the
    // dialog.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        if (auto *newFolder = dialog->findChild<QWidget *>(QStringLiteral("newFolderButton")))
            newFolderOffered = newFolder->isVisible() && newFolder->isEnabled();
        // The view the user sees: the list or the detail view.
        QAbstractItemView *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        if (list == nullptr || !list->isVisible())
            list = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        // The folder is listed in the background; wait until its rows show.
        QAbstractItemModel *model = list->model();
        // Rows are counted under the view's root index, the start folder. Three rows are the three
        // folders without notes.txt; the wait gives up after ten seconds.
        if (!QTest::qWaitFor([&] { return model->rowCount(list->rootIndex()) == 3; }, 10000))
            ADD_FAILURE() << "the folders were not listed";
        // Both stay invalid until their row is found, which is what the check after the loop
        // relies on.
        QModelIndex a, c;
        for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, list->rootIndex());
            shownRows << index.data().toString();
            if (index.data().toString() == "a-shoot") a = index;
            if (index.data().toString() == "c-shoot") c = index;
        }
        if (!a.isValid() || !c.isValid()) {
            // The dialog has to be closed on this path too, or pickFolders() would never return
            // and the test would hang.
            dialog->reject();
            return;
        }
        // Item views take mouse events on their viewport, and visualRect() gives positions in the
        // viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(a).center());
        // Control adds this row to the selection. A plain click would replace the first choice,
        // and Shift would take b-shoot as well.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(c).center());
        // The accept button is found by its caption, which must be the prompt of the request.
        QPushButton *accept = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == "Continue") accept = button;
        saveScreenshot(*dialog, QStringLiteral("ui_services_folder_picker"));
        continueEnabled = accept != nullptr && accept->isEnabled();
        // Either branch ends the modal loop, so a disabled button shows up as a failed check below
        // and not as a hang.
        if (continueEnabled) QTest::mouseClick(accept, Qt::LeftButton);
        else dialog->reject();
    });
    const QStringList chosen = ui.pickFolders(nullptr, request);
    EXPECT_EQ(shownRows, (QStringList{"a-shoot", "b-shoot", "c-shoot"})) << "folders only";
    EXPECT_TRUE(continueEnabled);
    // The two clicked folders come back as full paths, in row order and without b-shoot between
    // them.
    EXPECT_EQ(chosen, (QStringList{QString::fromStdString(top.file("a-shoot")),
                                   QString::fromStdString(top.file("c-shoot"))}));
    // The message of the request becomes the window title, while its prompt goes on the accept
    // button.
    EXPECT_EQ(title, request.message);
    EXPECT_FALSE(newFolderOffered);
}
