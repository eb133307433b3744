// Reads a file back with the real ExifTool, as photographers' tools will.
#pragma once

#include <map>
#include <string>

struct ExiftoolReading {
  bool ran = false;
  std::string output;                       // "-G1 -s" lines
  std::string problems;                     // Warning and Error lines (not "[minor]"), stderr
  std::map<std::string, std::string> tags;  // "XMP-dc:Subject" -> value
};

// Runs exiftool with -a -G1 -s (and -validate) on the absolute `path`.
ExiftoolReading readWithExiftool(const std::string& path);
