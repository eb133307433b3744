// The update check.
#include "app/main/FVTop.h"

#include "app/main/FVTopNotYet.h"
#include "app/shell/shell.h"

void FVTop::checkForUpdate() { doCheckForUpdate(true, getFVVersion()); }

void FVTop::doCheckForUpdate(bool, const char *) { reportNotAvailableYet("The update check"); }

// The weekly check at start-up is not made yet: nothing is written and the
// date of the last check is left alone.
void FVTop::startupUpdateCheck() {}
