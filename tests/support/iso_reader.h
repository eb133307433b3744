#pragma once

// Reads a written disc image back with libisofs alone: its volume id, the
// extensions it carries and every entry with its bytes. Test helper.

#include <map>
#include <string>

struct IsoEntry {
    enum class Kind { File, Folder, Link };
    Kind kind = Kind::File;
    std::string bytes;  // a file's content, or a link's target
    unsigned mode = 0;  // the permission bits as the disc records them
};

struct IsoContents {
    bool ok = false;
    std::string error;
    std::string volumeId;
    bool rockRidge = false;
    bool joliet = false;
    // By path from the root ("a/b.jpg"); folders end in "/".
    std::map<std::string, IsoEntry> entries;

    // The bytes of the entry at `path`, or "<missing>".
    std::string fileBytes(const std::string &path) const;
};

IsoContents readIsoImage(const std::string &imagePath);
