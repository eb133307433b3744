// XMP into JPEG through the engine: a card's JPEG whose merge is refused or
// left undone keeps its bytes and its sidecar beside it, and the job log says
// why, of the sidecar by its image's name; a phone's JPEG keeps its Extended
// XMP and its gain map described, a photo sphere its projection and a depth
// photo its focus.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/xmp/xmpjpeg.h"
#include "tests/support/card_builder.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"
#include "tests/support/xmllint_probe.h"

namespace {

using fvtest::Bytes;
using fvtest::contains;
using fvtest::IngestionArgsBuilder;

const std::string kSidecar =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>card</dc:format>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n";

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The standard XMP packets of a JPEG's header, each as its segment holds it.
std::vector<std::string> packetsOf(const std::string& jpeg) {
  const std::string head = std::string("http://ns.adobe.com/xap/1.0/") + '\0';
  std::vector<std::string> out;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) != 0xDA) {
    const size_t end = i + 2 + ((static_cast<size_t>(static_cast<uint8_t>(jpeg[i + 2])) << 8) |
                                static_cast<uint8_t>(jpeg[i + 3]));
    if (end > jpeg.size()) break;
    if (jpeg.compare(i + 4, head.size(), head) == 0) out.push_back(jpeg.substr(i + 4 + head.size(), end - i - 4 - head.size()));
    i = end;
  }
  return out;
}

struct MergeRun {
  JobOutcome out;
  std::string dest;
};

// Ingests a card of IMG_0001.JPG (`jpeg`) with its sidecar and one more
// JPEG, merging sidecars into JPEGs.
MergeRun ingest(TempFolder& tmp, const std::string& row, const std::string& jpeg, const std::string& sidecar) {
  const std::string card = tmp.file(row + "/card");
  const std::string dest = tmp.file(row + "/dest");
  EXPECT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", jpeg, 1700000000));
  EXPECT_TRUE(fvtest::writeCardFile(card, "IMG_0001.xmp", sidecar, 1700000000));
  EXPECT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", fvtest::jpegBytes(2), 1700000001));
  return {runJob(IngestionArgsBuilder(card, dest).set(kArgXmpToJpeg, "1").build(), card), dest};
}

// Each merge refused for the JPEG's sake names its reason in the job log,
// with the sidecar left beside the JPEG under its image's name; the camera's
// packet stays byte for byte and the run ends as failed.
TEST(IngestionXmpMergeTest, TheJobLogNamesTheReasonOfEveryRefusedMerge) {
  fvtest::JpegOptions withPacket;
  withPacket.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><x:camera/></x:xmpmeta>";
  const Bytes jpeg = fvtest::buildJpeg(withPacket);
  // An index that places the second picture ten bytes before it starts.
  Bytes misplaced = fvtest::multiPictureJpeg(jpeg, {}, fvtest::buildJpeg({}));
  const size_t entry = misplaced.size() - fvtest::buildJpeg({}).size() - 10;  // the second picture, less ten
  size_t tiffAt = 0;
  for (size_t i = 2; i + 8 < misplaced.size(); ++i) {
    if (misplaced[i] == 'M' && misplaced[i + 1] == 'P' && misplaced[i + 2] == 'F' && misplaced[i + 3] == 0) {
      tiffAt = i + 4;
      break;
    }
  }
  ASSERT_NE(tiffAt, 0u);
  for (int i = 0; i < 4; ++i) misplaced[tiffAt + 50 + static_cast<size_t>(i)] = static_cast<uint8_t>((entry - tiffAt) >> (8 * i));
  const struct {
    const char* what;
    Bytes jpeg;
    const char* reason;
  } rows[] = {
      {"an index placing a picture where none starts", misplaced,
       "Unreadable multi-picture index in JPEG file: it places a picture where none starts; not merged"},
      {"garbage between segments", fvtest::withBytesBeforeMarker(jpeg, 0xDB, {0x00, 0x11}),
       "garbage data found in JPEG file"},
      {"a header cut short", Bytes(jpeg.begin(), jpeg.begin() + 40), "Premature EOF in JPEG file"},
  };
  TempFolder tmp;
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const MergeRun run = ingest(tmp, "row" + std::to_string(index++), asText(row.jpeg), kSidecar);
    EXPECT_FALSE(run.out.ok);
    EXPECT_FALSE(contains(run.out.log, "SUCCESS")) << run.out.log;
    EXPECT_TRUE(fvtest::readWholeFile(run.dest + "/IMG_0001.JPG") == asText(row.jpeg));
    EXPECT_EQ(fvtest::readWholeFile(run.dest + "/IMG_0001.xmp"), kSidecar);
    EXPECT_TRUE(contains(run.out.log, "\nXMP sidecar " + run.dest +
                                          "/IMG_0001.xmp not merged, the JPEG is left as it was: " + row.reason + "\n"))
        << run.out.log;
    EXPECT_TRUE(contains(run.out.log, "can't write XMP to JPEG: \"" + run.dest + "/IMG_0001.JPG\"")) << run.out.log;
    EXPECT_FALSE(contains(run.out.log, kTemporaryPrefix)) << run.out.log;
  }
}

