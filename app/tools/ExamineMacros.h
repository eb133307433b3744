// The macro listing the examine window expands for a file: every Exif macro,
// then every IPTC template macro, one per line as "\tname: {@name}".
#pragma once

#include <string>

const std::string &examineMacroListing();
