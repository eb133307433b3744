// The process-wide twins of the engine's folder maker and careful copy, for
// the application shell and the catalog repair's backup copy.  They share the
// engine's copy core, so a copy made outside an ingestion is made with the
// same care.
#pragma once

// Makes every missing folder of `path`; messages go to the results view.
bool mkpath(const char* path, bool report);
// Writes the message and a newline to standard error; always false.
bool fatal(const char* message);
// A copy of `text` with "%", "*", "/", ":", "<", ">" and "\" replaced by "-",
// in one process-wide buffer reused by the next call.
const char* filter_special(const char* text);
// Copies `source` to `target` with the same care as the engine's copies;
// messages go to the results view.  Used for the template installation and
// the catalog repair copy.
bool safe_copy_file(const char* source, const char* target, bool countCopy, bool noOverwrite,
                    bool allowMissing);
// Files copied by safe_copy_file with countCopy.
int safeCopyCount();
