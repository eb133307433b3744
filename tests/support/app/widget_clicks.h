// Clicks where a user would: a check box reacts on its box and text only,
// which a click in the middle of a stretched check box misses.
#pragma once

#include <QCheckBox>
#include <QtTest/QTest>

inline void clickCheckBox(QCheckBox *box) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}

#include <QAbstractItemView>
#include <QComboBox>

// Opens the popup and clicks the first item showing `text`, as a user would.
// False when no item shows it.
inline bool chooseInPopup(QComboBox *popup, const QString &text) {
    const int index = popup->findText(text, Qt::MatchExactly);
    if (index < 0) return false;
    popup->showPopup();
    QAbstractItemView *view = popup->view();
    const QModelIndex item = view->model()->index(index, popup->modelColumn(), view->rootIndex());
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(item).center());
    return true;
}

#include <QApplication>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

// Turns the mouse wheel over the middle of `widget` as a user would: the
// window takes the turn and hands it to the widget under the pointer, which
// may pass it on to its parents. notches > 0 turns it away from the user
// (up), < 0 towards the user (down).
inline void turnWheelOver(QWidget *widget, int notches) {
    QWidget *window = widget->window();
    const QPoint centre = widget->rect().center();
    QWheelEvent turn(QPointF(widget->mapTo(window, centre)), QPointF(widget->mapToGlobal(centre)), QPoint(),
                     QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&turn);
    QApplication::instance()->notify(window->windowHandle(), &turn);
}
