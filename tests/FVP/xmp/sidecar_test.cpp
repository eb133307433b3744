#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "share/FVP/xmp/sidecar.h"
#include "share/FVP/xmp/sidecar_text.h"
#include "share/util/childproc.h"
#include "share/util/ec.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xmllint_probe.h"

namespace {

const std::string kTemplate = std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp";

// A Camera Raw settings file as Camera Raw writes it: one description that
// declares the settings namespace on a line of its own, attributes and
// elements, a nested description inside a structure.
constexpr const char* kCameraRawSettings =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
    "   crs:Version=\"4.1\"\n"
    "   crs:Exposure=\"+0.50\"\n"
    "   crs:WhiteBalance=\"As Shot\">\n"
    "   <crs:Look>\n"
    "    <rdf:Description crs:Name=\"Vivid\"\n"
    "     crs:Amount=\"1\">\n"
    "    </rdf:Description>\n"
    "   </crs:Look>\n"
    "   <crs:ToneCurve>\n"
    "    <rdf:Seq>\n"
    "     <rdf:li>0, 0</rdf:li>\n"
    "     <rdf:li>255, 255</rdf:li>\n"
    "    </rdf:Seq>\n"
    "   </crs:ToneCurve>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";

class SidecarTest : public ::testing::Test {
 protected:
  SidecarTest() { sidecarResetCache(); }
  ~SidecarTest() override {
    sidecarResetCache();
    ec_reset_for_tests();  // the failures provoked here are not the process's
  }

  // Writes the sidecar for image IMG_1234.CR2 and returns its text ("" on
  // failure).  The sidecar an earlier call wrote is removed first, as a
  // sidecar never replaces a file standing under its name.
  std::string build(const std::string& templ, const std::string& settings, bool* ok = nullptr) {
    std::remove(sidecar.c_str());
    const std::string image = dir.file("IMG_1234.CR2");
    dir.write("IMG_1234.CR2", "");
    bool made = false;
    const char* msg = "?";
    const bool result = sidecar_copy(templ.c_str(), sidecar.c_str(), settings.c_str(), &msg,
                                     "IMG_1234", "20240315_101112", "0042", image.c_str(), &made,
                                     "");
    message = msg;
    if (ok != nullptr) *ok = result;
    return result ? TempFolder::read(sidecar) : "";
  }

  FakeShellHost host;
  MacroFixtureScope macros;
  TempFolder dir;
  std::string sidecar = dir.file("IMG_1234.xmp");
  std::string message;
};

TEST_F(SidecarTest, TemplateWithCameraRawSettingsReadsBackCleanly) {
  FakeMacroEnvironment& env = *macros.env;
  env.photographer["Creator"] = "Jane \"JD\" Doe & Sons <Studio>";
  env.photographer["City"] = "Zürich";
  env.content["Keywords"] = "travel; night ,city";
  env.content["Caption"] = "{@filename} at dusk";
  env.content["Title"] = "O'Brien\x01s";
  env.rights["Copyright"] = "© 2024 Jane Doe";
  env.content["DateCreated"] = "{@datetimeany,1,4}-{@datetimeany,5,2}-{@datetimeany,7,2}";
  dir.write("develop.xmp", kCameraRawSettings);

  const std::string text = build(kTemplate, dir.file("develop.xmp"));
  ASSERT_FALSE(text.empty()) << message;
  EXPECT_NE(text.find("<!-- XMP sidecar constructed by FerrovalePro from template: "), std::string::npos);

  const ExiftoolReading r = readWithExiftool(sidecar);
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.problems, "") << text;
  EXPECT_EQ(r.tags.at("XMP-dc:Creator"), "Jane \"JD\" Doe & Sons <Studio>");
  EXPECT_EQ(r.tags.at("XMP-dc:Subject"), "travel, night, city");
  EXPECT_EQ(r.tags.at("XMP-dc:Description"), "IMG_1234 at dusk");
  EXPECT_EQ(r.tags.at("XMP-dc:Title"), "O'Briens");
  EXPECT_EQ(r.tags.at("XMP-dc:Rights"), "© 2024 Jane Doe");
  EXPECT_EQ(r.tags.at("XMP-iptcCore:CreatorCity"), "Zürich");
  EXPECT_EQ(r.tags.at("XMP-photoshop:DateCreated"), "2024:03:15");
  EXPECT_EQ(r.tags.at("XMP-crs:Exposure"), "+0.50");
  EXPECT_EQ(r.tags.at("XMP-crs:WhiteBalance"), "As Shot");
  EXPECT_EQ(r.tags.at("XMP-crs:ToneCurve"), "0, 0, 255, 255");
  EXPECT_EQ(host.resultsText(), "");
}

