// Develop-settings files: arbitrary bytes as a Camera Raw settings file and as
// a Lightroom preset. Whatever the file holds, the settings block handed to
// the sidecar closes every element it opens.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "share/FVP/xmp/sidecar.h"
#include "share/FVP/xmp/sidecar_text.h"
#include "share/util/ec.h"

namespace {

const std::string& folder() {
  static const std::string path = [] {
    char pattern[] = "/tmp/fv_fuzz_sidecar.XXXXXX";
    if (mkdtemp(pattern) == nullptr) __builtin_trap();
    return std::string(pattern);
  }();
  return path;
}

void check(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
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
  check(folder() + "/settings.xmp", data, size);
  check(folder() + "/preset.lrtemplate", data, size);
  ec_reset_for_tests();
  return 0;
}
