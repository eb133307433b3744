// XMP into JPEG on the files phones and editing tools write: what the JPEG's
// own packet says of the file itself (Extended XMP, a gain map, a motion
// photo) stays in the merged packet or the JPEG is left as it was, and a
// multi-picture index is read as the picture comparison reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "share/FVP/ingest/image_data_match.h"
#include "share/FVP/xmp/xml_wellformed.h"
#include "share/FVP/xmp/xmpjpeg.h"
#include "share/imagefile/bytereader.h"
#include "share/imagefile/jpegverify.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/md5.h"
#include "tests/support/picture_list.h"
#include "tests/support/temp_folder.h"

namespace {

using fvtest::Bytes;

const std::string kSidecar =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag><rdf:li>merged</rdf:li>"
    "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>\n";

Bytes asBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes readBytes(const std::string& path) { return asBytes(TempFolder::read(path)); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The segments before the first scan, each whole with its marker.
std::vector<Bytes> headerSegments(const Bytes& jpeg) {
  std::vector<Bytes> out;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    const size_t end = i + 2 + ((static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3]);
    if (end > jpeg.size()) break;
    out.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
  return out;
}

bool payloadStartsWith(const Bytes& segment, const std::string& head) {
  return segment.size() >= 4 + head.size() && std::equal(head.begin(), head.end(), segment.begin() + 4);
}

std::vector<Bytes> segmentsStarting(const Bytes& jpeg, const std::string& head) {
  std::vector<Bytes> out;
  for (const Bytes& s : headerSegments(jpeg)) {
    if (payloadStartsWith(s, head)) out.push_back(s);
  }
  return out;
}

// The standard XMP packets of the header.
std::vector<std::string> packetsOf(const Bytes& jpeg) {
  const std::string head = std::string("http://ns.adobe.com/xap/1.0/") + '\0';
  std::vector<std::string> out;
  for (const Bytes& s : segmentsStarting(jpeg, head)) out.emplace_back(s.begin() + 4 + head.size(), s.end());
  return out;
}

// The Extended XMP as its segments carry it, put together by their offsets.
std::string extendedPacketOf(const Bytes& jpeg) {
  const std::string head = std::string("http://ns.adobe.com/xmp/extension/") + '\0';
  std::string whole;
  for (const Bytes& s : segmentsStarting(jpeg, head)) {
    ByteReader r(s.data() + 4 + head.size() + 32, 8, true);
    const uint32_t length = r.u32();
    const uint32_t offset = r.u32();
    whole.resize(length);
    const size_t part = s.size() - 4 - head.size() - 40;
    if (offset + part <= whole.size()) std::copy(s.end() - static_cast<std::ptrdiff_t>(part), s.end(), whole.begin() + offset);
  }
  return whole;
}

// Where the multi-picture index places each picture after the first: the
// file position of the TIFF header plus the offset, and the size.
struct PlacedPicture {
  uint64_t at;
  uint32_t offset;
  uint32_t size;
};

std::vector<PlacedPicture> laterPictures(const Bytes& jpeg) {
  const fvtest::PictureList list = fvtest::pictureListOf(jpeg);
  std::vector<PlacedPicture> out;
  for (size_t i = 0; i < list.offsets.size(); ++i) {
    if (list.offsets[i] != 0) out.push_back({list.tiffAt + list.offsets[i], list.offsets[i], list.sizes[i]});
  }
  return out;
}

bool startsAPicture(const Bytes& jpeg, uint64_t at) {
  return at + 3 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] == 0xD8 && jpeg[at + 2] == 0xFF;
}

// `xmp` as a camera writes it into its segment: the packet's header, the
// XMP, the trailer, then `after` (padding, or whatever the camera left).
std::string inPacket(const std::string& xmp, const std::string& after) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + xmp + "\n<?xpacket end=\"r\"?>" +
         after;
}

