#include "tests/support/xmllint_probe.h"

#include "share/util/childproc.h"

XmllintReading readWithXmllint(const std::string& path) {
  fv::ChildOptions options;
  options.argv = {"/usr/bin/xmllint", "--noout", "--nonet", path};
  const fv::ChildResult result = fv::runChild(options);
  XmllintReading reading;
  reading.ran = result.end == fv::ChildEnd::Exited;
  reading.said = result.stderrText;
  // A namespace fault leaves the exit status 0 but is reported all the same.
  reading.accepted = result.succeeded() && reading.said.empty();
  return reading;
}
