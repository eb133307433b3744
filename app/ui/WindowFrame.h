// Window positions and sizes kept between runs: each tool window saves its
// frame in the user defaults under its frame name ("FVP_Database", ...) when
// it is hidden, and takes it back when it is first shown.
#pragma once

class QString;
class QWidget;

namespace WindowFrame {

// Puts the window where it was last saved; false when nothing usable is stored.
bool restore(QWidget &window, const QString &frameName);
void save(const QWidget &window, const QString &frameName);

// Shows a window that exists once per application and brings it forward; the
// first time (`placed` still false) it goes where it was last saved.
void showPlaced(QWidget &window, const QString &frameName, bool &placed);

}  // namespace WindowFrame
