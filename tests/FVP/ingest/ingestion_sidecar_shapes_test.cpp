// Cards, templates and sidecars of odd but ordinary shapes, through the
// engine: every run ends, every image is copied, a sidecar that is no
// regular file of the card or no well-formed XML is named and never takes an
// image's metadata away, and every sidecar written is one a real XML parser
// reads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/card_builder.h"
#include "tests/support/card_rows.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

namespace fs = std::filesystem;
using fvtest::contains;
using fvtest::IngestionArgsBuilder;

// The value "card" marks metadata that came from the card's sidecar, and the rating in the packet
// below marks metadata that came from the camera. The merge test tells the two sources apart by
// these.
const std::string kSidecar = fvtest::dcSidecar("<dc:format>card</dc:format>");
constexpr const char* kCameraPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>5</xmp:Rating>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

// Between single quotes the shell treats no character as special except the quote itself. Each
// quote therefore closes the string, adds an escaped quote and opens the string again: it's
// becomes 'it'\''s'. The rows below put quotes, ampersands and angle brackets into file names,
// which would otherwise break the command.
std::string shellQuoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What xmllint says of the file: "" when it reads it as well-formed XML.
std::string xmllintComplaint(const std::string& path) {
  std::string said;
  // xmllint reports on stderr, which is joined to the output that is read here. Its exit code is
  // echoed as text because the status from pclose would be that of the echo.
  FILE* p = popen(("xmllint --noout " + shellQuoted(path) + " 2>&1; echo \"exit $?\"").c_str(), "r");
  if (p == nullptr) return "xmllint did not run";
  char block[512];
  // The block has no terminating zero, so the byte count from fread says how much to append. A
  // count of 0 ends the loop.
  for (size_t n; (n = fread(block, 1, sizeof block, p)) > 0;) said.append(block, n);
  pclose(p);
  // A good file yields exactly "exit 0" and nothing else. A warning, a file that can't be opened
  // or a missing xmllint all leave other text, so none of them passes as well-formed.
  return said == "exit 0\n" ? std::string() : said;
}

// Every ".xmp" below `root` that xmllint refuses, with what it said.
std::string malformedSidecars(const std::string& root) {
  std::string found;
  for (const std::string& rel : fvtest::listTree(root)) {
    // The length test has to come first: for a name shorter than four characters the subtraction
    // would wrap round and compare would throw. The match is case-sensitive, so a name ending in
    // .XMP is passed over.
    if (rel.size() < 4 || rel.compare(rel.size() - 4, 4, ".xmp") != 0) continue;
    const std::string complaint = xmllintComplaint(root + "/" + rel);
    // All refusals are collected instead of stopping at the first, so a failed comparison with ""
    // prints each bad sidecar with its reason. A root without sidecars also gives "".
    if (!complaint.empty()) found += rel + ": " + complaint + "\n";
  }
  return found;
}

// Returned as a string so that the copy read back from the destination can be compared with it
// byte for byte.
std::string cameraJpeg() {
  fvtest::JpegOptions options;
  options.xmp = kCameraPacket;
  const auto jpeg = fvtest::buildJpeg(options);
  return std::string(jpeg.begin(), jpeg.end());
}

// One shape of the sidecar IMG_0001.xmp and what the run makes of it. The text in `logged` also
// decides the expected outcome: empty means the job succeeds, anything else means it fails with
// that text in its log.
struct Row {
  const char* what;
  // Puts the shape beside IMG_0001.JPG on the card (`row` is the row's own
  // folder, outside the card).
  std::function<void(const std::string& row, const std::string& card)> shape;
  bool sidecarCopied;  // IMG_0001.xmp stands under the root after the run
  const char* logged;  // what the job log says of it; "" for a control row
};

// Both images must arrive whatever the sidecar is: a refused sidecar fails the job but doesn't
// stop the copying. The sidecars under the root are parsed in either case, so a refused one may
// not leave a damaged file behind.
void expectRunOfTwoImages(const JobOutcome& out, const std::string& dest, const Row& row) {
  SCOPED_TRACE(row.what);
  const std::vector<std::string> tree = fvtest::listTree(dest);
  EXPECT_NE(std::find(tree.begin(), tree.end(), "IMG_0001.JPG"), tree.end()) << out.log;
  EXPECT_NE(std::find(tree.begin(), tree.end(), "IMG_0002.JPG"), tree.end()) << out.log;
  // Compares two truths, so the test fails both when an expected sidecar is absent and when a
  // refused one was copied.
  EXPECT_EQ(std::find(tree.begin(), tree.end(), "IMG_0001.xmp") != tree.end(), row.sidecarCopied) << out.log;
  EXPECT_EQ(malformedSidecars(dest), "");
  if (*row.logged == '\0') {
    EXPECT_TRUE(out.ok) << out.log;
    EXPECT_FALSE(contains(out.log, "ERROR")) << out.log;
  } else {
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
    EXPECT_TRUE(contains(out.log, row.logged)) << out.log;
  }
}

