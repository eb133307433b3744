// XMP into JPEG: arbitrary bytes as the JPEG a sidecar is merged into.
// Whatever the file holds, a merge leaves the header with the sidecar's
// packet alone before the picture data (with, at most, one description of
// the file itself added to its RDF, the whole well-formed XML), and any other
// outcome leaves the file as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_files.h"
#include "share/FVP/xmp/xml_wellformed.h"
#include "share/FVP/xmp/xmpjpeg.h"

namespace {

constexpr char kPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"fuzz\"/>"
    "</rdf:RDF></x:xmpmeta>";
constexpr char kRdfEnd[] = "</rdf:RDF>";
constexpr char kSignature[] = "http://ns.adobe.com/xap/1.0/";  // and its NUL

bool isFrameOrTable(uint8_t m) {
  return m == 0xC4 || m == 0xDB || (m >= 0xC0 && m <= 0xCF && m != 0xC8 && m != 0xCC);
}

// The sidecar's packet, or the same with one description added right
// before the end of its RDF, well-formed.
bool isTheSidecars(const std::string& packet) {
  const std::string sidecar = kPacket;
  if (packet == sidecar) return true;
  const size_t rdfEnd = sidecar.find(kRdfEnd);
  const std::string before = sidecar.substr(0, rdfEnd);
  const std::string after = sidecar.substr(rdfEnd);
  return packet.size() > sidecar.size() && packet.compare(0, before.size(), before) == 0 &&
         packet.compare(packet.size() - after.size(), after.size(), after) == 0 &&
         packet.compare(before.size(), 17, "<rdf:Description ") == 0 && xmlWellFormednessProblem(packet).empty();
}

// The standard XMP packets of the header up to SOS or EOI, walked by the
// merge's rules: before the first frame or table marker every marker has a
// length; from there on, as a decoder reads, bytes between segments are
// skipped and RSTn and TEM stand alone.
int packetsBeforeThePicture(const std::string& jpeg, bool& onlyTheSidecars) {
  const std::string head = std::string(kSignature) + '\0';
  int packets = 0;
  bool pastTables = false;
  size_t i = 2;
  for (;;) {
    while (pastTables && i < jpeg.size() && static_cast<uint8_t>(jpeg[i]) != 0xFF) ++i;
    while (i < jpeg.size() && static_cast<uint8_t>(jpeg[i]) == 0xFF) ++i;
    if (i >= jpeg.size()) return packets;
    const auto marker = static_cast<uint8_t>(jpeg[i++]);
    if (marker == 0xDA || marker == 0xD9) return packets;
    pastTables = pastTables || isFrameOrTable(marker);
    if (pastTables && (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))) continue;
    if (i + 2 > jpeg.size()) return packets;
    const size_t length = (static_cast<size_t>(static_cast<uint8_t>(jpeg[i])) << 8) | static_cast<uint8_t>(jpeg[i + 1]);
    if (length < 2 || i + length > jpeg.size()) return packets;
    const std::string payload = jpeg.substr(i + 2, length - 2);
    if (marker == 0xE1 && payload.compare(0, head.size(), head) == 0) {
      ++packets;
      if (!isTheSidecars(payload.substr(head.size()))) onlyTheSidecars = false;
    }
    i += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image = fuzzFolder("fuzz_xmpjpeg") + "/IMG_0001.JPG";
  const std::string sidecar = fuzzFolder("fuzz_xmpjpeg") + "/IMG_0001.xmp";
  writeFuzzFile(image, data, size);
  writeFuzzFile(sidecar, kPacket, sizeof kPacket - 1);
  const XmpMergeOutcome outcome = mergeSidecarIntoJpeg(image, sidecar, nullptr);
  const std::string after = readFuzzFile(image);
  if (outcome == XmpMergeOutcome::Merged) {
    bool onlyTheSidecars = true;
    if (packetsBeforeThePicture(after, onlyTheSidecars) != 1 || !onlyTheSidecars) __builtin_trap();
  } else if (after.size() != size || (size > 0 && std::memcmp(after.data(), data, size) != 0)) {
    __builtin_trap();
  }
  ::unlink(image.c_str());
  ::unlink(sidecar.c_str());
  return 0;
}
