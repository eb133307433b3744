// Burning chosen folders to disc.
#include "app/main/FVTop.h"

#include "app/main/FVTopNotYet.h"

void FVTop::burn() { reportNotAvailableYet("Burning"); }