// Each row puts another kind of thing where the sidecar of IMG_0001.JPG would be. The pipe and
// /dev/zero are there to catch code that opens before it looks: opening the one blocks without a
// writer, and reading the other never reaches an end.
TEST(IngestionSidecarShapesTest, CardSidecarsAreReadOnlyAsRegularFilesOfTheCard) {
  const std::vector<Row> rows = {
      {"regular sidecar", [](const std::string&, const std::string& card) {
         fvtest::writeCardFile(card, "IMG_0001.xmp", kSidecar, 1700000000);
       }, true, ""},
      {"link to a sidecar elsewhere on the card", [](const std::string&, const std::string& card) {
         fvtest::writeCardFile(card, "MISC/kept.xmp", kSidecar, 1700000000);
         // The target is relative to the card, so the link stays inside the source and is read as
         // the file it names. An ASSERT that fails in here leaves only the lambda, and the loop
         // goes on to the run and its checks.
         ASSERT_EQ(symlink("MISC/kept.xmp", (card + "/IMG_0001.xmp").c_str()), 0);
       }, true, ""},
      {"pipe", [](const std::string&, const std::string& card) {
         ASSERT_EQ(mkfifo((card + "/IMG_0001.xmp").c_str(), 0600), 0);
       }, false, "sidecar not copied, not a regular file"},
      {"link to /dev/zero", [](const std::string&, const std::string& card) {
         // The log gives the place of the target as the reason, not its kind: a link that leaves
         // the source is refused for that, even when it leads to a device.
         ASSERT_EQ(symlink("/dev/zero", (card + "/IMG_0001.xmp").c_str()), 0);
       }, false, "sidecar not copied, a link to a file outside the source"},
      {"link out of the card", [](const std::string& row, const std::string& card) {
         // The row's folder lies outside the card. The file is a well-formed, readable sidecar, so
         // its place is the only thing that can get it refused.
         fvtest::writeCardFile(row, "private.xmp", kSidecar, 1700000000);
         ASSERT_EQ(symlink((row + "/private.xmp").c_str(), (card + "/IMG_0001.xmp").c_str()), 0);
       }, false, "sidecar not copied, a link to a file outside the source"},
      {"dangling link", [](const std::string&, const std::string& card) {
         ASSERT_EQ(symlink("gone.xmp", (card + "/IMG_0001.xmp").c_str()), 0);
       }, false, "sidecar not copied, a link to nothing"},
      {"folder", [](const std::string&, const std::string& card) {
         ASSERT_EQ(mkdir((card + "/IMG_0001.xmp").c_str(), 0700), 0);
       }, false, "sidecar not copied, a folder, not a file"},
      {"empty file", [](const std::string&, const std::string& card) {
         // This is a regular file of the card, yet it is refused like the others: zero bytes hold
         // no XML, and no empty IMG_0001.xmp may appear under the root.
         fvtest::writeCardFile(card, "IMG_0001.xmp", "", 1700000000);
       }, false, "sidecar not copied, an empty file"},
  };
  TempFolder tmp;
  int index = 0;
  for (const Row& row : rows) {
    // The index gives each row folders of its own, so nothing that one row leaves behind can
    // satisfy the checks of the next.
    const auto [folder, card, dest] = fvtest::rowFolders(tmp, index++);
    ASSERT_TRUE(fvtest::writeTwoJpegs(card));
    row.shape(folder, card);
    const JobOutcome out = runJob(IngestionArgsBuilder(card, dest).build(), card);
    expectRunOfTwoImages(out, dest, row);
    // A refused sidecar is named by its path on the card, in quotes. A copied one must equal the
    // original byte for byte, also when it was reached through a link.
    if (*row.logged != '\0') {
      EXPECT_TRUE(contains(out.log, "\"" + card + "/IMG_0001.xmp\"")) << row.what << out.log;
    } else {
      EXPECT_EQ(fvtest::readWholeFile(dest + "/IMG_0001.xmp"), kSidecar) << row.what;
    }
    // The count covers images only: it is 2 both when the sidecar was copied and when it was
    // refused.
    EXPECT_TRUE(contains(out.log, "Files copied without error but unverified: 2\n")) << row.what << out.log;
  }
}

