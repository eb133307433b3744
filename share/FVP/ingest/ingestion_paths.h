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
