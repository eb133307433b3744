/*
 * Sizes and centres a window in the free area of its screen so that its frame fits too. The real
 * frame is unknown before the window is on screen, so place() works with an estimate and leaves a
 * FrameWatch behind. That object measures the frame at the first exposure, places the window again
 * if needed, and then deletes itself.
 */
#include "app/main/FirstWindowGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace first_window {

// Returns the rectangle without the frame. With a free area of 1000x800 at (0,0), margins of 5
// left, right and bottom and 30 on top, and a preferred 1200x600, the room is 990x765, the inside
// 990x600 and the outside 1000x635. The outer corner is then (0,82) and the result starts at
// (5,112).
QRect insideGeometry(const QRect &freeArea, const QMargins &frame, QSize preferred) {
    const QSize room = freeArea.marginsRemoved(frame).size();
    const QSize inside = preferred.boundedTo(room.expandedTo(QSize(1, 1)));
    const QSize outside = inside.grownBy(frame);
    // The lower limit of 0 keeps the top left corner on screen when the outside is larger than the
    // free area.
    const QPoint corner(freeArea.x() + std::max(0, (freeArea.width() - outside.width()) / 2),
                        freeArea.y() + std::max(0, (freeArea.height() - outside.height()) / 2));
    return QRect(corner + QPoint(frame.left(), frame.top()), inside);
}

bool frameFits(const QRect &inside, const QMargins &frame, const QRect &freeArea) {
    return freeArea.contains(inside.marginsAdded(frame));
}

namespace {

QRect freeAreaOf(const QWidget &window) {
    const QScreen *screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins frameOf(const QWidget &window) {
    const QRect inside = window.geometry();
    const QRect outside = window.frameGeometry();
    return {inside.left() - outside.left(), inside.top() - outside.top(), outside.right() - inside.right(),
            outside.bottom() - inside.bottom()};
}

// Waits for the window's first exposure, when the window manager has put its
// frame around it, and places the window again if that frame does not fit.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QWidget &window) : QObject(&window), window_(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The native window surely exists by the time of Show, and Expose is sent to it, not to
        // the widget, so the filter moves over.
        if (watched == window_ && event->type() == QEvent::Show && window_->windowHandle() != nullptr) {
            window_->removeEventFilter(this);
            surface_ = window_->windowHandle();
            surface_->installEventFilter(this);
        } else if (watched == surface_ && event->type() == QEvent::Expose && surface_->isExposed()) {
            surface_->removeEventFilter(this);
            refit();
            // Deferred, because this object is still running its own event filter.
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void refit() {
        const QRect freeArea = freeAreaOf(*window_);
        const QMargins frame = frameOf(*window_);
        if (freeArea.isEmpty() || frameFits(window_->geometry(), frame, freeArea)) return;
        window_->setGeometry(insideGeometry(freeArea, frame));
    }

    QPointer<QWidget> window_;
    QPointer<QWindow> surface_;
};

}  // namespace

void place(QWidget &window) {
    const QRect freeArea = freeAreaOf(window);
    // Without a known screen area only the size is set, and no frame is watched.
    if (freeArea.isEmpty()) {
        window.resize(kPreferredSize);
        return;
    }
    window.setGeometry(insideGeometry(freeArea, kEstimatedFrame));
    new FrameWatch(window);  // owned by the window, gone once it has looked
}

}  // namespace first_window
