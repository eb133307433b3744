// The rows of the source window: the mounted volumes that hold a "DCIM"
// folder, by name, then the cameras.  A card row answers with the volume's
// own mount point, never with a path built from its label.
#pragma once

#include <string>
#include <vector>

struct SourceCard {
    std::string row;     // "Card: NAME (DESCRIPTION)"
    std::string folder;  // mount point + "/DCIM"
};

// Every mounted volume whose mount point holds a DCIM folder, sorted by name;
// names beginning with "." are left out.  Empty when the listing fails.
std::vector<SourceCard> listSourceCards();
