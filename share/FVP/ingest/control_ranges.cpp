// The completion pass of a run: number-range folders renamed to the ranges
// they received, their twins following, and the folder lists handed to the
// disc burner.
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "share/FVP/burn/burner.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/ingest/control.h"
#include "share/FVP/ingest/rootpaths.h"
#include "share/FVP/macro/macro.h"
#include "share/shell/shell.h"
#include "share/util/StringArray.h"
#include "share/util/logfmt.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// A failure the completion pass shows in the results view and logs.
void reportRenameFailure(const std::string& from, const std::string& to, int error, std::string& problem) {
    char line[2400];
    snprintf(line, sizeof line, "ERROR: failed to rename \"%s\" to \"%s\" (%s)", from.c_str(), to.c_str(),
             strerror(error));
    problem = line;
    logfmt("%s", line);
    writeLogFmt("\n%s\n", line);
    // The images are still there, under the placeholder name.
    if (exists(from)) writeLogFmt("The images of this number range are in \"%s\"\n", from.c_str());
}

// Offers a renamed folder as the newest folder: it takes the place of the
// old name, or wins when it sorts after the newest one.
void offerNewest(Control& control, const std::string& oldPath, const std::string& newPath) {
    const std::string newest = control.newestFolder();
    std::string below;
    if (!newest.empty() && relativeToRoot(newest, oldPath, below)) {
        control.setNewestFolder(joinUnderRoot(newPath, below));
    } else if (strcasecmp(newPath.c_str(), newest.c_str()) > 0) {
        control.setNewestFolder(newPath);
    }
}

// The final name of a range folder: the placeholder replaced by the range,
// with a letter appended when that name is taken.
std::string rangeName(const std::string& base, char letter) {
    return letter ? base + letter : base;
}

// Renames `from` to `to` unless `to` exists; never replaces anything.
// 0, or -1 with errno.
int renameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without the flag: the check and the rename are not
    // atomic, but an existing folder is still never replaced knowingly.
    if (exists(to)) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

}  // namespace

bool Control::makePath(const std::string& path, const std::string& fromRoot, const std::string& toRoot,
                       std::string& out) {
    if (path.empty() || fromRoot.empty() || toRoot.empty()) return false;
    std::string relative;
    if (!relativeToRoot(path, fromRoot, relative)) return false;
    out = joinUnderRoot(toRoot, relative);
    return true;
}

bool Control::renameOne(const std::string& oldPath, const std::string& newPath, const std::string& fromRoot,
                        const std::string& toRoot, bool updatePrimary, std::string& problem) {
    std::string oldTwin, newTwin;
    if (!makePath(oldPath, fromRoot, toRoot, oldTwin) || !makePath(newPath, fromRoot, toRoot, newTwin))
        return true;
    if (renameNoReplace(oldTwin.c_str(), newTwin.c_str()) != 0) {
        reportRenameFailure(oldTwin, newTwin, errno, problem);
        return false;
    }
    if (updatePrimary) {
        saveFolders(oldTwin.c_str(), newTwin.c_str(), newTwin.size(), true);
        offerNewest(*this, oldTwin, newTwin);
    }
    return true;
}

bool Control::renameOthers(const std::string& oldPath, const std::string& newPath, const std::string& firstRoot,
                           const std::string& primaryRoot, const std::string& postRoot, std::string& problem) {
    const std::string from = slashes(oldPath), to = slashes(newPath);
    const std::string first = slashes(firstRoot.substr(0, 1000));
    if (!renameOne(from, to, first, slashes(primaryRoot.substr(0, 1000)), true, problem)) return false;
    return renameOne(from, to, first, slashes(postRoot.substr(0, 1000)), false, problem);
}

bool Control::store_range(const char* path, char op, const char* numberText, bool* error, void** reserved,
                          const char* firstRoot, const char* primaryRoot, const char* postRoot) {
    if (reserved) *reserved = nullptr;
    if (error) *error = false;
    const std::string folder = path ? path : "";
    switch (op) {
        case 'T': return hasRange(folder);
        case 'A': addToRange(folder, numberText ? numberText : "");
                  return true;
        case 'B': clearRanges();
                  return true;
        case 'R': {
            bool catalogFailed = false;
            const bool ok = renameRangeFolders(firstRoot ? firstRoot : "", primaryRoot ? primaryRoot : "",
                                               postRoot ? postRoot : "", &catalogFailed);
            if (error) *error = catalogFailed;
            return ok;
        }
        default: return false;
    }
}

