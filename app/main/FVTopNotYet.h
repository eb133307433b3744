// The results line of a command whose window is not part of this build yet.
#pragma once

// Writes "\n<what> is not available yet.\n" to the results view.
void reportNotAvailableYet(const char *what);