// A sidecar the JPEG cannot take whole (too large for a segment, or giving
// what the phone's packet says of the file itself) is named by its image's
// name, never by the copy's hidden temporary one; the JPEG keeps its bytes.
TEST(IngestionXmpMergeTest, ASidecarLeftBesideItsJpegIsNamedByItsImage) {
  const fvtest::PhoneJpeg phone = fvtest::phoneJpeg();
  const std::string huge = replaced(kSidecar, "</x:xmpmeta>", std::string(kMaxXmpPacketInJpeg, ' ') + "</x:xmpmeta>");
  const std::string givesTheGuid = replaced(
      kSidecar, "xmlns:dc=", "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"0\" xmlns:dc=");
  const struct {
    const char* what;
    std::string sidecar;
    std::string said;
  } rows[] = {
      {"a sidecar over 64 KB", huge,
       " of " + std::to_string(huge.size()) + " bytes is too large to embed in its JPEG; the sidecar is kept\n"},
      {"a sidecar giving the phone's GUID", givesTheGuid,
       " not merged, the JPEG keeps its own packet: it describes the file itself (hdrgm:Version, "
       "xmpNote:HasExtendedXMP, Container:Directory) and the sidecar gives xmpNote:HasExtendedXMP itself\n"},
  };
  TempFolder tmp;
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const MergeRun run = ingest(tmp, "row" + std::to_string(index++), asText(phone.file), row.sidecar);
    EXPECT_TRUE(run.out.ok) << run.out.log;
    EXPECT_TRUE(fvtest::readWholeFile(run.dest + "/IMG_0001.JPG") == asText(phone.file));
    EXPECT_EQ(fvtest::readWholeFile(run.dest + "/IMG_0001.xmp"), row.sidecar);
    EXPECT_TRUE(contains(run.out.log, "\nXMP sidecar " + run.dest + "/IMG_0001.xmp" + row.said)) << run.out.log;
    EXPECT_FALSE(contains(run.out.log, kTemporaryPrefix)) << run.out.log;
  }
}

