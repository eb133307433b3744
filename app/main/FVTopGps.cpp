// The GPS window.
#include "app/main/FVTop.h"

#include <QMainWindow>
#include <QString>

#include <string>
#include <vector>

#include "app/gps/GPSInputController.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "share/util/proper.h"

namespace {

// What the File Handling settings mean: each key as read, with its default
// where the set does not hold it (the window writes a default it shows).
std::vector<std::string> fileSettings(const PROPSET *set) {
    std::vector<std::string> values;
    for (const PresetKey &key : fileKeys()) {
        if (key.isInt) {
            values.push_back(std::to_string(PropGetInt(set, key.key, 0, key.intDefault)));
        } else {
            const char *text = PropGetStr(set, key.key, 0, key.textDefault);
            values.emplace_back(text != nullptr ? text : "");
        }
    }
    return values;
}

}  // namespace

void FVTop::showGPSInput() { showGPSInputPanel(QStringLiteral("Close")); }

// A new window for each use, on the File Handling preset; its GPS keys then
// go to the Master, which the ingestion reads. The preset is marked unsaved
// only when a setting changed there: loading data or just looking changes
// none, and a false mark would block the Master's Save and make Quit ask.
void FVTop::showGPSInputPanel(const QString &closeTitle) {
    grabDataFields();
    FVPreset *file = params_->File();
    const std::vector<std::string> before = fileSettings(file->propSet());
    const bool fileWasModified = file->isDirty();
    const bool masterWasModified = params_->Master()->isDirty();
    {
        GPSInputController gps(window_.get());
        gps.setPreset(file, closeTitle);
        gps.run();
    }
    file->copyPropsToMaster();
    setFileControlsFromPreset();
    if (fileSettings(file->propSet()) != before) {
        markAsModified(Indicator::File, true);
    } else {
        // Showing the settings again marks them; nothing changed, so the
        // marks are what they were.
        markAsModified(Indicator::File, fileWasModified);
        markAsModified(Indicator::Master, masterWasModified);
    }
}
