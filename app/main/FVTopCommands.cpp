// Menu commands: preferences, the log, the web site, the viewer.
#include "app/main/FVTop.h"

#include "app/main/FVTopNotYet.h"

void FVTop::showPreferencePanel() {
    grabDataFields();
    reportNotAvailableYet("The preferences window");
}

void FVTop::viewLog() { reportNotAvailableYet("Viewing the log"); }

void FVTop::deleteLog() { reportNotAvailableYet("Clearing the log"); }

void FVTop::gotoWebSite() { reportNotAvailableYet("Opening the web site"); }

void FVTop::launchViewer(const char *) { reportNotAvailableYet("Launching the viewer"); }
