// The main window's first place on the screen: its preferred inside size,
// made smaller where the window with the frame a window manager draws around
// it (title bar, borders) would not fit the screen's free area (the screen
// less its panels), and that frame centred in the free area.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace first_window {

// The inside size the main window asks for on a screen large enough.
inline constexpr QSize kPreferredSize{1150, 900};

// The frame a window manager is taken to draw until the shown window tells
// its own: a title bar and thin borders, as the usual desktops draw them.
inline constexpr QMargins kEstimatedFrame{4, 32, 4, 8};

// The window's inside (frame excluded) in screen coordinates, so that the
// inside with `frame` around it lies within `freeArea`.
QRect insideGeometry(const QRect &freeArea, const QMargins &frame, QSize preferred = kPreferredSize);

// True when the inside with its frame around it lies within the free area.
bool frameFits(const QRect &inside, const QMargins &frame, const QRect &freeArea);

// Gives a window not yet shown its first place with the estimated frame;
// once it shows, and its real frame is known, a window whose frame does not
// fit the free area is placed again with that frame.
void place(QWidget &window);

}  // namespace first_window
