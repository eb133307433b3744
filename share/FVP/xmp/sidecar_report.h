// How the sidecar writer reports: failures and warnings go to the results
// view (which also logs them).
#pragma once

#include <string>

// "Error: <system text>\n" for the error number of the failure, or the
// failure's own message when the system reported none.
void sidecarFailure(const char* msg, int errnum);
void sidecarWarning(const std::string& text);
