/*
 * Renders a widget to a PNG after handling pending events, so that queued layout and paint work
 * shows in it; a missing folder is created first.
 */
#include "tests/support/app/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#ifndef FV_SCREENS_DIR
#error "FV_SCREENS_DIR names the build tree's screens folder"
#endif

QString saveScreenshot(QWidget &widget, const QString &name) {
    QApplication::processEvents();
    const QString folder = QStringLiteral(FV_SCREENS_DIR);
    if (!QDir().mkpath(folder)) return {};
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget.grab().save(path, "PNG") ? path : QString();
}
