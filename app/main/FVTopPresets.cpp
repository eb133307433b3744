// The preset popups, the Destination and File Handling summaries, the
// Master-bound switches and the modified marks.
#include "app/main/FVTop.h"

void FVTop::populatePreset(QComboBox *, FVPreset *, bool, bool, bool) {}
void FVTop::addStdItemsToPreset(QComboBox *, bool, bool) {}
void FVTop::setRememberedOrDefault(QComboBox *, FVPreset *) {}
void FVTop::markAsModified(Indicator, bool) {}
void FVTop::setDestinationControlsFromPreset() {}
void FVTop::setFileControlsFromPreset() {}
void FVTop::setGPSSummaryFromPreset() {}
void FVTop::setKeywordControlsFromPreset() {}
void FVTop::setMetaControlsFromPreset() {}
void FVTop::setEnableMetaFromPreset() {}
void FVTop::effectDestination(bool) {}
void FVTop::effectFile(bool) {}
void FVTop::effectMeta(bool) {}
void FVTop::effectKeyword(bool) {}
void FVTop::effectMaster(bool) {}
void FVTop::actionPopupPresetMaster() {}
void FVTop::actionPopupPresetDestination() {}
void FVTop::actionPopupPresetFile() {}
void FVTop::actionPopupPresetMeta() {}
void FVTop::actionPopupPresetPhotog() {}
void FVTop::actionPopupPresetContent() {}
void FVTop::actionPopupPresetRights() {}
void FVTop::actionPopupPresetKeywords() {}
void FVTop::actionAutoIngest() {}
void FVTop::actionAutoEject() {}
void FVTop::actionSetSource() {}
void FVTop::actionWantGPS() {}
void FVTop::actionEnableMeta() {}