bool Control::renameRangeFolders(const std::string& firstRoot, const std::string& primaryRoot,
                                 const std::string& postRoot, bool* catalogFailed) {
    bool ok = true;
    const NumberRangeForm form = getNumberRangeParams();
    for (const NumberRange& range : ranges()) {
        const std::string& oldPath = range.folderPath;
        if (form.markerLength <= 0 || oldPath.size() < static_cast<size_t>(form.markerLength)) {
            logfmt("ERROR: number-range folder \"%s\" has no placeholder", oldPath.c_str());
            writeLogFmt("\nERROR: number-range folder \"%s\" has no placeholder\n", oldPath.c_str());
            ok = false;
            continue;
        }
        char pair[64];
        snprintf(pair, sizeof pair, form.pairFormat, range.lowest % form.limit, range.highest % form.limit);
        const std::string base = oldPath.substr(0, oldPath.size() - static_cast<size_t>(form.markerLength)) + pair;

        // The first name of base, base + "a" ... base + "z" that is free
        // under every root the range has a twin under, so the twins keep one
        // name.  A name taken between the test and the rename moves on to
        // the next letter.
        const auto takenSomewhere = [&](const std::string& name) {
            if (exists(name)) return true;
            for (const std::string* root : {&primaryRoot, &postRoot}) {
                std::string twin;
                if (makePath(slashes(name), slashes(firstRoot), slashes(*root), twin) && exists(twin)) return true;
            }
            return false;
        };
        const auto nextLetter = [](char letter) { return static_cast<char>(letter ? letter + 1 : 'a'); };
        char letter = 0;
        while (letter < 'z' && takenSomewhere(rangeName(base, letter))) letter = nextLetter(letter);
        std::string newPath = rangeName(base, letter);
        int result;
        while ((result = renameNoReplace(oldPath.c_str(), newPath.c_str())) != 0 && errno == EEXIST &&
               letter < 'z') {
            do {
                letter = nextLetter(letter);
            } while (letter < 'z' && takenSomewhere(rangeName(base, letter)));
            newPath = rangeName(base, letter);
        }
        if (result != 0) {
            // Shown, and the pass fails; the twins under the other roots and
            // the list entries still take the range's name.
            std::string problem;
            reportRenameFailure(oldPath, newPath, errno, problem);
            ok = false;
        }
        if (!primaryRoot.empty()) {
            saveFolders(oldPath.c_str(), newPath.c_str(), newPath.size(), false);
        } else {
            saveFolders(oldPath.c_str(), newPath.c_str(), newPath.size(), true);
            offerNewest(*this, oldPath, newPath);
        }
        std::string problem;
        if (!renameOthers(oldPath, newPath, firstRoot, primaryRoot, postRoot, problem)) ok = false;
        if (!ok) {
            std::lock_guard lk(mutex_);
            rangeRenameFailed_ = true;
        }
        // The macro engine's cached image may lie in the folder just renamed.
        char unused[1];
        doEXIFmacro(nullptr, nullptr, unused, sizeof unused);
    }

    const int lowest = rangeLowest();
    const int highest = rangeHighest();
    writeLogFmt("\nNumber range: %d through %d\n", lowest, highest);
    const int ingestionId = getIngestionId();
    if (ingestionId > 0 && !DbAddIngestionData(ingestionId, lowest, highest, -1)) {
        *catalogFailed = true;
        ok = false;
    }
    return ok;
}

void Control::reportPlaceholderFolders(const std::string& firstRoot, const std::string& primaryRoot,
                                       const std::string& postRoot) const {
    for (const NumberRange& range : ranges()) {
        for (const std::string* root : {&firstRoot, &primaryRoot, &postRoot}) {
            std::string folder = range.folderPath;
            if (root != &firstRoot && !makePath(slashes(range.folderPath), slashes(firstRoot), slashes(*root), folder))
                continue;
            if (!exists(folder)) continue;
            writeLogFmt("\nThe run was stopped: number-range folder \"%s\" keeps its placeholder name\n",
                        folder.c_str());
        }
    }
}

bool Control::burnOne(const char* label, const std::string& root, std::vector<std::string> folders) {
    StringArray list;
    for (const std::string& folder : folders) {
        if (!list.add(folder.c_str())) {
            logfmt("Failed to burn: %s", "out of memory");
            ShowAlert("out of memory");
            return false;
        }
    }
    list.sort();
    Burner burner(Burner::kDiscCapacity);
    const char* message = "";
    if (burner.Go(label, getIngestionId(), root.c_str(), &list, false, &message)) return true;
    logfmt("Failed to burn: %s", message ? message : "");
    ShowAlert(message ? message : "");
    return false;
}

void Control::burn(const std::string& primaryRoot, const std::string& firstRoot) {
    std::string primary = primaryRoot;
    std::string pre = firstRoot;
    if (primary.empty()) {
        // Without a backup the first copies are the primary folders.
        primary = firstRoot;
        pre.clear();
    }
    if (wantBurnPre() && !pre.empty())
        burnOne("Pre-Conversion Backup", pre, preFolders());
    if (wantBurnPrimary() && !primary.empty())
        burnOne("Primary Folders", primary, primaryFolders());
}
