// Path rules shared by the engine and the shell: file-name-safe text, folders
// built from macro values that stay inside their root, and the guard against
// making folders for a card that is not mounted.
#pragma once

#include <string>

// Each of "%", "*", "/", ":", "<", ">" and "\" replaced by "-".
std::string fileNameSafe(const std::string& text);

// "/" and "\" are separators; every empty, "." or ".." component is replaced
// ("" and "." by "_", ".." by "__") so the result never climbs out of the
// folder it is appended to.  Trailing separators are dropped; "/" is written.
std::string confineRelativeFolder(const std::string& folder);

// When `path` lies on a removable volume's mount folder ("/Volumes/NAME",
// "/media/USER/NAME", "/run/media/USER/NAME") that does not exist, that
// folder; else empty.  Making it would put the images on the system disk.
std::string unmountedVolumeFolder(const std::string& path);
// Process-wide twins for the shell.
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
