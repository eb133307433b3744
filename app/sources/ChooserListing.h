// What the thumbnail chooser offers from a folder tree: the regular files
// below it that pass the extension filter, in the order the engine would
// meet them (each folder's files by name, then its subfolders by name), and
// the subfolders for the side table.
#pragma once

#include <string>
#include <vector>

struct ChooserListing {
    bool folderExists = false;
    std::vector<std::string> files;    // full paths, source + "/" + relative
    std::vector<std::string> folders;  // relative paths of the subfolders, sorted
    int skipped = 0;                   // files left out by the extension filter
};

// Lists `source` (a trailing "/" is ignored).  Only regular files count (by
// lstat): links, pipes, sockets and devices are left out uncounted.  An entry
// whose name begins with "." is left out, and so is everything inside a
// top-level folder whose name begins with "."; a hidden folder deeper down
// is not a folder row, but its files are listed.  The extension filter is
// the process-wide one (setupExtensions).
ChooserListing listChooserFolder(const std::string &source);

// The source folder without trailing "/" (but "/" stays "/").
std::string chooserSourceRoot(const std::string &source);

// "ptp/..." and other paths: the part after the last "/" or "\".
std::string chooserFileName(const std::string &path);
// The part of the name after its last "."; the whole name when it has none.
std::string chooserExtension(const std::string &name);
// True when `path` lies inside the folder row `relative` of `source`.
bool chooserPathInFolder(const std::string &source, const std::string &relative, const std::string &path);
