// XML mode of the macro language against plain mode: whatever a macro does to
// its value (cut, pad, split into list items, nest another macro), the XML
// result is the plain result with every value escaped once, and it always
// fits into a well-formed document.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "share/FVP/macro/macro.h"
#include "share/FVP/macro/macro_xml.h"
#include "share/FVP/xmp/sidecar_text.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"

namespace {

// The plain result escaped as a sidecar value: the list item tags pass, the
// text between them is escaped.
std::string escapedKeepingItemTags(const std::string& plain) {
  std::string out;
  size_t at = 0;
  while (at < plain.size()) {
    size_t tag = std::string::npos;
    size_t tagLength = 0;
    for (const std::string_view item : {"<rdf:li>", "</rdf:li>"}) {
      const size_t found = plain.find(item, at);
      if (found < tag) {
        tag = found;
        tagLength = item.size();
      }
    }
    out += xmlEscaped(plain.substr(at, tag == std::string::npos ? std::string::npos : tag - at));
    if (tag == std::string::npos) break;
    out.append(plain, tag, tagLength);
    at = tag + tagLength;
  }
  return out;
}

class MacroXmlTest : public ::testing::Test {
 protected:
  MacroFixtureScope scope;
  FakeMacroEnvironment& env = *scope.env;
  TempFolder dir;
  std::string image = dir.file("IMG_0001.CR2");

  MacroInput input(bool xml) const {
    MacroInput in;
    in.filename = "IMG_0001";
    in.datetime = "20240315_101112";
    in.path = image.c_str();
    in.xml = xml;
    return in;
  }

  // Puts `value` into every place a macro reads from.
  void setEverywhere(const std::string& value) {
    env.content["Keywords"] = value;
    env.content["Title"] = value;
    env.set("qf_v", value);
    env.catalog["client.description"] = value;
    std::ofstream(image, std::ios::trunc) << "Artist=" << value << "\n";
  }
};

TEST_F(MacroXmlTest, PadsCutsAndListItemsWorkOnTheTextBeforeEscaping) {
  const std::vector<std::string> values = {"a & b; c", "<x>, y", "\"q\" & 'a'", "A&amp;B;&lt;",
                                           "k1 ;> k2,<k3 & k4"};
  const std::vector<std::string> pads = {"&", "<", ">", "\"", "'", "_"};
  const std::vector<std::string> cuts = {"1,-1", "1,8", "3,-1", "-3,-1",
                                         "2,1",  "1,99", "4,3", "-6,4"};
  // A list field, fields that are no lists, and the same macros reached
  // through a quick field that holds them (a nested expansion).
  const std::vector<std::string> names = {"iptc.Keywords", "iptc.Title", "qf.v",
                                          "exif.Artist", "client.description"};
  std::vector<std::string> failures;
  int checked = 0;
  for (const std::string& value : values) {
    setEverywhere(value);
    for (const std::string& name : names) {
      for (const std::string& cut : cuts) {
        for (const std::string& pad : pads) {
          const std::string macro = "{@" + name + "," + cut + "," + pad + "}";
          env.set("qf_nest", macro);
          for (const std::string& templ : {macro, std::string("{@qf.nest}"),
                                           std::string("{@qf.nest,1,-1,") + pad + "}"}) {
            const std::string plain = macroExpand(templ, input(false));
            const std::string xml = macroExpand(templ, input(true));
            const std::string document = "<r xmlns:rdf=\"r:\"><rdf:li>" + xml + "</rdf:li></r>";
            const bool wellFormed = xmlDocumentWellFormed(document);
            const std::string expected = escapedKeepingItemTags(plain);
            ++checked;
            if (!wellFormed || xml != expected) {
              std::ostringstream what;
              what << templ << (templ == macro ? "" : " = " + macro) << " over \"" << value
                   << "\": " << xml << (wellFormed ? "" : "  (not well-formed)")
                   << (xml == expected ? "" : "  expected " + expected);
              failures.push_back(what.str());
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 5 * 5 * 8 * 6 * 3);
  std::string shown;
  for (size_t i = 0; i < failures.size() && i < 12; ++i) shown += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked << " expansions wrong:\n"
                                << shown;
}

TEST_F(MacroXmlTest, ListItemsOfAnEscapedValue) {
  env.content["Keywords"] = "a & b; c";
  const struct {
    const char* templ;
    const char* expected;
  } cases[] = {
      {"<rdf:li>{@iptc.Keywords,1,8,&}</rdf:li>",
       "<rdf:li>a &amp; b</rdf:li><rdf:li>c&amp;</rdf:li>"},
      {"<rdf:li>{@iptc.Keywords,1,99,<}</rdf:li>",
       "<rdf:li>a &amp; b</rdf:li><rdf:li>c&lt;</rdf:li>"},
      // The pad's own ";" and "," are list separators like the value's.
      {"<rdf:li>{@iptc.Keywords,1,-1,;}</rdf:li>",
       "<rdf:li>a &amp; b</rdf:li><rdf:li>c</rdf:li><rdf:li></rdf:li>"},
  };
  env.set("qf_nest", "{@iptc.Keywords,1,8,&}");
  for (const auto& c : cases) EXPECT_EQ(macroExpand(c.templ, input(true)), c.expected) << c.templ;
  EXPECT_EQ(macroExpand("<rdf:li>{@qf.nest}</rdf:li>", input(true)),
            "<rdf:li>a &amp; b</rdf:li><rdf:li>c&amp;</rdf:li>");
}

}  // namespace
