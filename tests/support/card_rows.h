// The pieces table-driven card tests share: the folders of one row, the two
// images a row's card holds, and a sidecar of the texts they write.
#pragma once

#include <string>

#include "tests/support/temp_folder.h"

namespace fvtest {

// Where one row of a table runs: a folder of its own below the test's
// temporary folder, the card inside it and the destination root beside it.
struct RowFolders {
    std::string folder;
    std::string card;
    std::string dest;
};

inline RowFolders rowFolders(const TempFolder& tmp, int index) {
    const std::string folder = tmp.file("row" + std::to_string(index));
    return {folder, folder + "/card", folder + "/dest"};
}

// Puts IMG_0001.JPG and IMG_0002.JPG (jpegBytes(1) and jpegBytes(2), a
// second apart) on `card`: the image a row is about and one beside it that
// every run copies as well. False when a file cannot be written.
bool writeTwoJpegs(const std::string& card);

// A sidecar packet of one description, under rdf:about="", holding `fields`
// in the dc namespace.
std::string dcSidecar(const std::string& fields);

}  // namespace fvtest
