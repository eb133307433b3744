#include "tests/support/exiftool_probe.h"

#include <sstream>

#include "share/util/childproc.h"

ExiftoolReading readWithExiftool(const std::string& path) {
  fv::ChildOptions options;
  options.argv = {"/usr/bin/exiftool", "-a", "-G1", "-s", "-validate", "-warning", "-error",
                  "-all", "--System:all", "--ExifTool:ExifToolVersion", path};
  options.captureStdout = true;
  const fv::ChildResult result = fv::runChild(options);
  ExiftoolReading reading;
  reading.ran = result.end == fv::ChildEnd::Exited;
  reading.output = result.stdoutText;
  reading.problems = result.stderrText;
  std::istringstream lines(result.stdoutText);
  std::string line;
  while (std::getline(lines, line)) {
    // "[XMP-dc]        Subject                         : a, b"; a name
    // longer than its column is followed by the colon at once.
    const size_t close = line.find(']');
    if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
    const size_t nameAt = line.find_first_not_of(' ', close + 1);
    const size_t nameEnd = nameAt == std::string::npos ? nameAt : line.find_first_of(" :", nameAt);
    const size_t colon = nameEnd == std::string::npos ? nameEnd : line.find(':', nameEnd);
    if (colon == std::string::npos) continue;
    const std::string group = line.substr(1, close - 1);
    const std::string name = line.substr(nameAt, nameEnd - nameAt);
    const std::string key = group + ":" + name;
    reading.tags[key] = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
    // Validation's "[minor]" notes (an empty date, a packet without its
    // wrapper) are advice, not trouble reading the file.
    const bool minor = reading.tags[key].rfind("[minor]", 0) == 0;
    if ((name == "Warning" || name == "Error") && !minor) {
      reading.problems += line + "\n";
    }
  }
  return reading;
}