// Every row pairs a JPEG that has a packet of its own with a sidecar to be written into it. A
// sidecar that can't be read as XML must leave the JPEG as it was, fail the job and have its
// reason logged.
TEST(IngestionSidecarShapesTest, AMalformedSidecarNeverTakesTheJpegsOwnPacket) {
  const std::string good = kSidecar;
  // Some rows hinge on a detail. &copy; is known from HTML but not predefined in XML. &#x68; is
  // the letter h, so the reserved namespace shows only once the reference is resolved. The
  // literals with \x80 are split before "format" because f is a hex digit and would be read as
  // part of the escape.
  const struct {
    const char* what;
    std::string sidecar;
    const char* reason;  // "" for the control: merged
  } rows[] = {
      {"well-formed sidecar", good, ""},
      {"well-formed sidecar with a BOM, a declaration and a comment",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- card -->\n" + good, ""},
      {"text after the root", good + "trailing", "text after the root element"},
      {"text after a leading comment", "<!-- c -->text" + good, "no root element"},
      {"duplicated attribute", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:a=\"1\" x:a=\"2\"/>", "given twice"},
      {"invalid UTF-8", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\xE9t\xE9</x:xmpmeta>", "invalid UTF-8"},
      {"forbidden character", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\x0B</x:xmpmeta>", "a character XML forbids"},
      {"unbalanced tags", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a></x:xmpmeta>", "does not match"},
      {"bad entity reference", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&copy;</x:xmpmeta>", "undefined entity"},
      {"entity defined in a document type",
       "<!DOCTYPE x [<!ENTITY e \"e\">]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&e;</x:xmpmeta>",
       "document type declaration"},
      {"cut short", good.substr(0, good.size() / 2), "not well-formed XML"},
      // Names and bindings Namespaces in XML forbids, which XMP readers built
      // on a namespace-aware parser cannot read at all.
      {"local name starting with a digit", fvtest::dcSidecar("<dc:1format>card</dc:1format>"), "not a qualified name"},
      {"prefix starting with a digit", fvtest::dcSidecar("<dc:format xmlns:1a=\"u:\">card</dc:format>"),
       "not a qualified name"},
      {"local name starting with a combining mark", fvtest::dcSidecar("<dc:\xCC\x80" "format>card</dc:\xCC\x80" "format>"),
       "not a qualified name"},
      {"xml namespace bound through a character reference",
       fvtest::dcSidecar("<dc:format xmlns:p=\"&#x68;ttp://www.w3.org/XML/1998/namespace\">card</dc:format>"),
       "reserved namespace declared"},
      {"standalone twice", "<?xml version=\"1.0\" standalone=\"yes\" standalone=\"yes\"?>" + good,
       "malformed XML declaration"},
  };
  const std::string jpeg = cameraJpeg();
  TempFolder tmp;
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto [folder, card, dest] = fvtest::rowFolders(tmp, index++);
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", jpeg, 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.xmp", row.sidecar, 1700000000));
    // The second image has no sidecar. Its copy shows that the run goes on after the first image's
    // sidecar was refused.
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", fvtest::jpegBytes(2), 1700000001));
    const JobOutcome out = runJob(IngestionArgsBuilder(card, dest).set(kArgXmpToJpeg, "1").build(), card);
    const std::string copy = fvtest::readWholeFile(dest + "/IMG_0001.JPG");
    EXPECT_TRUE(fs::exists(dest + "/IMG_0002.JPG")) << out.log;
    // In the control rows the sidecar takes the place of the camera's packet and is not added to
    // it: the "card" value is in the copy and the rating is gone.
    if (*row.reason == '\0') {
      EXPECT_TRUE(out.ok) << out.log;
      EXPECT_TRUE(contains(copy, "<dc:format>card</dc:format>"));
      EXPECT_FALSE(contains(copy, "<xmp:Rating>"));
      continue;
    }
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
    // Compared inside EXPECT_TRUE so that a failure prints the message and not two binary JPEGs.
    EXPECT_TRUE(copy == jpeg) << "the camera's packet was not kept byte for byte";
    // The malformed sidecar is still copied unchanged, as a file of the card. This destination
    // therefore holds bad XML on purpose, and the xmllint check of the other tests would fail on
    // it.
    EXPECT_EQ(fvtest::readWholeFile(dest + "/IMG_0001.xmp"), row.sidecar);
    EXPECT_TRUE(contains(out.log, row.reason)) << out.log;
    EXPECT_TRUE(contains(out.log, "can't write XMP to JPEG: \"" + dest + "/IMG_0001.JPG\"")) << out.log;
  }
}

// A template of `descriptions` inside the usual packet, with the namespaces
// the descriptions use declared where `onPacket` says.
std::string templateOf(const std::string& descriptions, const std::string& onPacket = "") {
  // `onPacket` goes straight after an attribute, so it has to begin with a space, and
  // `descriptions` brings its own line ends.
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"" + onPacket + ">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" + descriptions +
         "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
}

// Plain character pointers: one of them has to be wrapped in std::string before a literal can be
// added to it with +.
constexpr const char* kDc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
constexpr const char* kExif = "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";

TEST(IngestionSidecarShapesTest, TemplatesOfEveryLayoutKeepEveryFieldAndValuesAreText) {
  // Three places a value can go: the file name and the title as element text, and the keyword as
  // an item of a list. In every row these fields have to survive whatever stands around them.
  const std::string fields = "<dc:source>{@filename}</dc:source>\n<dc:rights>{@iptc.Title}</dc:rights>\n"
                             "<dc:subject><rdf:Bag><rdf:li>{@keywords}</rdf:li></rdf:Bag></dc:subject>\n";
  // Values are escaped, the template's own text is not. For the image a"&]]>.JPG the attribute
  // "a>b {@filename}" becomes "a>b a&quot;&amp;]]&gt;", where the first > stays as the template
  // has it. List markup in a name, title or keyword must come out as text too: x<rdf:li>y ends as
  // x&lt;rdf:li&gt;y inside one item.
  const struct {
    const char* what;
    std::string templ;
    std::string fileName;  // of the image on the card
    std::string title;
    std::string keyword;
    std::vector<std::string> expected;  // in the sidecar
    // Exif fields that stand directly in a description are dropped, as attributes or as elements,
    // and so is an rdf:about that names something. Exif fields inside a kept structure stay: the
    // location keeps its GPSLatitude, and the exif namespace must remain declared for it. In the
    // CR LF row no carriage return may reach the sidecar.
    std::vector<std::string> absent;
  } rows[] = {
      {"namespace on its own line", templateOf("<rdf:Description rdf:about=\"\"\n " + std::string(kDc) + ">\n" +
                                               fields + "</rdf:Description>\n"),
       "IMG_0001.JPG", "Rock", "Night", {"<dc:source>IMG_0001</dc:source>", "<dc:rights>Rock</dc:rights>",
                                         "<rdf:li>Night</rdf:li>"}, {}},
      {"namespace on the description's line",
       templateOf("<rdf:Description rdf:about=\"\" " + std::string(kDc) + ">\n" + fields + "</rdf:Description>\n"),
       "IMG_0001.JPG", "Rock", "Night", {"<dc:source>IMG_0001</dc:source>", "<dc:rights>Rock</dc:rights>"}, {}},
      {"namespaces on x:xmpmeta",
       templateOf("<rdf:Description rdf:about=\"\">\n" + fields + "</rdf:Description>\n", " " + std::string(kDc)),
       "IMG_0001.JPG", "Rock", "Night", {"<dc:source>IMG_0001</dc:source>", "<dc:rights>Rock</dc:rights>"}, {}},
      {"a self-closing exif description first",
       templateOf("<rdf:Description rdf:about=\"\" " + std::string(kExif) + " exif:ExifVersion=\"0230\"/>\n"
                  "<rdf:Description rdf:about=\"\" " + std::string(kDc) + ">\n" + fields + "</rdf:Description>\n"),
       "IMG_0001.JPG", "Rock", "Night", {"<dc:source>IMG_0001</dc:source>", "<dc:rights>Rock</dc:rights>"},
       {"ExifVersion"}},
      {"exif and dc in one description",
       templateOf("<rdf:Description rdf:about=\"uuid:1\" " + std::string(kExif) + " " + kDc +
                  " exif:ExifVersion=\"0230\">\n<exif:PixelXDimension>9</exif:PixelXDimension>\n" + fields +
                  "</rdf:Description>\n"),
       "IMG_0001.JPG", "Rock", "Night", {"<dc:source>IMG_0001</dc:source>", "<dc:rights>Rock</dc:rights>"},
       {"ExifVersion", "PixelXDimension", "uuid:1"}},
      {"BOM, declaration, comments and instructions in odd places, CR LF line ends",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- before -->\r\n<?app x?>" +
           templateOf("<!-- between --><rdf:Description rdf:about=\"\"\r\n " + std::string(kDc) +
                      "><!-- inside --><?app y?>\r\n" + fields + "</rdf:Description>\r\n") + "<!-- after -->\r\n",
       "IMG_0001.JPG", "Rock", "Night", {"<dc:source>IMG_0001</dc:source>", "<!-- inside -->"}, {"\r"}},
      {"about in single quotes after a declaration, > and a macro in a value",
       templateOf("<rdf:Description " + std::string(kDc) + "\n rdf:about='uuid:2' dc:format=\"a>b {@filename}\"/>\n"
                  "<rdf:Description rdf:about=\"\" " + kDc + ">\n" + fields + "</rdf:Description>\n"),
       "a\"&]]>.JPG", "Rock", "Night",
       {"dc:format=\"a>b a&quot;&amp;]]&gt;\"", "<dc:source>a&quot;&amp;]]&gt;</dc:source>"}, {"uuid:2"}},
      {"exif description of nested elements first, a structure after",
       templateOf("<rdf:Description rdf:about=\"\"\n " + std::string(kExif) + ">\n<exif:Flash rdf:parseType=\"Resource\">\n"
                  "<exif:Fired>False</exif:Fired>\n</exif:Flash>\n</rdf:Description>\n"
                  "<rdf:Description rdf:about=\"\" " + kDc + ">\n<dc:creator><rdf:Seq><rdf:li><rdf:Description>"
                  "<dc:title>nested</dc:title></rdf:Description></rdf:li></rdf:Seq></dc:creator>\n" + fields +
                  "</rdf:Description>\n"),
       "IMG_0001.JPG", "Rock", "Night", {"<dc:title>nested</dc:title>", "<dc:rights>Rock</dc:rights>"},
       {"Fired", "exif:"}},
      {"exif fields inside a kept structure, as an IPTC Extension location holds its GPS position",
       templateOf("<rdf:Description rdf:about=\"\"\n " + std::string(kDc) + "\n " + kExif +
                  "\n xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\"\n exif:ExifVersion=\"0230\">\n"
                  "<Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li rdf:parseType=\"Resource\">\n"
                  "<Iptc4xmpExt:City>Aosta</Iptc4xmpExt:City>\n<exif:GPSLatitude>45,30.0N</exif:GPSLatitude>\n"
                  "</rdf:li></rdf:Bag></Iptc4xmpExt:LocationShown>\n<exif:PixelXDimension>9</exif:PixelXDimension>\n" +
                  fields + "</rdf:Description>\n"),
       "IMG_0001.JPG", "Rock", "Night",
       {"<dc:source>IMG_0001</dc:source>", "<exif:GPSLatitude>45,30.0N</exif:GPSLatitude>", kExif},
       {"ExifVersion", "PixelXDimension"}},
      {"list markup in a card file name", templateOf("<rdf:Description rdf:about=\"\" " + std::string(kDc) + ">\n" +
                                                     fields + "</rdf:Description>\n"),
       "a<rdf:li>b.JPG", "Rock", "Night", {"<dc:source>a&lt;rdf:li&gt;b</dc:source>"}, {}},
      {"list markup in a title", templateOf("<rdf:Description rdf:about=\"\" " + std::string(kDc) + ">\n" + fields +
                                            "</rdf:Description>\n"),
       "IMG_0001.JPG", "Rock </rdf:li> Roll", "Night", {"<dc:rights>Rock &lt;/rdf:li&gt; Roll</dc:rights>"}, {}},
      {"list markup in a keyword", templateOf("<rdf:Description rdf:about=\"\" " + std::string(kDc) + ">\n" + fields +
                                              "</rdf:Description>\n"),
       "IMG_0001.JPG", "Rock", "x<rdf:li>y", {"<rdf:li>x&lt;rdf:li&gt;y</rdf:li>"}, {}},
  };
  MacroFixtureScope macros;
  TempFolder tmp;
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto [folder, card, dest] = fvtest::rowFolders(tmp, index++);
    // The macro environment is shared by all rows, so title and vocabulary are set anew each time
    // and no value carries over from the row before.
    macros.env->content["Title"] = row.title;
    macros.env->masterProps["Vocabulary"] = {std::string("01  Keywords"), std::string("02* ") + row.keyword};
    ASSERT_TRUE(fvtest::writeCardFile(card, row.fileName, fvtest::jpegBytes(1), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", fvtest::jpegBytes(2), 1700000001));
    // The template lies in the row's folder and not on the card, so the scan can't take it for a
    // sidecar of the card.
    ASSERT_TRUE(fvtest::writeCardFile(folder, "template.xmp", row.templ, 1700000000));
    const JobOutcome out =
        runJob(IngestionArgsBuilder(card, dest).set(kArgSidecarTemplate, folder + "/template.xmp").build(), card);
    EXPECT_TRUE(out.ok) << out.log;
    // Every file name in the table ends in .JPG, so cutting four characters leaves the base name:
    // a<rdf:li>b.JPG gives a<rdf:li>b.
    const std::string base = row.fileName.substr(0, row.fileName.size() - 4);
    const std::string sidecar = fvtest::readWholeFile(dest + "/" + base + ".xmp");
    // Also fails when no sidecar was written, because xmllint then can't open the file. The next
    // check takes in the other sidecars under the root, such as that of the second image.
    EXPECT_EQ(xmllintComplaint(dest + "/" + base + ".xmp"), "") << sidecar;
    EXPECT_EQ(malformedSidecars(dest), "");
    for (const std::string& part : row.expected) EXPECT_TRUE(contains(sidecar, part)) << part << "\n" << sidecar;
    for (const std::string& part : row.absent) EXPECT_FALSE(contains(sidecar, part)) << part << "\n" << sidecar;
    // Holds for the templates that had uuid:1 or uuid:2 there as well: what is written has an
    // empty rdf:about.
    EXPECT_TRUE(contains(sidecar, "<rdf:Description rdf:about=\"\"")) << sidecar;
  }
}

// The template and the develop settings are named by the user and not found on the card, but the
// same danger applies: a pipe would block and /dev/zero would never end. The images are still
// copied, without sidecars, and the job fails.
TEST(IngestionSidecarShapesTest, UserNamedFilesThatAreNoRegularFilesAreRefusedAtOnce) {
  const struct {
    const char* what;
    IngestionArg which;
    std::function<std::string(const std::string& folder)> make;  // the path to name
    const char* logged;
  } rows[] = {
      {"template that is a pipe", kArgSidecarTemplate, [](const std::string& folder) {
         const std::string path = folder + "/template.xmp";
         // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
         // return a string.
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
         return path;
       }, "metadata template is not a regular file"},
      {"template that is /dev/zero", kArgSidecarTemplate, [](const std::string&) { return std::string("/dev/zero"); },
       "metadata template is not a regular file"},
      {"template that is a folder", kArgSidecarTemplate, [](const std::string& folder) { return folder; },
       "metadata template is not a regular file"},
      {"develop settings that are a pipe", kArgDevelopDefaults, [](const std::string& folder) {
         const std::string path = folder + "/settings.xmp";
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
         return path;
       }, "Camera Raw/Develop settings file is not a regular file"},
      {"develop settings that are /dev/zero", kArgDevelopDefaults,
       [](const std::string&) { return std::string("/dev/zero"); },
       "Camera Raw/Develop settings file is not a regular file"},
  };
  MacroFixtureScope macros;
  TempFolder tmp;
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto [folder, card, dest] = fvtest::rowFolders(tmp, index++);
    ASSERT_TRUE(fvtest::writeTwoJpegs(card));
    const std::string named = row.make(folder);
    const JobOutcome out = runJob(IngestionArgsBuilder(card, dest).set(row.which, named).build(), card);
    EXPECT_FALSE(out.ok);
    // The exact listing proves two things at once: both images arrived, and no .xmp was made from
    // the refused file.
    EXPECT_EQ(fvtest::listTree(dest), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"})) << out.log;
    // The line ends on both sides make the search match the whole line and not a part of a longer
    // one.
    const std::string line = std::string("\nERROR: ") + row.logged + ", no sidecar was made: \"" + named + "\"\n";
    const size_t first = out.log.find(line);
    EXPECT_NE(first, std::string::npos) << out.log;
    // Two images would each have used the file, but the refusal is reported once for the run. The
    // second search starts one character after the first hit. Without a first hit, npos + 1 wraps
    // to 0 and the search simply fails again.
    EXPECT_EQ(out.log.find(line, first + 1), std::string::npos) << "named more than once\n" << out.log;
  }
}

}  // namespace