class XmpJpegOwnDescriptionTest : public ::testing::Test {
 protected:
  void place(const Bytes& jpeg, const std::string& sidecarText) {
    ASSERT_TRUE(fvtest::writeBytes(image, jpeg));
    dir.write("IMG_0001.xmp", sidecarText);
  }
  bool sidecarStays() const {
    struct stat st{};
    return ::stat(sidecar.c_str(), &st) == 0;
  }
  // Merges `sidecarText` into `jpeg` placed as the image: the merged file's
  // one packet is the sidecar's with the file's own properties added, well
  // formed, the phone's rating gone.
  void mergeInto(const Bytes& jpeg, const std::string& sidecarText, Bytes& merged, std::string& packet) {
    place(jpeg, sidecarText);
    std::string note;
    ASSERT_EQ(mergeXmpIntoJpeg(image, true, &note), XmpMergeOutcome::Merged) << note << host.resultsText();
    merged = readBytes(image);
    const std::vector<std::string> packets = packetsOf(merged);
    ASSERT_EQ(packets.size(), 1u);
    packet = packets[0];
    EXPECT_EQ(xmlWellFormednessProblem(packet), "");
    EXPECT_EQ(packet.find("Rating"), std::string::npos) << packet;
  }
  // Decodes the bytes of a picture in the file with libjpeg.
  bool decodes(const Bytes& picture) {
    const std::string path = dir.file("picture.jpg");
    return fvtest::writeBytes(path, picture) && checkjpeg(path.c_str());
  }

  FakeShellHost host;
  TempFolder dir;
  std::string image = dir.file("IMG_0001.JPG");
  std::string sidecar = dir.file("IMG_0001.xmp");
  std::string original = dir.file("original.JPG");
};

// The main packet of a phone's JPEG with its description written in other
// ways phones and tools write it.
std::string asElements() {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:GContainer=\"http://ns.google.com/photos/1.0/container/\" "
         "xmlns:GContainerItem=\"http://ns.google.com/photos/1.0/container/item/\">"
         "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<r:Description r:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>5</xmp:Rating>"
         "</r:Description>"
         "<r:Description r:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
         "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\">"
         "<xmpNote:HasExtendedXMP>{GUID}</xmpNote:HasExtendedXMP><hdrgm:Version>1.0</hdrgm:Version>"
         "<GContainer:Directory><r:Seq><r:li r:parseType='Resource'><GContainer:Item GContainerItem:Mime=\"image/jpeg\" "
         "GContainerItem:Semantic=\"Primary\"/></r:li><r:li r:parseType='Resource'><GContainer:Item "
         "GContainerItem:Length=\"{LENGTH}\" GContainerItem:Mime=\"image/jpeg\" GContainerItem:Semantic=\"GainMap\"/>"
         "</r:li></r:Seq></GContainer:Directory></r:Description></r:RDF></x:xmpmeta>";
}

// An iPhone marks its gain map in the primary picture's packet.
std::string asIphone() {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:HDRGainMap=\"http://ns.apple.com/HDRGainMap/1.0/\" "
         "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmpNote:HasExtendedXMP=\"{GUID}\" xmp:Rating=\"5\">"
         "<HDRGainMap:HDRGainMapVersion>131072</HDRGainMap:HDRGainMapVersion>"
         "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::string asMotionPhoto() {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
         "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
         "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" "
         "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "GCamera:MotionPhoto=\"1\" GCamera:MotionPhotoVersion=\"1\" "
         "GCamera:MotionPhotoPresentationTimestampUs=\"968644\" xmpNote:HasExtendedXMP=\"{GUID}\" "
         "xmp:Rating=\"5\"><Container:Directory><rdf:Seq>"
         "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/jpeg\" Item:Semantic=\"Primary\" "
         "Item:Length=\"0\" Item:Padding=\"0\"/></rdf:li>"
         "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/jpeg\" Item:Semantic=\"GainMap\" "
         "Item:Length=\"{LENGTH}\"/></rdf:li></rdf:Seq></Container:Directory></rdf:Description></rdf:RDF>"
         "</x:xmpmeta>";
}