// A template is read once for a run of sidecars, yet an edit between two
// sidecars (the metadata-template editor saving the file) is always seen,
// also when the new text has the same length.
TEST_F(SidecarTest, EditedTemplateIsReadAgain) {
  auto templ = [](const char* creator) {
    return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                       " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "  <rdf:Description rdf:about=\"\"\n"
                       "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                       "   <dc:source>") +
           creator + "</dc:source>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
  };
  dir.write("mine.xmp", templ("first {@filename}"));
  const std::string path = dir.file("mine.xmp");
  EXPECT_NE(build(path, "").find("<dc:source>first IMG_1234</dc:source>"), std::string::npos) << message;
  ASSERT_EQ(std::remove(sidecar.c_str()), 0);
  EXPECT_NE(build(path, "").find("<dc:source>first IMG_1234</dc:source>"), std::string::npos) << message;
  ASSERT_EQ(std::remove(sidecar.c_str()), 0);

  dir.write("mine.xmp", templ("again {@filename}"));
  EXPECT_NE(build(path, "").find("<dc:source>again IMG_1234</dc:source>"), std::string::npos) << message;
  ASSERT_EQ(std::remove(sidecar.c_str()), 0);

  // Replaced by another file under the same name.
  dir.write("other.xmp", templ("third {@filename}"));
  ASSERT_EQ(std::rename(dir.file("other.xmp").c_str(), path.c_str()), 0);
  EXPECT_NE(build(path, "").find("<dc:source>third IMG_1234</dc:source>"), std::string::npos) << message;
  ASSERT_EQ(std::remove(sidecar.c_str()), 0);

  // A template that is gone is missed at once.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  bool ok = true;
  build(path, "", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(message, "can't open metadata template");
}

TEST_F(SidecarTest, LightroomPresetBecomesCameraRawSettings) {
  dir.write("look.lrtemplate",
            "s = {\n\tid = \"ABC\",\n\ttitle = \"Look\",\n\tvalue = {\n\t\tsettings = {\n"
            "\t\t\tExposure = 0.35,\n"
            "\t\t\tToneCurve = {\n\t\t\t\t0,\n\t\t\t\t0,\n\t\t\t\t255,\n\t\t\t\t255,\n\t\t\t},\n"
            "\t\t\tWhiteBalance = \"As Shot\",\n"
            "\t\t\tExposure = 9,\n"
            "\t\t\tLabel = \"Night, blue & <cold>\",\n"
            "\t\t\t[\"odd key\"] = 1,\n"
            "\t\t\tRetouchInfo = {},\n"
            "\t\t},\n\t\tuuid = \"X\",\n\t},\n}\n");
  const std::string text = build("", dir.file("look.lrtemplate"));
  ASSERT_FALSE(text.empty()) << message;
  EXPECT_NE(text.find("<crs:WhiteBalance>As Shot</crs:WhiteBalance>"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t<rdf:li>0, 0</rdf:li>\n\t\t\t<rdf:li>255, 255</rdf:li>\n"),
            std::string::npos);
  EXPECT_NE(text.find("<crs:Exposure>0.35</crs:Exposure>"), std::string::npos);
  EXPECT_EQ(text.find("<crs:Exposure>9</crs:Exposure>"), std::string::npos);
  EXPECT_NE(text.find("<!-- XMP sidecar constructed by FerrovalePro (no template) -->"),
            std::string::npos);

  const ExiftoolReading r = readWithExiftool(sidecar);
  EXPECT_EQ(r.problems, "") << text;
  EXPECT_EQ(r.tags.at("XMP-crs:Label"), "Night, blue & <cold>");
  EXPECT_EQ(r.tags.at("XMP-crs:ToneCurve"), "0, 0, 255, 255");
  EXPECT_NE(host.resultsText().find("skipped"), std::string::npos);
}

// Values that run over several tokens, quotes escaped inside them, and a
// key met again after thousands of others.
TEST_F(SidecarTest, LightroomValuesEndOnlyOutsideTheirQuotes) {
  std::string preset = "s = { settings = {\n"
                       "\tLabel = \"say \\\"hi,  there\\\", ok\",\n"
                       "\tTitle = \"a,\tb\" ,\n"
                       "\tGrain = 5 ,\n";
  for (int i = 0; i < 3000; ++i) preset += "\tK" + std::to_string(i) + " = " + std::to_string(i) + ",\n";
  preset += "\tLabel = \"later\",\n\tK7 = 70,\n\tLast = 1,\n}, }\n";
  dir.write("many.lrtemplate", preset);
  const std::string text = build("", dir.file("many.lrtemplate"));
  ASSERT_FALSE(text.empty()) << message;
  EXPECT_NE(text.find("<crs:Label>say \\&quot;hi,  there\\&quot;, ok</crs:Label>"), std::string::npos) << text;
  EXPECT_NE(text.find("<crs:Title>a,\tb</crs:Title>"), std::string::npos);
  EXPECT_NE(text.find("<crs:Grain>5</crs:Grain>"), std::string::npos);
  EXPECT_NE(text.find("<crs:K2999>2999</crs:K2999>"), std::string::npos);
  EXPECT_NE(text.find("<crs:K7>7</crs:K7>"), std::string::npos);
  EXPECT_EQ(text.find("later"), std::string::npos);
  EXPECT_EQ(text.find("<crs:K7>70<"), std::string::npos);
  EXPECT_NE(text.find("<crs:Last>1</crs:Last>"), std::string::npos);
}

TEST_F(SidecarTest, SettingsBlockNeverRunsPastTheDocument) {
  constexpr const char* kNoSettings = "WARNING: no develop settings";
  constexpr const char* kNotXml = "not well-formed XML; not used";
  const struct {
    const char* what;
    std::string file;
    const char* warning;  // none: no warning and the settings arrive
  } cases[] = {
      {"description left open before the end of the RDF",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
       "<rdf:Description rdf:about=\"\"\n xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\">\n"
       "<crs:Exposure>1</crs:Exposure>\n</rdf:RDF>\n</x:xmpmeta>\n<rdf:Description>\n<junk/>\n</rdf:Description>\n",
       nullptr},
      {"empty description element",
       "<rdf:Description rdf:about=\"\"\n xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
       " crs:Exposure=\"1\"/>\n</rdf:RDF>\n",
       nullptr},
      {"file cut inside the description", "<rdf:Description rdf:about=\"\"\n xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n crs:Exposure=\"1\"",
       nullptr},
      {"control characters and a NUL inside a value",
       "<rdf:Description rdf:about=\"\"\n xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
       " crs:Exposure=\"1\" crs:Label=\"a" + std::string(1, '\0') + "b\x01\">\n</rdf:Description>\n",
       nullptr},
      {"no settings at all", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n</x:xmpmeta>\n", kNoSettings},
      // Markup left unfinished where nothing appended can finish it.
      {"unfinished declaration", "xmlns:crs=><!", kNotXml},
      {"bare less-than", "xmlns:crs=><", kNotXml},
      {"less-than and blank", "xmlns:crs=\"x\">\n< \n", kNotXml},
      // References to characters no XML document may hold.
      {"reference to a control character", "xmlns:crs=\"x\" crs:Label=\"a&#1;b\">\n", kNotXml},
      {"reference to NUL in hexadecimal", "xmlns:crs=\"x\">\n<crs:Label>&#x0;</crs:Label>\n", kNotXml},
      {"reference past the last character", "xmlns:crs=\"x\">\n<crs:Label>&#x110000;</crs:Label>\n", kNotXml},
      {"reference whose number overflows", "xmlns:crs=\"x\">\n<crs:Label>&#4294967369;</crs:Label>\n", kNotXml},
      {"references to characters a document may hold",
       "<rdf:Description rdf:about=\"\"\n xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
       " crs:Exposure=\"1\" crs:Label=\"&#9;&#xA;&#x1F600;&#65533;\"/>\n",
       nullptr},
  };
  for (const auto& c : cases) {
    sidecarResetCache();
    dir.write("s.xmp", c.file);
    const std::string before = host.resultsText();
    const std::string text = build("", dir.file("s.xmp"));
    ASSERT_FALSE(text.empty()) << c.what << ": " << message;
    EXPECT_EQ(text.find("junk"), std::string::npos) << c.what;
    const ExiftoolReading r = readWithExiftool(sidecar);
    EXPECT_EQ(r.problems, "") << c.what << "\n" << text;
    // A second reader agrees that the sidecar is well-formed.
    XmlTagTracker tags;
    tags.feed(text);
    EXPECT_EQ(tags.closingText(), "") << c.what << "\n" << text;
    const std::string said = host.resultsText().substr(before.size());
    if (c.warning == nullptr) {
      EXPECT_EQ(r.tags.count("XMP-crs:Exposure"), 1u) << c.what << "\n" << text;
      EXPECT_EQ(said.find("WARNING"), std::string::npos) << c.what << ": " << said;
    } else {
      EXPECT_NE(said.find(c.warning), std::string::npos) << c.what << ": " << said;
    }
  }
}

// What the tracker appends to close a text cut anywhere, deep nesting
// included.
TEST(XmlTagTrackerTest, ClosesWhatIsOpenInnermostFirst) {
  std::string deep;
  std::string deepClosed;
  for (int i = 0; i < 100000; ++i) deep += i % 2 == 0 ? "<n>" : "<name_longer_than_sixteen>";
  for (int i = 100000 - 1; i >= 0; --i) deepClosed += i % 2 == 0 ? "</n>\n" : "</name_longer_than_sixteen>\n";
  const struct {
    const char* what;
    std::string text;
    std::string closing;
  } cases[] = {
      {"three open elements", "<a><bb x='1'><c>", "</c>\n</bb>\n</a>\n"},
      {"an end tag half written", "<a><bb></b", "b>\n</a>\n"},
      {"an end tag without its bracket", "<a><bb></bb ", ">\n</a>\n"},
      {"inside an attribute value", "<a><b x=\"1", "\"/>\n</a>\n"},
      {"closed elements need nothing", "<a><b/><c></c>", "</a>\n"},
      {"a hundred thousand levels", deep, deepClosed},
  };
  for (const auto& c : cases) {
    XmlTagTracker tags;
    EXPECT_EQ(tags.feed(c.text), std::string::npos) << c.what;
    ASSERT_TRUE(tags.closable()) << c.what;
    EXPECT_TRUE(tags.closingText() == c.closing) << c.what;
    // What it appends ends the document where it began.
    XmlTagTracker again;
    EXPECT_EQ(again.feed(c.text + tags.closingText()), c.text.size() + c.closing.size() - 1) << c.what;
  }
  XmlTagTracker crossed;
  crossed.feed("<a><b></a>");
  EXPECT_TRUE(crossed.broken());
}

TEST_F(SidecarTest, TemplateLineRules) {
  const std::string head = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\r\n <rdf:RDF xmlns:rdf=\"r\">\r\n";
  const struct {
    const char* what;
    std::string templ;
    std::string expectedBody;  // the sidecar up to the closing comment
  } cases[] = {
      {"carriage returns become line feeds; packet wrappers go",
       "<?xpacket begin=\"\" id=\"x\"?>\r" + head +
           "  <rdf:Description rdf:about=\"\"\r\n   xmlns:dc=\"d\">\r  <dc:x>{@filename}</dc:x>\r"
           "  </rdf:Description>\r </rdf:RDF>\r</x:xmpmeta>\r<?xpacket end=\"w\"?>",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"r\">\n"
       "<rdf:Description rdf:about=\"\"\n   xmlns:dc=\"d\">\n  <dc:x>IMG_1234</dc:x>\n"
       "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"},
      {"a packet line that opens the document on the same line",
       "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n</x:xmpmeta>\n",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n</x:xmpmeta>\n"},
      {"camera data descriptions are dropped whole",
       head + "  <rdf:Description rdf:about=\"\"\n   xmlns:dc=\"d\">\n  </rdf:Description>\n"
              "  <rdf:Description rdf:about=\"\"\n   xmlns:tiff=\"t\">\n  <tiff:Make>X</tiff:Make>\n"
              "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"r\">\n"
       "<rdf:Description rdf:about=\"\"\n   xmlns:dc=\"d\">\n  </rdf:Description>\n"
       " </rdf:RDF>\n</x:xmpmeta>\n"},
  };
  for (const auto& c : cases) {
    dir.write("t.xmp", c.templ);
    const std::string text = build(dir.file("t.xmp"), "");
    EXPECT_EQ(text.substr(0, text.find("<!--")), c.expectedBody) << c.what;
  }
}

// The caller looks for a sidecar before asking for one, but another slot,
// another program or the user may put one there while this one is written:
// what stands under the name when the sidecar is complete is kept, and the
// caller learns that no sidecar of its own was made.
TEST_F(SidecarTest, AFileThatAppearedUnderTheSidecarsNameIsNeverReplaced) {
  const std::string theirs = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n";
  dir.write("IMG_1234.xmp", theirs);
  bool made = true;
  const char* msg = nullptr;
  const bool ok = sidecar_copy(kTemplate.c_str(), sidecar.c_str(), "", &msg, "IMG_1234", "20240315_101112", "0042",
                    dir.file("IMG_1234.CR2").c_str(), &made, "");
  EXPECT_TRUE(ok) << (msg != nullptr ? msg : "");
  EXPECT_FALSE(made);
  EXPECT_EQ(TempFolder::read(sidecar), theirs);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".fvtmp-", 0), 0u) << entry.path();
  }
}

TEST_F(SidecarTest, FailuresAreReportedAndNothingNamedWritesNothing) {
  bool made = true;
  const char* msg = nullptr;
  EXPECT_TRUE(sidecar_copy(nullptr, sidecar.c_str(), "", &msg, "a", "b", "c", "d", &made, ""));
  EXPECT_FALSE(made);
  EXPECT_EQ(TempFolder::read(sidecar), "");

  dir.write("early.xmp", "<rdf:Description rdf:about=\"\">\n");
  dir.write("long.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n" + std::string(998, 'a') + "\n");
  dir.write("fits.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n" + std::string(997, 'a') + "\n</x:xmpmeta>\n");
  const struct {
    std::string templ;
    std::string settings;
    const char* message;  // null: success
    const char* results;
  } cases[] = {
      {dir.file("missing.xmp"), "", "can't open metadata template", "Error: No such file or directory\n"},
      {"", dir.file("missing.lrtemplate"), "can't open Camera Raw/Develop settings file",
       "Error: No such file or directory\n"},
      {dir.file("early.xmp"), "",
       "error reading metadata template -- \"<x:xmpmeta ...>\" must be at start of line", nullptr},
      {dir.file("long.xmp"), "", "error reading metadata template -- line too long", nullptr},
      {dir.file("fits.xmp"), "", nullptr, ""},
  };
  for (const auto& c : cases) {
    const std::string before = host.resultsText();
    bool ok = false;
    build(c.templ, c.settings, &ok);
    EXPECT_EQ(ok, c.message == nullptr) << c.templ << c.settings;
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message);
      const std::string said = host.resultsText().substr(before.size());
      EXPECT_EQ(said, c.results != nullptr ? c.results : "Error: " + std::string(c.message) + "\n");
    }
  }
}