// A phone's JPEG with Extended XMP and a gain map, merged by a run: ExifTool
// reads the card's fields, the extended XMP and the gain map's description
// in the copy, with no warning the original did not give.
TEST(IngestionXmpMergeTest, APhonesJpegIsMergedWithItsOwnDescriptionKept) {
  const fvtest::PhoneJpeg phone = fvtest::phoneJpeg();
  TempFolder tmp;
  const MergeRun run = ingest(tmp, "phone", asText(phone.file), kSidecar);
  ASSERT_TRUE(run.out.ok) << run.out.log;
  ASSERT_TRUE(fvtest::writeBytes(tmp.file("original.JPG"), phone.file));
  ExiftoolReading before = readWithExiftool(tmp.file("original.JPG"));
  ExiftoolReading after = readWithExiftool(run.dest + "/IMG_0001.JPG");
  ASSERT_TRUE(after.ran);
  EXPECT_EQ(after.problems, before.problems);
  EXPECT_EQ(after.tags["XMP-dc:Format"], "card") << after.output;
  EXPECT_EQ(after.tags.count("XMP-xmp:Rating"), 0u) << after.output;
  EXPECT_EQ(after.tags["XMP-xmpNote:HasExtendedXMP"], phone.guid) << after.output;
  EXPECT_EQ(after.tags["XMP-GCamera:HdrPlusMakernote"], before.tags["XMP-GCamera:HdrPlusMakernote"]);
  EXPECT_EQ(after.tags["XMP-hdrgm:Version"], "1.0");
  EXPECT_EQ(after.tags["XMP-Container:DirectoryItemSemantic"], "GainMap");
  EXPECT_EQ(after.tags["XMP-Container:DirectoryItemLength"], std::to_string(phone.gainMap.size()));
  EXPECT_EQ(fvtest::listTree(run.dest), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
}

// Reads the card's file `jpeg` (written as `original`) and its merged copy
// `copy` with ExifTool: the copy carries the card sidecar's fields and no
// warning the original did not give, and every tag of `groups` as the
// original has it (at least `fewest` of them).
void expectMergedKeeping(const std::string& original, const Bytes& jpeg, const std::string& copy,
                         const std::vector<std::string>& groups, size_t fewest) {
  ASSERT_TRUE(fvtest::writeBytes(original, jpeg));
  const ExiftoolReading before = readWithExiftool(original);
  const ExiftoolReading after = readWithExiftool(copy);
  ASSERT_TRUE(after.ran);
  EXPECT_EQ(after.problems, before.problems);
  ASSERT_EQ(after.tags.count("XMP-dc:Format"), 1u) << after.output;
  EXPECT_EQ(after.tags.at("XMP-dc:Format"), "card");
  EXPECT_EQ(after.tags.count("XMP-xmp:Rating"), 0u) << after.output;
  std::map<std::string, std::string> was, is;
  for (const std::string& group : groups) {
    for (const auto& [tag, value] : before.tags) {
      if (tag.rfind(group + ":", 0) == 0) was[tag] = value;
    }
    for (const auto& [tag, value] : after.tags) {
      if (tag.rfind(group + ":", 0) == 0) is[tag] = value;
    }
  }
  EXPECT_GE(was.size(), fewest) << before.output;
  EXPECT_EQ(is, was) << after.output;
}

// A photo sphere and a depth photo merged by a run with the card's sidecar:
// ExifTool reads every GPano and GFocus value of the copy as it read the
// card's file (the depth map and original picture still found in the
// Extended XMP), with no warning the original did not give, and the card's
// fields beside them.
TEST(IngestionXmpMergeTest, APhotoSphereAndADepthPhotoKeepTheirProjectionAndFocus) {
  const struct {
    const char* what;
    std::string mainPacket;
    const char* extended;
    std::vector<std::string> groups;  // ExifTool's groups read as before
  } rows[] = {
      {"a phone's photo sphere", fvtest::photoSpherePacket(), "", {"XMP-GPano"}},
      {"a 360 camera's photo sphere", fvtest::sphereCameraPacket(), "", {"XMP-GPano"}},
      {"a depth photo", fvtest::depthPhotoPacket(), fvtest::kDepthPhotoData,
       {"XMP-GFocus", "XMP-GDepth", "XMP-GImage"}},
      {"a VR photo", fvtest::vrPhotoPacket(), fvtest::kVrPhotoData, {"XMP-GPano", "XMP-GImage", "XMP-GAudio"}},
  };
  TempFolder tmp;
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fvtest::PhoneJpegOptions options;
    options.mainPacket = row.mainPacket;
    options.extendedProperties = row.extended;
    options.gainMap = false;
    const fvtest::PhoneJpeg phone = fvtest::phoneJpeg(options);
    const MergeRun run = ingest(tmp, "row" + std::to_string(index++), asText(phone.file), kSidecar);
    ASSERT_TRUE(run.out.ok) << run.out.log;
    expectMergedKeeping(tmp.file("original" + std::to_string(index) + ".JPG"), phone.file,
                        run.dest + "/IMG_0001.JPG", row.groups, 4);
    EXPECT_EQ(fvtest::listTree(run.dest), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
  }
}

// A 360 camera's photo sphere whose XMP segment goes on after the packet's
// trailer with padding (a NUL, as one camera writes it, or NULs and blanks),
// merged by a run with the card's sidecar: the padding is no part of the
// packet, so the copy carries the card's fields beside every GPano value
// ExifTool read in the card's file, in a packet xmllint reads as
// well-formed XML. Anything else after the trailer, or padding after a
// packet without one, leaves the JPEG its own packet and the sidecar beside
// it, as a packet that is no XML does.
TEST(IngestionXmpMergeTest, APhotoSphereWhosePacketIsFollowedByPaddingIsMerged) {
  const std::string header = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  const std::string trailer = "\n<?xpacket end=\"r\"?>";
  const std::string sphere = fvtest::sphereCameraPacket();
  const struct {
    const char* what;
    std::string segment;  // what the segment holds after its signature and NUL
    bool merged;
  } rows[] = {
      {"one NUL after the trailer", header + sphere + trailer + std::string(1, '\0'), true},
      {"NULs and blanks after the trailer", header + sphere + trailer + std::string("\0\0 \r\n\t\0  \0", 10), true},
      {"blanks after a trailer in single quotes", header + sphere + "\n<?xpacket end='w'?>  \n", true},
      {"an element after the trailer", header + sphere + trailer + std::string("\0<x:xmpmeta/>", 13), false},
      {"text after the trailer's NUL", header + sphere + trailer + std::string("\0\0garbage", 9), false},
      {"a NUL after a packet without a trailer", header + sphere + std::string(1, '\0'), false},
  };
  TempFolder tmp;
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fvtest::JpegOptions options;
    options.exifTiff = fvtest::cameraMakeTiff();
    options.xmp = row.segment;
    const Bytes jpeg = fvtest::buildJpeg(options);
    ASSERT_EQ(packetsOf(asText(jpeg)), std::vector<std::string>{row.segment});
    const MergeRun run = ingest(tmp, "row" + std::to_string(index++), asText(jpeg), kSidecar);
    ASSERT_TRUE(run.out.ok) << run.out.log;
    const std::string copy = run.dest + "/IMG_0001.JPG";
    if (!row.merged) {
      EXPECT_TRUE(fvtest::readWholeFile(copy) == asText(jpeg));
      EXPECT_EQ(fvtest::readWholeFile(run.dest + "/IMG_0001.xmp"), kSidecar);
      EXPECT_TRUE(contains(run.out.log, "\nXMP sidecar " + run.dest +
                                            "/IMG_0001.xmp not merged, the JPEG keeps its own packet: its own XMP "
                                            "packet is not well-formed XML ("))
          << run.out.log;
      continue;
    }
    EXPECT_FALSE(contains(run.out.log, "not merged")) << run.out.log;
    EXPECT_EQ(fvtest::listTree(run.dest), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));

    // The segment holds the merged packet alone, well-formed to xmllint.
    const std::vector<std::string> packets = packetsOf(fvtest::readWholeFile(copy));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].find('\0'), std::string::npos);
    const std::string written = tmp.file("written" + std::to_string(index) + ".xmp");
    tmp.write("written" + std::to_string(index) + ".xmp", packets[0]);
    const XmllintReading lint = readWithXmllint(written);
    ASSERT_TRUE(lint.ran);
    EXPECT_TRUE(lint.accepted) << lint.said << packets[0];

    expectMergedKeeping(tmp.file("original" + std::to_string(index) + ".JPG"), jpeg, copy, {"XMP-GPano"}, 10);
  }
}

}  // namespace
