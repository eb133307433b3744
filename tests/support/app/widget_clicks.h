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
