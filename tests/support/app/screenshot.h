// Window tests save what the user would see, for people to look at; pixels
// are never compared.
#pragma once

#include <QString>

class QWidget;

// Grabs `widget` and writes it as screens/NAME.png under the build tree.
// Returns the file's path (empty when it could not be written).
QString saveScreenshot(QWidget &widget, const QString &name);
