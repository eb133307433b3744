// The GPS window.
#include "app/main/FVTop.h"

#include <QMainWindow>
#include <QString>

#include "app/gps/GPSInputController.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"

void FVTop::showGPSInput() { showGPSInputPanel(QStringLiteral("Close")); }

// A new window for each use, on the File Handling preset; its GPS keys then
// go to the Master, which the ingestion reads.
void FVTop::showGPSInputPanel(const QString &closeTitle) {
    grabDataFields();
    FVPreset *file = params_->File();
    {
        GPSInputController gps(window_.get());
        gps.setPreset(file, closeTitle);
        gps.run();
    }
    file->copyPropsToMaster();
    setFileControlsFromPreset();
    markAsModified(Indicator::File, true);
}
