/*
 * Keeps a window's frame as one text of four numbers, x, y, width and height, such as "100 80 640
 * 480", which save() writes and restore() parses back.
 */
#include "app/ui/WindowFrame.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "share/platform/userdefaults.h"

namespace WindowFrame {

bool restore(QWidget &window, const QString &frameName) {
    const auto stored = processUserDefaults().get(frameName.toStdString());
    if (!stored) return false;
    const QStringList parts = QString::fromStdString(*stored).split(' ');
    if (parts.size() != 4) return false;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return false;
    }
    if (values[2] <= 0 || values[3] <= 0) return false;
    // Reached only after the whole text has passed, so unusable text leaves the window as it was.
    window.resize(values[2], values[3]);
    window.move(values[0], values[1]);
    return true;
}

void save(const QWidget &window, const QString &frameName) {
    // pos() includes the window's frame and size() excludes it, matching move() and resize() in
    // restore().
    const QRect frame(window.pos(), window.size());
    const QString text = QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    processUserDefaults().set(frameName.toStdString(), text.toStdString());
}

void showPlaced(QWidget &window, const QString &frameName, bool &placed) {
    if (!placed) {
        restore(window, frameName);
        // Set even when nothing was restored, so later calls leave the window's position alone.
        placed = true;
    }
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace WindowFrame
