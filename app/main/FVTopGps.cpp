// The GPS window.
#include "app/main/FVTop.h"

#include <QString>

#include "app/main/FVTopNotYet.h"

void FVTop::showGPSInput() { showGPSInputPanel(QStringLiteral("Close")); }

void FVTop::showGPSInputPanel(const QString &) {
    grabDataFields();
    reportNotAvailableYet("The GPS window");
}
