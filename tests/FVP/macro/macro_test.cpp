#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "share/FVP/macro/macro.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"

namespace {

MacroInput imageInput(const char* path = nullptr) {
  MacroInput in;
  in.filename = "IMG_1234";
  in.datetime = "20240315_101112";  // a Friday in March
  in.sequence = "000042";
  in.uniqueid = "U1";
  in.numberrange = "0001-0099";
  in.path = path;
  in.ext = "CR2";
  in.relPath = "DCIM/100CANON";
  return in;
}

std::string sampleExpansion(const char* templ) {
  char* out = nullptr;
  EXPECT_TRUE(macro_process(templ, &out));
  std::string result = out != nullptr ? out : "<null>";
  std::free(out);
  return result;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Case {
  const char* templ;
  const char* expected;
};

class MacroTest : public ::testing::Test {
 protected:
  MacroFixtureScope scope;
  FakeMacroEnvironment& env = *scope.env;
};

TEST_F(MacroTest, PlainMacrosArgumentsAndFailures) {
  const std::string body97 = "filename" + std::string(89, ',');
  const std::string body98 = body97 + ",";
  const std::string at97 = "{@" + body97 + "}";
  const std::string at98 = "{@" + body98 + "}";
  const Case cases[] = {
      {"{@FileName,-4}", "1234"},
      {"{@filename,1,4}", "IMG_"},
      {"{@filename,0}", "IMG_1234"},
      {"{@filename,,4}", "_1234"},       // empty arguments are skipped: 4 is the start
      {"{@filename,5,10}", "1234"},      // a length past the end keeps the rest
      {"{@filename,-20}", "IMG_1234"},   // a start before the beginning clamps to it
      {"{@filename,20}", ""},
      {"{@filename,x,2}", "IM"},         // an argument that does not parse counts as 0
      {"{@prefix,1,-1,_}{@sequence,-3}", "IMG_042"},
      {at97.c_str(), "IMG_1234"},
      {at98.c_str(), at98.c_str()},
      {"{@datetimeoriginal}", "{@datetimeoriginal}"},
      {"{@datetime.x}", "{@datetime.x}"},
      {"{@nosuch} {@}", "{@nosuch} {@}"},
      {"{@client}-{@project}", "{@client}-{@project}"},  // the shell has no answer
      {"a {@filename", "a {@filename"},
      {"x{@filename}}", "xIMG_1234}"},
      {"{@extension}.{@uniqueid}.{@numberrange}", "CR2.U1.0001-0099"},
      {"{@sourcepath}", "DCIM/100CANON"},
      {"{@notes}", "shoot notes"},
      {"{@datetime,1,8}/{@datetimemonth}/{@datetimeweekday}", "20240315/March/Friday"},
      {"{@exif.Make}", "[make]"},
      {"{@exif.Foo}", "[Unknown macro: foo]"},
      {"{@datetimeanymonth}", "[datetimeoriginalmonth]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(macroExpand(c.templ, imageInput()), c.expected) << c.templ;
  }
}

// Start and length count characters: a name is never cut inside a UTF-8
// sequence; a byte that begins no valid sequence counts as one character.
TEST_F(MacroTest, StartAndLengthCountCharacters) {
  const struct {
    const char* value;
    const char* templ;
    const char* expected;
  } cases[] = {
      {"Zurich", "{@qf.v,1,2}", "Zu"},
      {"Z\xc3\xbcrich", "{@qf.v,1,2}", "Z\xc3\xbc"},           // two-byte character
      {"Z\xc3\xbcrich", "{@qf.v,3}", "rich"},
      {"K\xc3\xb6ln", "{@qf.v,-3}", "\xc3\xb6ln"},
      {"K\xc3\xb6ln", "{@qf.v,-2,1}", "l"},
      {"\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd", "{@qf.v,2,1}", "\xe4\xba\xac"},  // three-byte characters
      {"\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd", "{@qf.v,-1}", "\xe9\x83\xbd"},
      {"\xf0\x9f\x93\xb7" "cam", "{@qf.v,1,2}", "\xf0\x9f\x93\xb7" "c"},   // four-byte character
      {"K\xc3\xb6ln", "{@qf.v,2,10}", "\xc3\xb6ln"},           // length past the end
      {"K\xc3\xb6ln", "{@qf.v,-10,2}", "K\xc3\xb6"},           // start before the beginning
      {"K\xc3\xb6ln", "{@qf.v,5}", ""},
      {"a\xff" "b\xc3", "{@qf.v,2,2}", "\xff" "b"},                  // invalid bytes: one each
      {"a\xc3(b", "{@qf.v,-3}", "\xc3(b"},                      // a lead byte without its tail
      {"\xe6\x9d\xb1x", "{@qf.v,-1}", "x"},
  };
  for (const auto& c : cases) {
    env.set("qf_v", c.value);
    EXPECT_EQ(macroExpand(c.templ, imageInput()), c.expected) << c.value << " " << c.templ;
  }
}

TEST_F(MacroTest, EmptyValueSwallowsFollowingBlanksAndOneEncodedLineBreak) {
  env.shellData["prefix"] = "";
  const Case cases[] = {
      {"{@prefix,1,-1,_}{@filename}", "IMG_1234"},
      {"<a>{@prefix}   &#xA;&#xA;b</a>", "<a>&#xA;b</a>"},
      {"{@prefix}\tb", "\tb"},  // only blanks go
  };
  for (const Case& c : cases) EXPECT_EQ(macroExpand(c.templ, imageInput()), c.expected) << c.templ;
}

TEST_F(MacroTest, SampleDataNamesAndDates) {
  const Case cases[] = {
      {"{@datetimemonth} {@datetimeweekday}", "September Thursday"},
      {"{@datetimeany}", "YYYYMMDD_hhmmss"},
      {"{@sourcepath} {@filename} {@extension}", "[path] ABCD0001 NEF"},
  };
  for (const Case& c : cases) EXPECT_EQ(sampleExpansion(c.templ), c.expected) << c.templ;
}

TEST_F(MacroTest, MissingMasterLeavesEveryMacroLiteral) {
  env.master = false;
  EXPECT_EQ(macroExpand("a{@filename}b", imageInput()), "a{@filename}b");
  macroSetEnvironment(nullptr);
  EXPECT_EQ(macroExpand("{@sequence}", imageInput()), "{@sequence}");
}

TEST_F(MacroTest, ValuesAreExpandedTwoLevelsDeepAndNoFurther) {
  env.set("qf_one", "<{@filename,-4}>");
  env.set("qf_a", "{@qf.b}");
  env.set("qf_b", "{@qf.c}");
  env.set("qf_c", "{@filename}");
  EXPECT_EQ(macroExpand("{@qf.one}", imageInput()), "<1234>");
  EXPECT_EQ(macroExpand("{@qf.a}", imageInput()), "{@filename}");
  EXPECT_EQ(macroExpand("{@qf.missing}x", imageInput()), "x");
}

TEST_F(MacroTest, SelfMultiplyingValuesStopGrowing) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += "{@qf.a}";
  env.set("qf_a", many);
  const std::string out = macroExpand("{@qf.a}", imageInput());
  EXPECT_LT(out.size(), 2u << 20);
  EXPECT_NE(out.find("{@qf.a}"), std::string::npos);  // the rest stays literal
}

TEST_F(MacroTest, NewFileNameExpandsTheNamingFormatOnce) {
  // Without a format of its own the Master uses the default naming format.
  EXPECT_EQ(sampleExpansion("{@filenamenew}"), "IMG_YYYYMMDD_0001");
  env.set("NameFormat", "{@prefix}-{@filename,-4}");
  EXPECT_EQ(macroExpand("{@filenamenew}.{@extension}", imageInput()), "IMG-1234.CR2");
  env.set("NameFormat", "x{@FileNameNew}");
  EXPECT_EQ(macroExpand("{@filenamenew}", imageInput()), "{@filenamenew}");
  // Reached through another macro inside the format: refused, not endless.
  env.set("NameFormat", "{@qf.loop}");
  env.set("qf_loop", "{@filenamenew}");
  EXPECT_EQ(macroExpand("{@filenamenew}", imageInput()), "{@filenamenew}");
}

TEST_F(MacroTest, XmlModeEscapesValuesAndSuffixesButNotTemplateText) {
  env.set("qf_x", "A & B <C>");
  env.set("qf_q", "\"q\" 'a'");
  env.set("qf_ctl", std::string("a\x01" "b\x7f" "c\xef\xbf\xbe" "d"));
  env.set("qf_latin", "caf\xe9");
  MacroInput in = imageInput();
  in.xml = true;
  const Case cases[] = {
      {"<t a=\"&amp;\">{@qf.x}</t>", "<t a=\"&amp;\">A &amp; B &lt;C&gt;</t>"},
      {"{@qf.x,1,1,&}", "A&amp;"},  // the suffix is text of the value
      {"{@qf.q}", "&quot;q&quot; &apos;a&apos;"},
      {"{@qf.ctl}", "ab\x7f" "cd"},
      {"{@qf.latin}", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(macroExpand(c.templ, in), c.expected) << c.templ;

  // The file name is escaped once, not once per expansion.
  in.filename = "A&B";
  env.set("NameFormat", "{@filename}");
  EXPECT_EQ(macroExpand("{@filenamenew}", in), "A&amp;B");
}

TEST_F(MacroTest, ListFieldsBecomeRdfItems) {
  MacroInput in = imageInput();
  in.xml = true;
  const struct {
    const char* keywords;
    const char* expected;
  } cases[] = {
      {"travel; night ,city", "<rdf:li>travel</rdf:li><rdf:li>night</rdf:li><rdf:li>city</rdf:li>"},
      {"a&b; c", "<rdf:li>a&amp;b</rdf:li><rdf:li>c</rdf:li>"},
      {";x", "<rdf:li></rdf:li><rdf:li>x</rdf:li>"},
      {"a,,b", "<rdf:li>a</rdf:li><rdf:li></rdf:li><rdf:li>b</rdf:li>"},
      {"{@qf.pair}", "<rdf:li>x</rdf:li><rdf:li>y</rdf:li>"},  // nested values split too
  };
  env.set("qf_pair", "x,y");
  for (const auto& c : cases) {
    env.content["Keywords"] = c.keywords;
    EXPECT_EQ(macroExpand("<rdf:li>{@iptc.Keywords}</rdf:li>", in), c.expected) << c.keywords;
  }
  // Commas inside a macro's braces are its arguments, not list separators.
  env.set("qf_city", "K\xc3\xb6ln");
  env.content["Keywords"] = "{@qf.city}, {@filename,-4};{@filename,1,3}";
  EXPECT_EQ(macroExpand("<rdf:li>{@iptc.Keywords}</rdf:li>", in),
            "<rdf:li>K\xc3\xb6ln</rdf:li><rdf:li>1234</rdf:li><rdf:li>IMG</rdf:li>");
  // The list flag ends with its macro: a later macro of the template is not split.
  env.content["Keywords"] = "k";
  EXPECT_EQ(macroExpand("{@iptc.keywords} {@qf.pair}", in), "k x,y");
  // Fields that are not lists are never split; missing fields are empty.
  env.photographer["Creator"] = "Doe, Jane";
  EXPECT_EQ(macroExpand("{@iptc.creator}|{@iptc.city}", in), "Doe, Jane|");
  env.metadataAvailable = false;
  EXPECT_EQ(macroExpand("{@iptc.creator}", in), "{@iptc.creator}");
}

TEST_F(MacroTest, CatalogMacrosReachTheCatalog) {
  env.catalog["client.description"] = "  Acme  ";
  EXPECT_EQ(macroExpand("{@client.description}", imageInput()), "Acme");
  EXPECT_EQ(macroExpand("{@nosuch.column}", imageInput()), "{@nosuch.column}");
}

TEST_F(MacroTest, LongValuesAreCutForNamesButNotForXml) {
  FakeMacroEnvironment::Values outline{std::string("01  Top")};
  for (int i = 0; i < 300; ++i) outline.push_back("02* keyword" + std::to_string(i));
  env.masterProps["Vocabulary"] = outline;
  MacroInput in = imageInput();
  const std::string plain = macroExpand("{@keywords}", in);
  in.xml = true;
  const std::string xml = macroExpand("{@keywords}", in);
  EXPECT_EQ(plain.size(), 1999u);
  EXPECT_GT(xml.size(), 1999u);
  EXPECT_NE(xml.find("keyword299"), std::string::npos);
  // A cut never splits a UTF-8 character.
  env.set("qf_long", std::string(1998, 'a') + "\xc3\xa9");
  EXPECT_EQ(macroExpand("{@qf.long}", imageInput()), std::string(1998, 'a'));
}

TEST_F(MacroTest, VocabularyChunksInXmlMode) {
  env.masterProps["Vocabulary"] = {std::string("01  Catalog Sets"), std::string("02* Travel"),
                                   std::string("03* Italy"), std::string("01  Keywords"),
                                   std::string("02* Night & Day")};
  MacroInput in = imageInput();
  in.xml = true;
  EXPECT_EQ(macroExpand("{@catalogsets}", in), "Travel</rdf:li>\n<rdf:li>Travel|Italy");
  EXPECT_EQ(macroExpand("{@keywords}", in), "Night &amp; Day");
  // A malformed outline value makes the first macro of the pass fail.
  env.masterProps["Vocabulary"] = {std::string("01*")};
  EXPECT_EQ(macroExpand("{@keywords}", in), "{@keywords}");
}

// ---- Exif values through the cached image ----

class MacroExifTest : public MacroTest {
 protected:
  TempFolder dir;
  std::string image = dir.file("IMG_1234.CR2");
};

TEST_F(MacroExifTest, FieldsDatesAndMappedNames) {
  writeFile(image,
            "Make=Canon EOS\nModel=5D\nCameraSerialNumber=0815\n"
            "DateTimeOriginal=2024:03:15 10:11:12\nDateTimeDigitized=0000:00:00 00:00:00\n"
            "DateTimeChanged=2024:02:30 25:00:00\nSubSecTime=2024:03\n");
  const Case cases[] = {
      {"{@exif.make}|{@exif.MakeFirstWord}|{@exif.SerialNumber}", "Canon EOS|Canon|0815"},
      {"{@exif.DateTimeOriginal}", "20240315_101112"},
      {"{@exif.datetime}", "20240315_101112"},
      {"{@exif.DateTimeDigitized}", "00000000_000000"},     // a camera without a clock
      {"{@exif.DateTimeChanged}", "20240302_010000"},        // normalised
      {"{@exif.DateTimeOriginalMonth} {@exif.DateTimeOriginalWeekday}", "March Friday"},
      {"{@exif.DateTimeChangedMonth}", "March"},
      {"{@exif.SubSecTime}", "2024:03"},                     // not a date field
      {"{@exif.Artist}x", "x"},
      {"{@exif.Bogus}", "[Unknown macro: bogus]"},
      {"{@datetimeany}", "20240315_101112"},
      {"{@datetimeanyweekday}", "Friday"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(macroExpand(c.templ, imageInput(image.c_str())), c.expected) << c.templ;
  }
  EXPECT_EQ(scope.reader->collects, 1) << "one image is read once for all its macros";
}

TEST_F(MacroExifTest, DateFallsBackToDigitizedThenToTheFileTime) {
  writeFile(image, "DateTimeDigitized=2023:12:31 23:59:59\n");
  EXPECT_EQ(macroExpand("{@datetimeany}", imageInput(image.c_str())), "20231231_235959");
  writeFile(image, "Make=X\n");
  EXPECT_EQ(macroExpand("{@datetimeany}", imageInput(image.c_str())), "20240315_101112");
  EXPECT_EQ(macroExpand("{@datetimeanymonth}", imageInput(image.c_str())), "March");
}

// A date field that holds no date (the blanks and colons Exif writes for an
// unknown date, or any text that is not a date) is no date: the Exif macros
// give nothing for it and every capture date goes on to the next source.
TEST_F(MacroExifTest, ADateTextThatDoesNotParseCountsAsAbsent) {
  const char* const noDates[] = {
      "    :  :     :  :  ",  // Exif's unknown date
      "    :  :     :  :",    // the same as the reader collects it, trailing blanks gone
      ":  :",
      "                   ",
      "2003:09:10",           // a day without its time
      "2003:09:10   :  :  ",
      "2003-09-10 08:07:06",  // not the Exif form
      "unknown",
      "20030910",
      "20030910_08",
  };
  for (const char* text : noDates) {
    SCOPED_TRACE(std::string("[") + text + "]");
    writeFile(image, std::string("DateTimeOriginal=") + text + "\nDateTimeDigitized=2003:09:10 08:07:06\n");
    const Case nextSource[] = {
        {"[{@exif.DateTimeOriginal}]", "[]"},
        {"[{@exif.datetime}][{@exif.DateTimeOriginalMonth}][{@exif.DateTimeOriginalWeekday}]", "[][][]"},
        {"{@datetimeany}", "20030910_080706"},
        {"{@datetimeany,1,4}/{@datetimeany,5,2}", "2003/09"},
        {"{@datetimeanymonth} {@datetimeanyweekday}", "September Wednesday"},
    };
    for (const Case& c : nextSource) {
      EXPECT_EQ(macroExpand(c.templ, imageInput(image.c_str())), c.expected) << c.templ;
    }
    const char* captured = read_EXIF_datetime(image.c_str());
    ASSERT_NE(captured, nullptr);
    EXPECT_STREQ(captured, "20030910_080706");

    // No date in any field: the file's own time.
    writeFile(image, std::string("DateTimeOriginal=") + text + "\nDateTimeDigitized=" + text +
                         "\nDateTimeChanged=" + text + "\n");
    EXPECT_EQ(macroExpand("{@datetimeany}", imageInput(image.c_str())), "20240315_101112");
    EXPECT_EQ(macroExpand("{@datetimeanymonth} {@datetimeanyweekday}", imageInput(image.c_str())),
              "March Friday");
    EXPECT_EQ(read_EXIF_datetime(image.c_str()), nullptr);
  }
  // The date-time text a Sigma X3F reader makes is a date.
  writeFile(image, "DateTimeOriginal=20080102_101112\n");
  EXPECT_EQ(macroExpand("{@datetimeany}|{@exif.DateTimeOriginalMonth}", imageInput(image.c_str())),
            "20080102_101112|January");
}

TEST_F(MacroExifTest, CacheFollowsTheFileNotThePath) {
  writeFile(image, "Make=First\n");
  EXPECT_EQ(macroExpand("{@exif.Make}", imageInput(image.c_str())), "First");
  // Another card mounted at the same place: same path, same size, new file.
  const std::string other = dir.file("other");
  writeFile(other, "Make=Other\n");
  ASSERT_EQ(std::rename(other.c_str(), image.c_str()), 0);
  EXPECT_EQ(macroExpand("{@exif.Make}", imageInput(image.c_str())), "Other");
  EXPECT_EQ(scope.reader->collects, 2);

  char out[64];
  ASSERT_TRUE(doEXIFmacro(nullptr, nullptr, out, sizeof out));  // drops the cache
  ASSERT_TRUE(doEXIFmacro("Make", image.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "Other");
  EXPECT_EQ(scope.reader->collects, 3);
  ASSERT_TRUE(doEXIFmacro("Make", image.c_str(), out, 4));
  EXPECT_STREQ(out, "Oth");
}

TEST_F(MacroExifTest, UnreadableImageLogsOnceAndGivesEmptyValues) {
  writeFile(image, "unreadable\n");
  EXPECT_EQ(macroExpand("[{@exif.Make}][{@exif.Model}]", imageInput(image.c_str())), "[][]");
  ASSERT_EQ(env.logged.size(), 1u);
  EXPECT_EQ(env.logged[0], "Failed to open image file: Not an image file (" + image + ")");
}

TEST_F(MacroExifTest, CaptureTimeForGpsMatching) {
  EXPECT_EQ(read_EXIF_datetime(nullptr), nullptr);
  writeFile(image, "DateTimeDigitized=2024:01:02 03:04:05\n");
  const char* t = read_EXIF_datetime(image.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "20240102_030405");
  const std::string none = dir.file("none.jpg");
  writeFile(none, "Make=X\n");
  EXPECT_EQ(read_EXIF_datetime(none.c_str()), nullptr);
}

// ---- the help text ----

TEST_F(MacroTest, EveryMacroOfTheHelpTextIsKnown) {
  char* help = MacroGetMacroSample();
  ASSERT_NE(help, nullptr);
  std::istringstream lines(help);
  std::free(help);
  std::string line;
  int macros = 0;
  while (std::getline(lines, line)) {
    const auto open = line.find("{@");
    if (open == std::string::npos || line.find("{@qf.") != std::string::npos) continue;
    const std::string macro = line.substr(open, line.find('}', open) + 1 - open);
    const std::string value = sampleExpansion(macro.c_str());
    ++macros;
    EXPECT_NE(value, macro) << "stays literal: " << line;
    EXPECT_EQ(value.find("Unknown macro"), std::string::npos) << line;
  }
  EXPECT_GT(macros, 60);
}

}  // namespace