// Phones of other makers mark a motion photo for their own galleries beside
// the fields every reader knows: where the video starts and how long it is.
std::string asMakersMotionPhoto() {
  return replaced(asMotionPhoto(), "xmp:Rating=\"5\"",
                  "xmlns:OpCamera=\"http://ns.oplus.com/photos/1.0/camera/\" "
                  "xmlns:VCamera=\"http://ns.vivo.com/photos/1.0/camera/\" "
                  "OpCamera:MotionPhotoPrimaryPresentationTimestampUs=\"968644\" OpCamera:MotionPhotoOwner=\"oplus\" "
                  "OpCamera:OLivePhotoVersion=\"2\" OpCamera:MotionPhotoFeatureFlag=\"1\" "
                  "OpCamera:VideoLength=\"{LENGTH}\" OpCamera:MotionPhotoVideoStart=\"0\" "
                  "OpCamera:MotionPhotoVideoEnd=\"0\" VCamera:VMotionPhotoVersion=\"1\" "
                  "VCamera:VMotionPhotoSource=\"1\" VCamera:VMediaKitVersion=\"1.0.0.5\" xmp:Rating=\"5\"");
}

// The phone's file merged: the sidecar's fields replace the phone's own
// (its rating goes), while the reference to the Extended XMP, the gain map's
// description and the pictures stay, and ExifTool reads the file as it read
// the phone's, with no new warning.
TEST_F(XmpJpegOwnDescriptionTest, APhonesJpegKeepsWhatItsPacketSaysOfTheFile) {
  // Sidecars whose RDF has another prefix, and whose namespaces give the
  // phone's prefix Item to another namespace.
  const std::string otherRdfPrefix =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><R:RDF xmlns:R=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<R:Description R:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><R:Bag>"
      "<R:li>merged</R:li></R:Bag></dc:subject></R:Description></R:RDF></x:xmpmeta>";
  const std::string prefixTaken = replaced(
      replaced(kSidecar, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">",
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:Item=\"http://example.com/other/\">"),
      "</rdf:Description>", "<Item:Shelf>B4</Item:Shelf></rdf:Description>");
  const struct {
    const char* what;
    std::string mainPacket;
    std::string sidecarText;
    std::string containerGroup;  // ExifTool's group for the directory; "" for none
    std::vector<std::string> kept;  // tags read back as they were
  } cases[] = {
      {"as a phone writes it", fvtest::phoneMainPacket(), kSidecar, "XMP-Container", {"XMP-hdrgm:Version"}},
      {"as elements, in two descriptions, other prefixes", asElements(), kSidecar, "XMP-GContainer",
       {"XMP-hdrgm:Version"}},
      {"a motion photo of other makers", asMakersMotionPhoto(), kSidecar, "XMP-Container",
       {"XMP-GCamera:MotionPhoto", "XMP-OpCamera:MotionPhotoPrimaryPresentationTimestampUs",
        "XMP-OpCamera:MotionPhotoOwner", "XMP-OpCamera:OLivePhotoVersion", "XMP-OpCamera:MotionPhotoFeatureFlag",
        "XMP-OpCamera:VideoLength", "XMP-OpCamera:MotionPhotoVideoStart", "XMP-OpCamera:MotionPhotoVideoEnd",
        "XMP-VCamera:VMotionPhotoVersion", "XMP-VCamera:VMotionPhotoSource", "XMP-VCamera:VMediaKitVersion"}},
      {"a motion photo", asMotionPhoto(), kSidecar, "XMP-Container",
       {"XMP-GCamera:MotionPhoto", "XMP-GCamera:MotionPhotoVersion"}},
      {"an iPhone's gain map", asIphone(), kSidecar, "", {"XMP-HDRGainMap:HDRGainMapVersion"}},
      {"a sidecar whose RDF has another prefix", fvtest::phoneMainPacket(), otherRdfPrefix, "XMP-Container",
       {"XMP-hdrgm:Version"}},
      {"a sidecar giving the phone's prefix to another namespace", fvtest::phoneMainPacket(), prefixTaken,
       "XMP-Container", {"XMP-hdrgm:Version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fvtest::PhoneJpegOptions options;
    options.mainPacket = c.mainPacket;
    const fvtest::PhoneJpeg phone = fvtest::phoneJpeg(options);
    ASSERT_TRUE(fvtest::writeBytes(original, phone.file));
    const ExiftoolReading before = readWithExiftool(original);
    ASSERT_TRUE(before.ran);
    ASSERT_EQ(before.tags.count("XMP-xmpNote:HasExtendedXMP"), 1u) << before.output;
    ASSERT_EQ(before.tags.count("XMP-GCamera:HdrPlusMakernote"), 1u) << before.output;

    Bytes merged;
    std::string packet;
    ASSERT_NO_FATAL_FAILURE(mergeInto(phone.file, c.sidecarText, merged, packet));

    // The extended segments as they were, and the GUID still their MD5.
    const std::string head = std::string("http://ns.adobe.com/xmp/extension/") + '\0';
    EXPECT_TRUE(segmentsStarting(merged, head) == segmentsStarting(phone.file, head));
    EXPECT_EQ(extendedPacketOf(merged), phone.extendedPacket);

    const ExiftoolReading after = readWithExiftool(image);
    ASSERT_TRUE(after.ran);
    EXPECT_EQ(after.problems, before.problems);
    EXPECT_EQ(after.output.find("extended XMP"), std::string::npos) << after.output;
    ASSERT_EQ(after.tags.count("XMP-dc:Subject"), 1u) << after.output;
    EXPECT_EQ(after.tags.at("XMP-dc:Subject"), "merged");
    EXPECT_EQ(after.tags.count("XMP-xmp:Rating"), 0u) << after.output;
    ASSERT_EQ(after.tags.count("XMP-xmpNote:HasExtendedXMP"), 1u) << after.output;
    EXPECT_EQ(after.tags.at("XMP-xmpNote:HasExtendedXMP"), fvtest::md5Hex(phone.extendedPacket));
    ASSERT_EQ(after.tags.count("XMP-GCamera:HdrPlusMakernote"), 1u) << "the extended XMP is not read\n"
                                                                      << after.output;
    EXPECT_EQ(after.tags.at("XMP-GCamera:HdrPlusMakernote"), before.tags.at("XMP-GCamera:HdrPlusMakernote"));
    for (const std::string& tag : c.kept) {
      ASSERT_EQ(after.tags.count(tag), 1u) << tag << "\n" << after.output;
      EXPECT_EQ(after.tags.at(tag), before.tags.at(tag)) << tag;
    }
    if (!c.containerGroup.empty()) {
      for (const char* field : {":DirectoryItemSemantic", ":DirectoryItemLength", ":DirectoryItemMime"}) {
        const std::string tag = c.containerGroup + field;
        ASSERT_EQ(after.tags.count(tag), 1u) << tag << "\n" << after.output;
        EXPECT_EQ(after.tags.at(tag), before.tags.at(tag)) << tag;
      }
      EXPECT_EQ(after.tags.at(c.containerGroup + ":DirectoryItemSemantic"), "GainMap");
      EXPECT_EQ(after.tags.at(c.containerGroup + ":DirectoryItemLength"), std::to_string(phone.gainMap.size()));
    }

    // The gain map: where the index places it, whole, and decoded.
    const std::vector<PlacedPicture> pictures = laterPictures(merged);
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_EQ(pictures[0].at + phone.gainMap.size(), merged.size());
    EXPECT_TRUE(Bytes(merged.end() - static_cast<std::ptrdiff_t>(phone.gainMap.size()), merged.end()) == phone.gainMap);
    EXPECT_TRUE(decodes(phone.gainMap));
    EXPECT_TRUE(checkjpeg(image.c_str()));
    EXPECT_EQ(compareImageData(original.c_str(), image.c_str()), ImageDataMatch::Same);
    EXPECT_FALSE(sidecarStays());
  }
}

// How a picture is projected (GPano) and focused (GFocus) stays in the
// merged packet, declared where it is added, value for value as ExifTool
// read it before; a value the sidecar gives itself is the sidecar's.
TEST_F(XmpJpegOwnDescriptionTest, APhotoSphereAndADepthPhotoKeepTheirProjectionAndFocus) {
  const std::string givesProjection =
      replaced(replaced(kSidecar, "xmlns:dc=",
                        "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" GPano:ProjectionType=\"cylindrical\" "
                        "xmlns:dc="),
               "</rdf:Description>",
               "<P:InitialViewHeadingDegrees xmlns:P=\"http://ns.google.com/photos/1.0/panorama/\">180"
               "</P:InitialViewHeadingDegrees></rdf:Description>");
  const std::string givesFocus =
      replaced(kSidecar, "xmlns:dc=",
               "xmlns:F=\"http://ns.google.com/photos/1.0/focus/\" F:FocalDistance=\"3.5\" xmlns:dc=");
  const std::string prefixTaken = replaced(
      replaced(kSidecar, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">",
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:GPano=\"http://example.com/other/\" "
               "xmlns:GFocus=\"http://example.com/other/\">"),
      "</rdf:Description>", "<GPano:Shelf>B4</GPano:Shelf><GFocus:Bin>B5</GFocus:Bin></rdf:Description>");
  const struct {
    const char* what;
    std::string mainPacket;
    const char* extended;  // the Extended XMP's properties; "" for a phone's maker note
    std::string sidecarText;
    std::map<std::string, std::string> sidecarGives;
  } cases[] = {
      {"a phone's photo sphere", fvtest::photoSpherePacket(), "", kSidecar, {}},
      {"a 360 camera's photo sphere, as elements", fvtest::sphereCameraPacket(), "", kSidecar, {}},
      {"a 360 camera's photo sphere, a NUL after its packet's trailer",
       inPacket(fvtest::sphereCameraPacket(), std::string(1, '\0')), "", kSidecar, {}},
      {"a phone's photo sphere, NULs and blanks after its packet's trailer",
       inPacket(fvtest::photoSpherePacket(), std::string("\0 \n\0\0\t ", 7)), "", kSidecar, {}},
      {"a depth photo", fvtest::depthPhotoPacket(), fvtest::kDepthPhotoData, kSidecar, {}},
      {"a VR photo with its right eye and its sound", fvtest::vrPhotoPacket(), fvtest::kVrPhotoData, kSidecar, {}},
      {"a photo sphere whose sidecar gives its projection and view", fvtest::photoSpherePacket(), "", givesProjection,
       {{"XMP-GPano:ProjectionType", "cylindrical"}, {"XMP-GPano:InitialViewHeadingDegrees", "180"}}},
      {"a 360 camera's sphere whose sidecar gives its projection", fvtest::sphereCameraPacket(), "", givesProjection,
       {{"XMP-GPano:ProjectionType", "cylindrical"}, {"XMP-GPano:InitialViewHeadingDegrees", "180"}}},
      {"a depth photo whose sidecar gives its focal distance", fvtest::depthPhotoPacket(), fvtest::kDepthPhotoData, givesFocus,
       {{"XMP-GFocus:FocalDistance", "3.5"}}},
      {"a sidecar giving the prefixes GPano and GFocus to another namespace", fvtest::photoSpherePacket(), "", prefixTaken,
       {}},
      {"a depth photo, the prefix GFocus taken", fvtest::depthPhotoPacket(), fvtest::kDepthPhotoData, prefixTaken, {}},
  };
  const auto kept = [](const std::string& tag) {
    for (const char* group : {"XMP-GPano:", "XMP-GFocus:", "XMP-GDepth:", "XMP-GImage:", "XMP-GAudio:"}) {
      if (tag.rfind(group, 0) == 0) return true;
    }
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fvtest::PhoneJpegOptions options;
    options.mainPacket = c.mainPacket;
    options.gainMap = false;
    options.extendedProperties = c.extended;
    const fvtest::PhoneJpeg phone = fvtest::phoneJpeg(options);
    ASSERT_TRUE(fvtest::writeBytes(original, phone.file));
    const ExiftoolReading before = readWithExiftool(original);
    ASSERT_TRUE(before.ran);
    std::map<std::string, std::string> expected;
    for (const auto& [tag, value] : before.tags) {
      if (kept(tag)) expected[tag] = value;
    }
    ASSERT_GE(expected.size(), 4u) << before.output;
    for (const auto& [tag, value] : c.sidecarGives) expected[tag] = value;

    Bytes merged;
    std::string packet;
    ASSERT_NO_FATAL_FAILURE(mergeInto(phone.file, c.sidecarText, merged, packet));

    const ExiftoolReading after = readWithExiftool(image);
    ASSERT_TRUE(after.ran);
    EXPECT_EQ(after.problems, before.problems);
    EXPECT_EQ(after.tags.count("XMP-xmp:Rating"), 0u) << after.output;
    std::map<std::string, std::string> read;
    for (const auto& [tag, value] : after.tags) {
      if (kept(tag)) read[tag] = value;
    }
    EXPECT_EQ(read, expected) << packet << "\n" << after.output;
    // Each value once: the sidecar's stands alone.
    for (const auto& [tag, value] : expected) {
      const std::string line = "[" + tag.substr(0, tag.find(':')) + "]";
      const std::string name = " " + tag.substr(tag.find(':') + 1) + " ";
      size_t lines = 0;
      for (size_t at = after.output.find(line); at != std::string::npos; at = after.output.find(line, at + 1)) {
        const size_t end = after.output.find('\n', at);
        if (after.output.substr(at, end - at).find(name) != std::string::npos) ++lines;
      }
      EXPECT_EQ(lines, 1u) << tag << "\n" << after.output;
    }
    if (c.sidecarText == prefixTaken) {
      EXPECT_EQ(after.tags.count("XMP-GPano:Shelf"), 0u) << after.output;
      EXPECT_NE(after.output.find("B4"), std::string::npos) << after.output;
    }
    EXPECT_TRUE(checkjpeg(image.c_str()));
    EXPECT_EQ(compareImageData(original.c_str(), image.c_str()), ImageDataMatch::Same);
    EXPECT_FALSE(sidecarStays());
  }
}

// When the description cannot be carried soundly, the phone's file keeps
// its own packet byte for byte, the sidecar stays beside it, and the note
// for the job log names the sidecar and says why.
TEST_F(XmpJpegOwnDescriptionTest, ADescriptionThatCannotBeKeptLeavesTheJpegAndItsSidecar) {
  const fvtest::PhoneJpeg phone = fvtest::phoneJpeg();
  const std::string hdrgm = "hdrgm:Version=\"1.0\"";
  const std::string brokenMain =
      replaced(fvtest::phoneMainPacket(), "<Container:Directory>", "<Container:Directory><unclosed>");
  const std::string twice = replaced(fvtest::phoneMainPacket(), "</rdf:RDF>",
                                     "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" "
                                     "hdrgm:Version=\"1.0\"/></rdf:RDF>");
  const std::string clash = replaced(fvtest::phoneMainPacket(), "</rdf:RDF>",
                                     "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"http://ns.google.com/photos/1.0/image/\" "
                                     "hdrgm:Mime=\"image/jpeg\"/></rdf:RDF>");
  fvtest::PhoneJpegOptions brokenOptions, twiceOptions, clashOptions;
  brokenOptions.mainPacket = brokenMain;
  fvtest::PhoneJpegOptions textAfterTrailer;
  textAfterTrailer.mainPacket = inPacket(fvtest::sphereCameraPacket(), std::string("\0garbage", 8));
  textAfterTrailer.gainMap = false;
  twiceOptions.mainPacket = twice;
  clashOptions.mainPacket = clash;
  const std::string gainMapPacket = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                                    "rdf:about=\"\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" " +
                                    hdrgm + "/></rdf:RDF></x:xmpmeta>";
  const Bytes lateSegment =
      fvtest::jpegSegment(0xE1, asBytes(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + gainMapPacket));
  fvtest::JpegOptions plainOptions;
  plainOptions.xmp = gainMapPacket;
  const std::string sidecarWithGuid =
      replaced(kSidecar, "xmlns:dc=", "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"0\" xmlns:dc=");
  const std::string sidecarWithDirectory = replaced(
      kSidecar, "</rdf:Description>",
      "<C:Directory xmlns:C=\"http://ns.google.com/photos/1.0/container/\"/></rdf:Description>");
  const std::string filled = replaced(kSidecar, "</x:xmpmeta>", std::string(kMaxXmpPacketInJpeg - kSidecar.size() - 200, ' ') + "</x:xmpmeta>");
  const struct {
    const char* what;
    Bytes jpeg;
    std::string sidecarText;
    const char* why;
  } cases[] = {
      {"the sidecar gives the GUID itself", phone.file, sidecarWithGuid, "the sidecar gives xmpNote:HasExtendedXMP itself"},
      {"the sidecar gives a directory itself", phone.file, sidecarWithDirectory, "the sidecar gives C:Directory itself"},
      {"a sidecar without RDF", phone.file, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><x:note/></x:xmpmeta>",
       "no RDF to add to"},
      {"a phone's packet that is no well-formed XML", fvtest::phoneJpeg(brokenOptions).file, kSidecar,
       "its own XMP packet is not well-formed XML"},
      {"a photo sphere with text after its packet's trailer", fvtest::phoneJpeg(textAfterTrailer).file, kSidecar,
       "its own XMP packet is not well-formed XML (a character XML forbids"},
      {"a property given twice", fvtest::phoneJpeg(twiceOptions).file, kSidecar, "gives hdrgm:Version twice"},
      {"one prefix for two namespaces", fvtest::phoneJpeg(clashOptions).file, kSidecar,
       "uses the prefix hdrgm for two namespaces"},
      {"a description the segment cannot hold beside the sidecar", phone.file, filled, "too large for one segment"},
      {"a second packet describing the file, after the tables",
       fvtest::withBytesBeforeMarker(fvtest::buildJpeg(plainOptions), 0xDA, lateSegment), kSidecar,
       "after the picture's tables describes the file itself (hdrgm:Version)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    place(c.jpeg, c.sidecarText);
    const std::string said = host.resultsText();
    std::string note;
    EXPECT_EQ(mergeXmpIntoJpeg(image, true, &note), XmpMergeOutcome::NotMerged);
    EXPECT_TRUE(readBytes(image) == c.jpeg) << "the phone's packet was not kept byte for byte";
    EXPECT_TRUE(sidecarStays());
    EXPECT_EQ(TempFolder::read(sidecar), c.sidecarText);
    EXPECT_NE(note.find("XMP sidecar " + sidecar), std::string::npos) << note;
    EXPECT_NE(note.find(c.why), std::string::npos) << note;
    EXPECT_NE(host.resultsText().substr(said.size()).find(c.why), std::string::npos);
  }
}

// A multi-picture index that still names a picture an editing tool dropped
// (its place past the end of the file) does not stop the merge: that entry
// stays as it was, or moves with the bytes where the merged file would
// reach it, so it is never read as a picture inside the file; the pictures
// still in the file are found and decoded as before.
TEST_F(XmpJpegOwnDescriptionTest, AStaleMultiPictureIndexIsReadAsTheComparisonReadsIt) {
  fvtest::JpegOptions firstOptions;
  firstOptions.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><x:camera/></x:xmpmeta>";
  const Bytes first = fvtest::buildJpeg(firstOptions);
  fvtest::JpegOptions secondOptions;
  secondOptions.seed = 9;
  const Bytes second = fvtest::buildJpeg(secondOptions);
  const Bytes multi = fvtest::multiPictureJpeg(first, {}, second);
  const PlacedPicture placed = laterPictures(multi).at(0);
  const uint64_t tiffAt = placed.at - placed.offset;
  // Sets the second entry's offset (little-endian, at 50 from the TIFF
  // header) and size (at 46).
  const auto withEntry = [&](Bytes jpeg, uint32_t offset, uint32_t size) {
    for (int i = 0; i < 4; ++i) {
      jpeg[tiffAt + 50 + static_cast<size_t>(i)] = static_cast<uint8_t>(offset >> (8 * i));
      jpeg[tiffAt + 46 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    }
    return jpeg;
  };
  // An editor that kept the first picture and the index as they were.
  const Bytes dropped(multi.begin(), multi.begin() + static_cast<std::ptrdiff_t>(placed.at));
  const Bytes farPast = withEntry(dropped, 5929048, 1039273);
  // The entry right at the end: a packet larger than the camera's would
  // bring the file's end past it.
  const Bytes atTheEnd = withEntry(dropped, static_cast<uint32_t>(dropped.size() - tiffAt), 4000);
  const std::string longSidecar =
      replaced(kSidecar, "</x:xmpmeta>", std::string(2000, ' ') + "</x:xmpmeta>");
  // The second picture cut short in its scan by the end of the file.
  const Bytes cutShort(multi.begin(), multi.end() - 40);
  const struct {
    const char* what;
    Bytes jpeg;
    std::string sidecarText;
    bool stale;  // the entry lies past the end of the file
  } cases[] = {
      {"a picture an editor dropped", dropped, kSidecar, true},
      {"an index claiming megabytes past the end", farPast, kSidecar, true},
      {"an entry the merged file grows past", atTheEnd, longSidecar, true},
      {"a picture cut short by the end of the file", cutShort, kSidecar, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fvtest::writeBytes(original, c.jpeg));
    place(c.jpeg, c.sidecarText);
    std::string note;
    ASSERT_EQ(mergeXmpIntoJpeg(image, true, &note), XmpMergeOutcome::Merged) << note << host.resultsText();
    const Bytes merged = readBytes(image);
    const PlacedPicture before = laterPictures(c.jpeg).at(0);
    const PlacedPicture after = laterPictures(merged).at(0);
    EXPECT_EQ(after.size, before.size);
    if (c.stale) {
      EXPECT_GE(after.at, merged.size());
      // Left as it was wherever that still lies past the end.
      if (after.at - after.offset + before.offset >= merged.size()) {
        EXPECT_EQ(after.offset, before.offset);
      }
    } else {
      EXPECT_TRUE(startsAPicture(merged, after.at));
      EXPECT_TRUE(std::equal(merged.begin() + static_cast<std::ptrdiff_t>(after.at), merged.end(),
                             c.jpeg.begin() + static_cast<std::ptrdiff_t>(before.at)));
    }
    const ExiftoolReading r = readWithExiftool(image);
    ASSERT_EQ(r.tags.count("XMP-dc:Subject"), 1u) << r.output;
    EXPECT_EQ(r.tags.at("XMP-dc:Subject"), "merged");
    EXPECT_TRUE(checkjpeg(image.c_str()));
    EXPECT_EQ(compareImageData(original.c_str(), image.c_str()), ImageDataMatch::Same);
  }
}

}  // namespace
