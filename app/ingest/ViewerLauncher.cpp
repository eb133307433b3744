/*
 * Takes the viewer's name from the Master preset, resolves it through findProgram and starts it
 * detached, reporting each outcome in the results view.
 */
#include "app/ingest/ViewerLauncher.h"

#include "app/ingest/ProgramPath.h"
#include "share/shell/shell.h"
#include "share/util/childproc.h"
#include "share/util/logfmt.h"
#include "share/util/proper.h"

#include <vector>

bool ViewerLauncher::launch(const PROPSET* master, const char* folder) {
    // An empty folder text is no folder: a viewer is never handed an empty argument.
    const bool haveFolder = folder != nullptr && *folder != '\0';
    // Stored before any check, so the folder is remembered even when no viewer is chosen or the
    // start fails.
    if (haveFolder) rememberedFolder_ = folder;

    const std::string viewer = master ? PropGetStr(master, "ViewerApp", 0, "[none]") : "[none]";
    if (viewer.empty() || viewer == "[none]") {
        writeLog("\n(No viewer chosen in Preferences)\n");
        return false;
    }
    const bool withFolder = haveFolder && master && PropGetInt(master, "ViewerFolder", 0, 0) != 0;
    writeLog("\nLaunching ");
    writeLog(viewer.c_str());
    if (withFolder) {
        writeLog(" with folder ");
        writeLog(rememberedFolder_.c_str());
    }
    writeLog("\n");

    std::vector<std::string> argv{fv::findProgram(viewer)};
    if (withFolder) argv.push_back(rememberedFolder_);
    std::string error;
    // findProgram gives an empty path when nothing matches; the test order then skips the start,
    // error stays empty, and only the results view tells of the failure.
    if (argv.front().empty() || !fv::startDetachedChild(argv, &error)) {
        if (!error.empty()) logfmt("Can't launch %s: %s", viewer.c_str(), error.c_str());
        writeLog("\nCan't launch viewer app: ");
        writeLog(viewer.c_str());
        writeLog("\n");
        return false;
    }
    return true;
}

ViewerLauncher& ViewerLauncher::shared() {
    static ViewerLauncher launcher;
    return launcher;
}
