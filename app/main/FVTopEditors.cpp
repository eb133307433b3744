// Preset editors, metadata-template editors and the keyword outline.
#include "app/main/FVTop.h"

#include "app/main/FVTopNotYet.h"
#include "app/editors/PresetDestinationController.h"
#include "share/FVP/presets/FVParams.h"

void FVTop::createEditors() {}

void FVTop::actionSetDestination() { reportNotAvailableYet("The Destination editor"); }

void FVTop::actionSetFile() { reportNotAvailableYet("The File Handling editor"); }

void FVTop::showMetadataEditor(MetadataKind) { reportNotAvailableYet("The metadata template editor"); }

void FVTop::createKeywordOutline() {}

void FVTop::showKeywordPresets() {}

void FVTop::storeKeywordChanges() {}

void FVTop::actionKwAdd() { reportNotAvailableYet("The keyword outline"); }

void FVTop::actionKwRem() { reportNotAvailableYet("The keyword outline"); }

std::string FVTop::destinationPrimaryFolder() { return PresetDestinationController::primaryFolder(*params_->Destination()); }
