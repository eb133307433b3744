// The sidecar's well-formedness check against a real XML parser (xmllint):
// documents of odd but legal shapes pass both, and every fault a parser
// finds is found here too. Where the check is stricter on purpose (a
// document type, an encoding other than UTF-8) the row says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "share/FVP/xmp/xml_wellformed.h"
#include "tests/support/temp_folder.h"

namespace {

// xmllint's verdict on `text`: true when it reads it as well-formed XML
// and has nothing to say (a namespace error is only said, not a failure of
// the command).
bool xmllintAccepts(TempFolder& dir, const std::string& text) {
  dir.write("doc.xml", text);
  const std::string command = "xmllint --noout --nonet '" + dir.file("doc.xml") + "' 2>&1; echo \"exit $?\"";
  std::string said;
  if (FILE* p = popen(command.c_str(), "r")) {
    char block[512];
    for (size_t n; (n = fread(block, 1, sizeof block, p)) > 0;) said.append(block, n);
    pclose(p);
  }
  return said == "exit 0\n";
}

const std::string kOpen = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
const std::string kClose = "</x:xmpmeta>";

std::string packet(const std::string& inner) { return kOpen + inner + kClose; }

TEST(XmlWellFormedTest, AgreesWithARealParser) {
  const std::string deep = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "<a>";
    for (int i = 0; i < 300; ++i) s += "</a>";
    return s;
  }();
  const struct {
    const char* what;
    std::string text;
    bool stricter;  // refused here though a parser reads it
  } rows[] = {
      // Legal shapes.
      {"plain packet", packet("<b/>"), false},
      {"BOM", "\xEF\xBB\xBF" + packet(""), false},
      {"declaration", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>" + packet(""), false},
      {"comment and instruction before and after", "<!-- a --><?pi x?>\n" + packet("") + "\n<!--b--><?xpacket end=\"w\"?>\n",
       false},
      {"comment, instruction and CDATA inside", packet("<!-- c --><?p?><![CDATA[<&]]>"), false},
      {"references", packet("&amp;&lt;&gt;&quot;&apos;&#65;&#x1F600;&#x10FFFF;"), false},
      {"references in a value", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:a=\"&amp;&#9;'\"/>", false},
      {"default namespace", "<r xmlns=\"u:\"><s/></r>", false},
      {"xml prefix", "<r xml:lang=\"en\"/>", false},
      {"single quotes and spaces around =", "<r a = 'v' b\n=\n\"w\" />", false},
      {"non-ASCII names and text", "<r\xC3\xA9 \xC3\xA9=\"\xE2\x82\xAC\">\xF0\x9F\x93\xB7</r\xC3\xA9>", false},
      {"very long line", packet(std::string(200000, 'a')), false},
      {"nesting a parser finds too deep", deep, false},
      {"nesting a parser reads", deep.substr(0, 3 * 200) + deep.substr(deep.size() - 4 * 200), false},
      {"a lone > and ]] in text", packet("a > b ]] c"), false},
      // Faults.
      {"empty", "", false},
      {"only white space", " \n", false},
      {"text before the root", "x" + packet(""), false},
      {"text after the root", packet("") + "x", false},
      {"second root", packet("") + packet(""), false},
      {"text after a leading comment", "<!-- c -->x" + packet(""), false},
      {"declaration not first", " <?xml version=\"1.0\"?>" + packet(""), false},
      {"declaration after a BOM and a blank", "\xEF\xBB\xBF <?xml version=\"1.0\"?>" + packet(""), false},
      {"BOM in the middle", packet("\xEF\xBB\xBF") + "\xEF\xBB\xBF", false},
      {"instruction named xml", packet("<?XmL x?>"), false},
      {"duplicated attribute", "<r a=\"1\" a=\"2\"/>", false},
      {"one attribute twice by namespace", "<r xmlns:p=\"u:\" xmlns:q=\"u:\" p:a=\"1\" q:a=\"2\"/>", false},
      {"attribute without quotes", "<r a=1/>", false},
      {"attributes not apart", "<r a=\"1\"b=\"2\"/>", false},
      {"< in a value", "<r a=\"<\"/>", false},
      {"bare &", packet("a & b"), false},
      {"undefined entity", packet("&nbsp;"), false},
      {"reference to NUL", packet("&#0;"), false},
      {"reference to a surrogate", packet("&#xD800;"), false},
      {"reference past Unicode", packet("&#x110000;"), false},
      {"unterminated reference", packet("&amp"), false},
      {"invalid UTF-8", packet("\xC3\x28"), false},
      {"overlong UTF-8", packet("\xC0\xAF"), false},
      {"UTF-8 surrogate", packet("\xED\xA0\x80"), false},
      {"UTF-8 cut at the end", packet("") + "\xE2\x82", false},
      {"control character", packet("\x01"), false},
      {"U+FFFE", packet("\xEF\xBF\xBE"), false},
      {"unbalanced", packet("<a><b></a></b>"), false},
      {"unclosed", kOpen + "<a>", false},
      {"-- in a comment", packet("<!-- a -- b -->"), false},
      {"comment ending --->", packet("<!-- a --->"), false},
      {"]]> in text", packet("a ]]> b"), false},
      {"undeclared prefix", packet("<dc:title/>"), false},
      {"undeclared attribute prefix", "<r p:a=\"1\"/>", false},
      {"prefix bound to nothing", "<r xmlns:p=\"\"/>", false},
      {"two colons", "<a:b:c xmlns:a=\"u:\"/>", false},
      {"name starting with a digit", "<1r/>", false},
      {"CDATA outside the root", "<![CDATA[x]]>" + packet(""), false},
      // Stricter than a parser on purpose.
      {"UTF-16", std::string("\xFF\xFE<\0r\0/\0>\0", 10), true},
      {"document type with an entity", "<!DOCTYPE r [<!ENTITY e \"eeee\">]><r>&e;</r>", true},
      {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", true},
  };
  TempFolder dir;
  for (const auto& row : rows) {
    const std::string problem = xmlWellFormednessProblem(row.text);
    const bool parser = xmllintAccepts(dir, row.text);
    if (row.stricter) {
      EXPECT_TRUE(parser) << row.what;
      EXPECT_NE(problem, "") << row.what;
    } else {
      EXPECT_EQ(problem.empty(), parser) << row.what << ": " << (problem.empty() ? "accepted" : problem);
    }
  }
}

}  // namespace
