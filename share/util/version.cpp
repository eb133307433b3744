/*
 * Returns the text FV_VERSION stood for when this was compiled.
 */
#include "share/util/version.h"

const char *fv_version() { return FV_VERSION; }
