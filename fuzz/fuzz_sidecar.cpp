// Develop-settings files and metadata templates: arbitrary bytes as a Camera
// Raw settings file, as a Lightroom preset and as a template. Whatever the
// file holds, the settings block handed to the sidecar closes every element
// it opens, and a sidecar made from the template is well-formed XML.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_files.h"
#include "share/FVP/xmp/sidecar.h"
#include "share/FVP/xmp/sidecar_text.h"
#include "share/FVP/xmp/xml_wellformed.h"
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

void checkTemplate(const std::string& folder, const uint8_t* data, size_t size) {
  const std::string templ = folder + "/template.xmp";
  const std::string sidecar = folder + "/IMG_0001.xmp";
  writeFuzzFile(templ, data, size);
  sidecarResetCache();
  const char* msg = nullptr;
  bool made = false;
  if (sidecar_copy(templ.c_str(), sidecar.c_str(), "", &msg, "IMG_0001", "20240102_030405", "0001",
                   (folder + "/IMG_0001.JPG").c_str(), &made, "")) {
    if (!xmlWellFormednessProblem(readFuzzFile(sidecar)).empty()) __builtin_trap();
  }
  // The checker itself, on the bytes as a packet.
  xmlWellFormednessProblem(std::string(reinterpret_cast<const char*>(data), size));
  ::unlink(sidecar.c_str());
  ::unlink(templ.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(fuzzFolder("fuzz_sidecar") + "/settings.xmp", data, size);
  check(fuzzFolder("fuzz_sidecar") + "/preset.lrtemplate", data, size);
  checkTemplate(fuzzFolder("fuzz_sidecar"), data, size);
  ec_reset_for_tests();
  return 0;
}
