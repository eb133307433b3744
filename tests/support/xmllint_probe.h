// Reads a file with the real xmllint, the XML parser of libxml2, as a reader
// of sidecars would.
#pragma once

#include <string>

struct XmllintReading {
  bool ran = false;
  bool accepted = false;  // read as well-formed XML with nothing said
  std::string said;       // what xmllint wrote (namespace faults are only said)
};

// Runs xmllint --noout --nonet on the absolute `path`.
XmllintReading readWithXmllint(const std::string& path);
