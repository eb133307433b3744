// What a JPEG's own packet says of the file itself, read from packets
// written in the ways XML allows and added to a sidecar's: ExifTool reads
// every kept property back with its value, and nothing but the top-level
// properties that describe the file is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/FVP/xmp/xml_wellformed.h"
#include "share/FVP/xmp/xmp_file_description.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string kSidecar =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>card</dc:format>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

std::string packetOf(const std::string& description) {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         description + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

TEST(XmpFileDescriptionTest, EveryWayOfWritingTheDescriptionIsKeptWhole) {
  const struct {
    const char* what;
    std::string packet;
    std::string names;                                        // as kept, for messages
    std::vector<std::pair<std::string, std::string>> tags;  // ExifTool's reading of the merged packet
  } cases[] = {
      {"a comment, CDATA and declarations inside the element",
       packetOf("<rdf:Description rdf:about=\"\"><C:Directory xmlns:C=\"http://ns.google.com/photos/1.0/container/\">"
                "<!-- items --><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><C:Item "
                "xmlns:I=\"http://ns.google.com/photos/1.0/container/item/\" I:Semantic=\"GainMap\">"
                "</C:Item></rdf:li></rdf:Seq></C:Directory>"
                "<hdrgm:Version xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"><![CDATA[1.0]]></hdrgm:Version>"
                "</rdf:Description>"),
       "C:Directory, hdrgm:Version", {{"XMP-C:DirectoryItemSemantic", "GainMap"}, {"XMP-hdrgm:Version", "1.0"}}},
      {"a namespace written through character references",
       packetOf("<rdf:Description rdf:about=\"\" xmlns:n=\"http://ns.adobe.com/xmp&#x2F;note/\" "
                "n:HasExtendedXMP=\"0123456789ABCDEF0123456789ABCDEF\"/>"),
       "n:HasExtendedXMP", {{"XMP-xmpNote:HasExtendedXMP", "0123456789ABCDEF0123456789ABCDEF"}}},
      {"values with references, single quotes",
       packetOf("<rdf:Description rdf:about='' xmlns:GDepth='http://ns.google.com/photos/1.0/depthmap/' "
                "GDepth:Format='RangeInverse' GDepth:Mime='image/&#x6A;peg'/>"),
       "GDepth:Format, GDepth:Mime", {{"XMP-GDepth:Format", "RangeInverse"}, {"XMP-GDepth:Mime", "image/jpeg"}}},
      {"the default namespace of the element",
       packetOf("<rdf:Description rdf:about=\"\"><MicroVideoOffset xmlns=\"http://ns.google.com/photos/1.0/camera/\">"
                "2048</MicroVideoOffset></rdf:Description>"),
       "MicroVideoOffset", {}},
      {"nothing but what describes the file",
       packetOf("<rdf:Description rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
                "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" GCamera:BurstID=\"b\" GCamera:MicroVideo=\"1\" "
                "xmp:Rating=\"5\"><xmp:Label><GCamera:MicroVideoOffset>1</GCamera:MicroVideoOffset></xmp:Label>"
                "</rdf:Description>"),
       "GCamera:MicroVideo", {{"XMP-GCamera:MicroVideo", "1"}}},
  };
  TempFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XmpFileDescription description;
    ASSERT_EQ(description.readFrom(c.packet), "");
    EXPECT_EQ(description.names(), c.names);
    std::string merged;
    ASSERT_EQ(description.addTo(kSidecar, merged), "");
    EXPECT_EQ(xmlWellFormednessProblem(merged), "");
    dir.write("merged.xmp", merged);
    const ExiftoolReading r = readWithExiftool(dir.file("merged.xmp"));
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.problems, "") << merged;
    EXPECT_EQ(r.tags.count("XMP-dc:Format"), 1u) << r.output;
    for (const auto& [tag, value] : c.tags) {
      ASSERT_EQ(r.tags.count(tag), 1u) << tag << "\n" << merged << "\n" << r.output;
      EXPECT_EQ(r.tags.at(tag), value) << tag;
    }
    EXPECT_EQ(r.tags.count("XMP-xmp:Rating"), 0u) << r.output;
    EXPECT_EQ(r.tags.count("XMP-GCamera:BurstID"), 0u) << r.output;
  }
}

// A packet that says nothing of the file adds nothing, and costs no parse:
// one that is not XML at all is no reason to keep the JPEG as it is.
TEST(XmpFileDescriptionTest, APacketThatSaysNothingOfTheFileAddsNothing) {
  for (const std::string& packet : {std::string(), std::string("<unclosed>"), packetOf("<rdf:Description/>"),
                                    std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a>&amp;</a></x:xmpmeta>")}) {
    XmpFileDescription description;
    EXPECT_EQ(description.readFrom(packet), "") << packet;
    EXPECT_TRUE(description.empty()) << packet;
  }
}

// How a picture is projected or focused the sidecar may say itself: then
// its value stands and the file's is not added; a sidecar that gives them
// all is taken as it is. What describes the file a sidecar may not give.
TEST(XmpFileDescriptionTest, ASidecarsOwnProjectionAndFocusStand) {
  const std::string packet = packetOf(
      "<rdf:Description rdf:about=\"\" xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" "
      "xmlns:GFocus=\"http://ns.google.com/photos/1.0/focus/\" GPano:ProjectionType=\"equirectangular\" "
      "GFocus:FocalDistance=\"18.5\"/>");
  XmpFileDescription description;
  ASSERT_EQ(description.readFrom(packet), "");
  EXPECT_EQ(description.names(), "GPano:ProjectionType, GFocus:FocalDistance");
  const auto sidecarGiving = [](const std::string& properties) {
    std::string text = kSidecar;
    text.replace(text.find("xmlns:dc="), 0, properties + " ");
    return text;
  };
  const std::string both = sidecarGiving(
      "xmlns:P=\"http://ns.google.com/photos/1.0/panorama/\" xmlns:F=\"http://ns.google.com/photos/1.0/focus/\" "
      "P:ProjectionType=\"cylindrical\" F:FocalDistance=\"2\"");
  std::string merged;
  ASSERT_EQ(description.addTo(both, merged), "");
  EXPECT_EQ(merged, both);

  const std::string projection = sidecarGiving(
      "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" GPano:ProjectionType=\"cylindrical\"");
  ASSERT_EQ(description.addTo(projection, merged), "");
  EXPECT_EQ(xmlWellFormednessProblem(merged), "");
  EXPECT_EQ(merged.find("equirectangular"), std::string::npos) << merged;
  EXPECT_NE(merged.find("GFocus:FocalDistance=\"18.5\""), std::string::npos) << merged;
  // Only what is added is declared on the added description.
  const size_t added = merged.rfind("<rdf:Description");
  EXPECT_EQ(merged.find("panorama", added), std::string::npos) << merged;

  XmpFileDescription file;
  ASSERT_EQ(file.readFrom(packetOf("<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
                                   "xmpNote:HasExtendedXMP=\"0123\" xmlns:GPano=\"http://ns.google.com/photos/1.0/"
                                   "panorama/\" GPano:ProjectionType=\"equirectangular\"/>")),
            "");
  EXPECT_EQ(file.addTo(sidecarGiving("xmlns:n=\"http://ns.adobe.com/xmp/note/\" n:HasExtendedXMP=\"9\""), merged),
            "the sidecar gives n:HasExtendedXMP itself");
}

}  // namespace
