// XMP into JPEG through the engine: a card's JPEG whose merge is refused or
// left undone keeps its bytes and its sidecar beside it, and the job log says
// why, of the sidecar by its image's name; a phone's JPEG keeps its Extended
// XMP and its gain map described, a photo sphere its projection and a depth
// photo its focus.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/xmp/xmpjpeg.h"
#include "tests/support/card_builder.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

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
    const std::string original = tmp.file("original" + std::to_string(index) + ".JPG");
    ASSERT_TRUE(fvtest::writeBytes(original, phone.file));
    const ExiftoolReading before = readWithExiftool(original);
    const ExiftoolReading after = readWithExiftool(run.dest + "/IMG_0001.JPG");
    ASSERT_TRUE(after.ran);
    EXPECT_EQ(after.problems, before.problems);
    ASSERT_EQ(after.tags.count("XMP-dc:Format"), 1u) << after.output;
    EXPECT_EQ(after.tags.at("XMP-dc:Format"), "card");
    EXPECT_EQ(after.tags.count("XMP-xmp:Rating"), 0u) << after.output;
    std::map<std::string, std::string> was, is;
    for (const std::string& group : row.groups) {
      for (const auto& [tag, value] : before.tags) {
        if (tag.rfind(group + ":", 0) == 0) was[tag] = value;
      }
      for (const auto& [tag, value] : after.tags) {
        if (tag.rfind(group + ":", 0) == 0) is[tag] = value;
      }
    }
    EXPECT_GE(was.size(), 4u) << before.output;
    EXPECT_EQ(is, was) << after.output;
    EXPECT_EQ(fvtest::listTree(run.dest), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
  }
}

}  // namespace
