/*
 * Passes the command's name as an argument to a fixed format, so percent signs in it stay plain
 * text.
 */
#include "app/main/FVTopNotYet.h"

#include "app/shell/shell.h"

void reportNotAvailableYet(const char *what) { writeLogFmt("\n%s is not available yet.\n", what); }