TEST_F(SidecarTest, SettingsFileIsReadOncePerPath) {
  dir.write("a.lrtemplate", "settings = { Exposure = 1, },\n");
  const std::string first = build("", dir.file("a.lrtemplate"));
  dir.write("a.lrtemplate", "settings = { Exposure = 2, },\n");
  EXPECT_EQ(build("", dir.file("a.lrtemplate")), first);
  EXPECT_NE(first.find("<crs:Exposure>1</crs:Exposure>"), std::string::npos);
}

}  // namespace

namespace {

// The develop settings reach the sidecar whatever the template's layout,
// once, and the sidecar stays one document.
TEST_F(SidecarTest, SettingsFindTheirPlaceInEveryTemplateLayout) {
  dir.write("settings.xmp", kCameraRawSettings);
  const std::string rdf = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
  const std::string dc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
  const struct {
    const char* what;
    std::string templ;
  } rows[] = {
      {"no description", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n" + rdf + "</rdf:RDF>\n</x:xmpmeta>\n"},
      {"namespaces on x:xmpmeta", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" " + dc + ">\n" + rdf +
                                      "<rdf:Description rdf:about=\"\"><dc:format>{@filename}</dc:format>"
                                      "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n"},
      {"only a description that is dropped",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n" + rdf +
           "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Make=\"X\"/>\n"
           "</rdf:RDF>\n</x:xmpmeta>\n"},
  };
  for (const auto& row : rows) {
    sidecarResetCache();
    dir.write("template.xmp", row.templ);
    bool ok = false;
    const std::string text = build(dir.file("template.xmp"), dir.file("settings.xmp"), &ok);
    EXPECT_TRUE(ok) << row.what << ": " << message;
    EXPECT_TRUE(xmlDocumentWellFormed(text)) << row.what << "\n" << text;
    const size_t first = text.find("crs:Exposure=\"+0.50\"");
    EXPECT_NE(first, std::string::npos) << row.what << "\n" << text;
    EXPECT_EQ(text.find("crs:Exposure", first + 1), std::string::npos) << row.what << "\n" << text;
    EXPECT_EQ(text.find("tiff:Make"), std::string::npos) << row.what << "\n" << text;
  }
}

}  // namespace

namespace {

// What ExifTool writes when it makes an XMP file: `arguments` go before
// "-o" and the new file.
bool writeWithExiftool(const std::vector<std::string>& arguments, const std::string& out, std::string& said) {
  fv::ChildOptions options;
  options.argv = {"/usr/bin/exiftool"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.argv.insert(options.argv.end(), {"-o", out});
  const fv::ChildResult result = fv::runChild(options);
  said = result.stderrText;
  return result.succeeded();
}

// The XMP fields ExifTool reads, but for the namespaces a template never
// hands on at the top of a description (the camera's own data, old develop
// settings).
std::map<std::string, std::string> fieldsKept(const ExiftoolReading& r) {
  std::map<std::string, std::string> fields;
  for (const auto& [key, value] : r.tags) {
    if (key.rfind("XMP-", 0) != 0) continue;
    const std::string group = key.substr(0, key.find(':'));
    if (group == "XMP-exif" || group == "XMP-tiff" || group == "XMP-aux" || group == "XMP-crs" ||
        group == "XMP-xmpMM") {
      continue;
    }
    fields[key] = value;
  }
  return fields;
}

// A packet in the shapes of ExifTool's own test files: structures of one
// namespace holding fields of the camera's namespaces (a region whose
// extensions hold exif:Flash, a location shown with its GPS position as
// attributes of its item), beside descriptions of exif and tiff alone.
std::string packetWithCameraFieldsInStructures() {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
         " <rdf:Description rdf:about=''\n"
         "  xmlns:exif='http://ns.adobe.com/exif/1.0/'>\n"
         "  <exif:Flash rdf:parseType='Resource'>\n"
         "   <exif:Mode>2</exif:Mode>\n"
         "  </exif:Flash>\n"
         " </rdf:Description>\n"
         " <rdf:Description rdf:about=''\n"
         "  xmlns:Iptc4xmpExt='http://iptc.org/std/Iptc4xmpExt/2008-02-29/'\n"
         "  xmlns:exif='http://ns.adobe.com/exif/1.0/'\n"
         "  xmlns:mwg-rs='http://www.metadataworkinggroup.com/schemas/regions/'\n"
         "  xmlns:stArea='http://ns.adobe.com/xmp/sType/Area#'\n"
         "  xmlns:tiff='http://ns.adobe.com/tiff/1.0/'\n"
         "  xmlns:xmpRights='http://ns.adobe.com/xap/1.0/rights/'\n"
         "  exif:ExposureTime='1/100' tiff:Make='Cam'>\n"
         "  <mwg-rs:Regions rdf:parseType='Resource'>\n"
         "   <mwg-rs:RegionList>\n"
         "    <rdf:Bag>\n"
         "     <rdf:li rdf:parseType='Resource'>\n"
         "      <mwg-rs:Area stArea:h='0.5' stArea:w='0.5' stArea:x='0.25' stArea:y='0.25'/>\n"
         "      <mwg-rs:Name>Region 1</mwg-rs:Name>\n"
         "      <mwg-rs:Extensions rdf:parseType='Resource'>\n"
         "       <exif:Flash rdf:parseType='Resource'>\n"
         "        <exif:Mode>1</exif:Mode>\n"
         "        <exif:Return>2</exif:Return>\n"
         "       </exif:Flash>\n"
         "       <xmpRights:UsageTerms>\n"
         "        <rdf:Alt>\n"
         "         <rdf:li xml:lang='fr'>libre</rdf:li>\n"
         "        </rdf:Alt>\n"
         "       </xmpRights:UsageTerms>\n"
         "      </mwg-rs:Extensions>\n"
         "     </rdf:li>\n"
         "    </rdf:Bag>\n"
         "   </mwg-rs:RegionList>\n"
         "  </mwg-rs:Regions>\n"
         "  <Iptc4xmpExt:LocationShown>\n"
         "   <rdf:Bag>\n"
         "    <rdf:li Iptc4xmpExt:City='Aosta' exif:GPSLatitude='45,30.0N' exif:GPSLongitude='7,15.0E'/>\n"
         "   </rdf:Bag>\n"
         "  </Iptc4xmpExt:LocationShown>\n"
         "  <exif:ISOSpeedRatings><rdf:Seq><rdf:li>100</rdf:li></rdf:Seq></exif:ISOSpeedRatings>\n"
         " </rdf:Description>\n"
         "</rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end='w'?>\n";
}

// Templates as real tools write them, with fields of the camera's
// namespaces inside structures of other namespaces: every sidecar is
// well-formed (xmllint reads it), and ExifTool reads back from it every
// field the template holds but for the camera's own data at the top of a
// description.
TEST_F(SidecarTest, TemplatesOfRealToolsKeepEveryField) {
  std::string said;
  // ExifTool writing an IPTC Extension location with its GPS position
  // (exif fields inside the structure, as the IPTC standard places them).
  ASSERT_TRUE(writeWithExiftool({"-XMP-iptcExt:LocationShownCity=Aosta", "-XMP-iptcExt:LocationShownGPSLatitude=45.5",
                                 "-XMP-iptcExt:LocationShownGPSLongitude=-7.25", "-XMP-dc:Title=Dusk",
                                 "-XMP-dc:Creator=Jane Doe", "-XMP-exif:GPSLatitude=1", "-XMP-tiff:Make=Cam"},
                                dir.file("location.xmp"), said))
      << said;
  // ExifTool writing again what it reads from a packet of its test files'
  // shapes, in its own layout.
  dir.write("shapes-source.xmp", packetWithCameraFieldsInStructures());
  ASSERT_TRUE(writeWithExiftool({"-tagsfromfile", dir.file("shapes-source.xmp"), "-xmp:all"},
                                dir.file("shapes-exiftool.xmp"), said))
      << said;
  // The same packet as written above (attributes for structure fields).
  dir.write("shapes.xmp", packetWithCameraFieldsInStructures());
  const struct {
    const char* templ;
    const char* fieldInAStructure;  // a camera field kept inside a structure
  } rows[] = {
      {"location.xmp", "XMP-iptcExt:LocationShownGPSLatitude"},
      {"shapes-exiftool.xmp", "XMP-mwg-rs:RegionExtensionsFlashMode"},
      {"shapes.xmp", "XMP-iptcExt:LocationShownGPSLongitude"},
  };
  for (const auto& row : rows) {
    sidecarResetCache();
    bool ok = false;
    const std::string text = build(dir.file(row.templ), "", &ok);
    ASSERT_TRUE(ok) << row.templ << ": " << message << "\n" << host.resultsText();
    const XmllintReading lint = readWithXmllint(sidecar);
    EXPECT_TRUE(lint.accepted) << row.templ << ": " << lint.said << "\n" << text;

    const ExiftoolReading fromTemplate = readWithExiftool(dir.file(row.templ));
    const ExiftoolReading fromSidecar = readWithExiftool(sidecar);
    ASSERT_TRUE(fromTemplate.ran && fromSidecar.ran);
    EXPECT_EQ(fromSidecar.problems, "") << row.templ << "\n" << text;
    const auto expected = fieldsKept(fromTemplate);
    EXPECT_EQ(expected.count(row.fieldInAStructure), 1u) << row.templ << "\n" << fromTemplate.output;
    EXPECT_EQ(fieldsKept(fromSidecar), expected) << row.templ << "\n" << text;
    // The camera's own fields at the top of a description stay out.
    for (const auto& [key, value] : fromSidecar.tags) {
      EXPECT_TRUE(key.rfind("XMP-exif:", 0) != 0 && key.rfind("XMP-tiff:", 0) != 0) << row.templ << ": " << key;
    }
  }
}

}  // namespace
