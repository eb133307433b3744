// Path rules shared by the engine and the shell: file-name-safe text, folders
// built from macro values that stay inside their root, and the guard against
// making folders for a card that is not mounted.
#pragma once

#include <cstddef>
#include <string>

// Each of "%", "*", "/", ":", "<", ">" and "\" replaced by "-".
std::string fileNameSafe(const std::string& text);

// "/" and "\" are separators; empty and "." components are dropped (a macro
// value that came out empty adds no folder level), and ".." is replaced by
// "__", so the result never climbs out of the folder it is appended to.
// "/" is written; the result is empty when nothing is left.
std::string confineRelativeFolder(const std::string& folder);

// `path` with the number a name clash gives it: "_" and `counter` in five
// digits (1..99999), put before the extension whatever its length, or after
// a name without one, so the file still opens by its name.
std::string numberedPath(const std::string& path, int counter);

// The path as the job log names it: whole when it is short enough to read,
// else its beginning and its end around "...", each cut on a character
// boundary, so a file deep in a crafted tree is still recognisable and the
// log line stays whole.
inline constexpr size_t kReadablePathLength = 400;
std::string readablePath(const std::string& path);

// When `path` lies where removable disks are mounted but on no disk that is
// mounted now, the folder to name in the message; else empty.  Making such a
// folder would put the images on the system disk.  Under "/media" and
// "/run/media" the kernel's mount table decides: the path must lie on a mount
// point below that folder, whatever the layout ("/media/NAME",
// "/media/USER/NAME").  Under "/Volumes" the volume folder must exist.
std::string unmountedVolumeFolder(const std::string& path);
