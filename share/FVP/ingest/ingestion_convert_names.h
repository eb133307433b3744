// Names the conversion and the second copies agree on: a copy's file name,
// the same name with another extension (a sidecar's, a DNG's), and the DNG
// the converter writes for a raw.
#pragma once

#include <string>
#include <vector>

namespace conversion_names {

// The file name of `path` ("/" and "\" both separate folders).
std::string fileNameOf(const std::string& path);

// The name with its extension (a "." followed by at least three characters)
// replaced by `extension`; false when the name has no such extension.
bool replaceExtension(const std::string& path, const char* extension, std::string& out);

// The DNG the converter writes for `raw` into `outputFolder`.
std::string dngPathFor(const std::string& raw, const std::string& outputFolder);

bool contains(const std::vector<std::string>& list, const std::string& item);

}  // namespace conversion_names
