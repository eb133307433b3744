/*
 * Writes sidecar failures and warnings through the shell's log functions.
 */
#include "share/FVP/xmp/sidecar_report.h"

#include <cstring>

#include "share/shell/shell.h"

void sidecarFailure(const char* msg, int errnum) {
  // A stale errno would hide msg, so callers zero it beforehand.
  if (errnum != 0) {
    writeLogFmt("Error: %s\n", std::strerror(errnum));
  } else {
    writeLogFmt("Error: %s\n", msg != nullptr ? msg : "?");
  }
}

void sidecarWarning(const std::string& text) { writeLog(text.c_str()); }
