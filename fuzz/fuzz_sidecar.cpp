// Develop-settings files: arbitrary bytes as a Camera Raw settings file and as
// a Lightroom preset. Whatever the file holds, the settings block handed to
// the sidecar closes every element it opens.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_files.h"
#include "share/FVP/xmp/sidecar.h"
#include "share/FVP/xmp/sidecar_text.h"
#include "share/util/ec.h"

namespace {

void check(const std::string& path, const uint8_t* data, size_t size) {
  writeFuzzFile(path, data, size);
  sidecarResetCache();
  const char* msg = nullptr;
  const char* block = get_rdf_crs(path.c_str(), &msg);
  if (block != nullptr) {
    XmlTagTracker tags;
    tags.feed(block);
    if (!tags.closingText().empty()) __builtin_trap();
  }
  ::unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(fuzzFolder("fuzz_sidecar") + "/settings.xmp", data, size);
  check(fuzzFolder("fuzz_sidecar") + "/preset.lrtemplate", data, size);
  ec_reset_for_tests();
  return 0;
}
