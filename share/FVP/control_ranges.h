// The completion pass of a run, on the main thread once every worker of the
// run has finished: each number-range folder is renamed from its placeholder
// to the range of image numbers it received, its twins under the other roots
// follow, the run's range is shown and recorded in the catalog, and the
// folder lists the run kept are handed to the disc burner.
#pragma once

#include <string>
#include <vector>

class Control;

// The roots of a run as Ingest::Go hands them out: `first` holds the first
// copies (the pre-conversion backup root with a backup, else the primary
// root), `primary` the second copies (empty without a backup), `post` the
// post-conversion backup (empty unless wanted).
struct RunRoots {
    std::string first;
    std::string primary;
    std::string post;
};

// `path` moved from under `fromRoot` to under `toRoot`.  False when a root
// is missing or `path` does not lie under `fromRoot`.
bool makePath(const std::string& path, const std::string& fromRoot, const std::string& toRoot,
              std::string& out);

// Renames the twin of `oldPath` under `toRoot` to the twin of `newPath`.
// True when the rename succeeded or there is no twin to rename (no `toRoot`,
// or a path outside `fromRoot`).  With `updatePrimary` the primary folder
// list and the newest folder follow the rename.  On failure `problem` says
// what could not be renamed.
bool renameOne(Control& control, const std::string& oldPath, const std::string& newPath,
               const std::string& fromRoot, const std::string& toRoot, bool updatePrimary,
               std::string& problem);

// The twins under the primary and the post-conversion roots.
bool renameOthers(Control& control, const std::string& oldPath, const std::string& newPath,
                  const RunRoots& roots, std::string& problem);

// The renaming pass, once per completion pass of a run that was not stopped
// (a stopped run keeps its placeholder names).  Every failure is written to the results view and the
// log file; false when any rename or the catalog record failed, so the
// window can say so.  Shows "Number range: L through H" at the end (-1 and
// -1 when no number range was used).
bool renameNumberRanges(Control& control, const RunRoots& roots);

// Renames `from` to `to` unless `to` exists; never replaces anything.
// 0, or -1 with errno.
int renameNoReplace(const char* from, const char* to);

// Hands the run's folder lists to the disc burner when the user asked for
// it; called by every completion pass, stopped runs included.
void burn(Control& control, const std::string& primaryRoot, const std::string& firstRoot);
// Burns one folder list under `label`; a failure is logged and shown.
bool burnOne(Control& control, const char* label, const std::string& root, std::vector<std::string> folders);
