// The production dialogs answer as the windows expect: the button's place
// for a press, 0 for Escape or the title-bar close.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

#include <gtest/gtest.h>

#include "app/main/UiServices.h"
#include "tests/support/app/screenshot.h"

namespace {

// Acts on the alert once it is on screen.
void whenAlertShows(std::function<void(QMessageBox &)> act) {
    // Runs from the event loop that the alert starts, so it has to be set up before the blocking
    // call to ui.alert().
    QTimer::singleShot(0, [act] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(*box);
    });
}

// Gives null if no caption matches exactly, so a title used here must be one the alert shows.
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
    // The answer is the button's place counted from 1, so "Keep", second in the list, gives 2.
    // Escape and closing the box both give 0.
    const Case cases[] = {{"Clear", 1}, {"Keep", 2}, {"escape", 0}, {"close", 0}};
    for (const Case &c : cases) {
        const QString act = c.act;
        // The act is copied into the callback, which runs later, inside ui.alert().
        whenAlertShows([act](QMessageBox &box) {
            if (act == "Clear") saveScreenshot(box, "ui_services_alert");
            if (act == "escape") QTest::keyClick(&box, Qt::Key_Escape);
            else if (act == "close") box.close();
            else QTest::mouseClick(buttonTitled(box, act), Qt::LeftButton);
        });
        EXPECT_EQ(ui.alert(nullptr, request), c.expected) << c.act;
    }
}

TEST(UiServicesTest, AlertTextIsShownAsPlainText) {
    QtUiServices ui;
    QString shownText;
    // Preset to a different format so that PlainText can only come from the box.
    Qt::TextFormat format = Qt::AutoText;
    whenAlertShows([&](QMessageBox &box) {
        shownText = box.text();
        format = box.textFormat();
        QTest::mouseClick(buttonTitled(box, "OK"), Qt::LeftButton);
    });
    // No buttons are named, so the alert supplies "OK" as its only one. The markup in the text
    // must come back as typed, tags included.
    EXPECT_EQ(ui.alert(nullptr, {AlertRequest::Kind::Critical, "<b>card</b> & \"x\"", {}, {}}), 1);
    EXPECT_EQ(shownText, "<b>card</b> & \"x\"");
    EXPECT_EQ(format, Qt::PlainText);
}
