#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "share/FVP/xmp/sidecar.h"
#include "share/FVP/xmp/sidecar_text.h"
#include "share/util/ec.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"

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

  // Writes the sidecar for image IMG_1234.CR2 and returns its text ("" on failure).
  std::string build(const std::string& templ, const std::string& settings, bool* ok = nullptr) {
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
