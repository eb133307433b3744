// The catalog and tool windows.
#include "app/main/FVTop.h"

#include "app/main/FVTopNotYet.h"

void FVTop::showDataPanel(const char *, const char *) {
    grabDataFields();
    reportNotAvailableYet("The catalog window");
}

void FVTop::viewIngestions() { showDataPanel("Ingestions", nullptr); }

void FVTop::showMacroLab() {
    grabDataFields();
    reportNotAvailableYet("The macro lab");
}

void FVTop::showMultiCamera() {
    grabDataFields();
    reportNotAvailableYet("The multi-camera window");
}

void FVTop::showDBVerifyRepair() { reportNotAvailableYet("The catalog verify and repair window"); }

void FVTop::showExamine() {
    grabDataFields();
    reportNotAvailableYet("The examine window");
}

void FVTop::showClient(const std::string &, const std::string &) {
    reportNotAvailableYet("The client, project and card manager");
}

bool FVTop::isDatabaseWindowVisible() const { return false; }

bool FVTop::isMultiCameraWindowVisible() const { return false; }

void FVTop::refreshCatalogWindow() {}

void FVTop::reopenToolWindows(bool databaseVisible, bool multiCameraVisible) {
    if (databaseVisible) showDataPanel("Ingestions", nullptr);
    if (multiCameraVisible) showMultiCamera();
}
