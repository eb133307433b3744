// The items of the develop-defaults popup: the Camera Raw settings files
// (".xmp"), then the Lightroom develop presets (".lrtemplate") and the user
// presets below them, then "[none]" and "Refresh". Each folder's entries are
// sorted by name without regard to case (ties by bytes), so the popup does
// not depend on the order the file system lists them in.
#pragma once

#include <string>
#include <vector>

struct DevelopDefaultsItem {
    enum class Kind { Name, Separator, None, Refresh };
    Kind kind;
    std::string title;  // the name's bytes, "[none]" or "Refresh"; empty for a separator
};

std::vector<DevelopDefaultsItem> developDefaultsItems(const std::string &cameraRawSettingsFolder,
                                                      const std::string &lightroomPresetsFolder);
