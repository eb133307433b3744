// Clicks where a user would: a check box reacts on its box and text only,
// which a click in the middle of a stretched check box misses.
#pragma once

#include <QCheckBox>
#include <QtTest/QTest>

inline void clickCheckBox(QCheckBox *box) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}
