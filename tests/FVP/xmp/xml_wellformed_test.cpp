// The sidecar's well-formedness check against a real XML parser (xmllint):
// documents of odd but legal shapes pass both, and every fault a parser
// finds is found here too. Where the check is stricter on purpose (a
// document type, an encoding other than UTF-8) the row says so.
#include <gtest/gtest.h>

#include <string>

#include "share/FVP/xmp/xml_wellformed.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xmllint_probe.h"

namespace {

// xmllint's verdict on `text`: true when it reads it as well-formed XML
// and has nothing to say (a namespace error is only said, not a failure of
// the command).
bool xmllintAccepts(TempFolder& dir, const std::string& text) {
  // The probe reads a file, not a string, so the text goes to disk first. Each call uses the same
  // name, so a document's verdict has to be read before the next one is written, as both tests do
  // by finishing one row at a time.
  dir.write("doc.xml", text);
  const XmllintReading r = readWithXmllint(dir.file("doc.xml"));
  // A verdict means something only if the command ran, so a missing xmllint fails the test here
  // instead of passing as a refusal. It has to be EXPECT: gtest's ASSERT macros return without a
  // value and do not compile in a function that returns bool.
  EXPECT_TRUE(r.ran);
  return r.accepted;
}

// Binds only the prefix x. Any other prefix in a row's inner text must be declared there, which is
// why a bare dc:title inside a packet counts as undeclared.
const std::string kOpen = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
// Separate from the opening tag so that a row can leave it out: the "unclosed" row is the opening
// tag and one element with no end to either.
const std::string kClose = "</x:xmpmeta>";

// Joins the parts as they are, with no escaping, so a stray &, a control character or broken UTF-8
// in the inner text reaches both readers unchanged. An empty inner text gives a root without
// content, which is legal.
std::string packet(const std::string& inner) { return kOpen + inner + kClose; }

// Gives each row to the check and to xmllint. A row that is not marked stricter holds no verdict
// of its own: the test asks only that the two agree, and the headings in the table just group the
// rows. A new row therefore needs no expected result unless the check is meant to refuse what
// xmllint reads.
TEST(XmlWellFormedTest, AgreesWithARealParser) {
  // Three hundred nested elements, used by two rows: whole, and cut down to 200 levels. The cut
  // takes the first 3 * 200 characters, which are 200 opening tags, and the last 4 * 200, which
  // are 200 closing tags, so the shorter text is balanced too.
  const std::string deep = [] {
    std::string s;
    // An opening tag is three characters long and a closing one four, 900 and 1200 in all. The row
    // that cuts this string counts on those lengths, so a longer element name here means changing
    // its factors as well.
    for (int i = 0; i < 300; ++i) s += "<a>";
    // All closing tags stand in one run after the opening ones. Only so does a piece from the end
    // hold nothing but closing tags.
    for (int i = 0; i < 300; ++i) s += "</a>";
    return s;
  }();
  const struct {
    const char* what;
    // A std::string and not a C string, because a document may hold NUL bytes. The UTF-16 row
    // passes its length of 10 to the constructor; without it the text would end at the first NUL,
    // after three bytes.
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
  // By reference, since a row owns its text and one of them holds 200000 characters.
  for (const auto& row : rows) {
    // An empty result means the check found nothing wrong; otherwise it is the reason for
    // refusing, which the messages below print.
    const std::string problem = xmlWellFormednessProblem(row.text);
    const bool parser = xmllintAccepts(dir, row.text);
    // A stricter row has to show both halves. If xmllint refused the text too, the row would prove
    // no difference between the two and would belong among the faults.
    if (row.stricter) {
      EXPECT_TRUE(parser) << row.what;
      EXPECT_NE(problem, "") << row.what;
    } else {
      // Compares two yes-or-no answers. For "bare &" a reason from the check gives false,
      // xmllint's refusal gives false, and the row passes. On a mismatch the message shows the
      // check's side: its reason, or "accepted" where there is none. The expectation is not fatal,
      // so the remaining rows still run.
      EXPECT_EQ(problem.empty(), parser) << row.what << ": " << (problem.empty() ? "accepted" : problem);
    }
  }
}

// The rules Namespaces in XML adds: prefixes and local names are NCNames
// (a Name allows a digit, "-", "." or a combining mark after a colon, a
// local name does not), one colon at most, every prefix bound, the xml and
// xmlns bindings reserved however the namespace name is written
// (references are read first), no prefix unbound, no attribute twice by
// namespace and local name; and the XML declaration's version, encoding and
// standalone once each, in that order. Every row holds xmllint's verdict;
// the check and xmllint both agree with it.
TEST(XmlWellFormedTest, NamespaceRulesAsARealParserKeepsThem) {
  // Wraps the inner text in a root that binds dc, so that a row about a local name fails for that
  // name alone: in dc:1format the prefix resolves, and only the leading digit is left to refuse.
  const auto in = [](const std::string& inner) { return "<r xmlns:dc=\"u:\">" + inner + "</r>"; };
  // The one namespace the prefix xml may be bound to, and no other prefix may have. The rows with
  // references spell it out by hand: &#104; and &#x68; are its h, &#x65; and &#101; its last e,
  // &#110; the n of namespace. A check that compared the raw value would miss them.
  const std::string xmlNs = "http://www.w3.org/XML/1998/namespace";
  // May not be declared at all, not even for the prefix xmlns itself. The final slash is part of
  // the name; one row writes it as &#x2F;.
  const std::string xmlnsNs = "http://www.w3.org/2000/xmlns/";
  const struct {
    const char* what;
    // Some rows split a literal after a hex escape, as in "\xCC\x80" "f/>". A hex escape takes in
    // every hex digit that follows, so without the split the f would become part of it.
    std::string text;
    // The verdict expected of both readers. This table has no place for a text on which they
    // should differ; such a row goes into the test above, marked stricter.
    bool wellFormed;
  } rows[] = {
      // Legal shapes.
      {"non-ASCII prefix and local name", "<r xmlns:\xC3\xA9=\"u:\"><\xC3\xA9:\xC3\xBC/></r>", true},
      {"digit, -, ., middle dot, combining mark and undertie after a local name's start",
       in("<dc:f1-.\xC2\xB7\xCC\x80\xE2\x80\xBF/>"), true},
      {"local names starting with U+0487, U+200C, U+2070, U+FFFD and U+10000",
       in("<dc:\xD2\x87/><dc:\xE2\x80\x8C/><dc:\xE2\x81\xB0/><dc:\xEF\xBF\xBD/><dc:\xF0\x90\x80\x80/>"), true},
      {"local name beginning with _", in("<dc:_1/>"), true},
      {"xml prefix declared as it is", "<r xmlns:xml=\"" + xmlNs + "\" xml:lang=\"en\"/>", true},
      {"xml prefix declared through references", "<r xmlns:xml=\"&#104;ttp://www.w3.org/XML/1998/namespac&#x65;\"/>",
       true},
      {"default namespace undeclared inside", "<r xmlns=\"u:\"><s xmlns=\"\"/></r>", true},
      {"prefix beginning with xml", "<xmlfoo:r xmlns:xmlfoo=\"u:\"/>", true},
      {"a prefix bound again inside, the outer binding back after",
       "<p:r xmlns:p=\"u:\"><p:s xmlns:p=\"v:\" p:a=\"1\"/><p:t p:a=\"1\"/></p:r>", true},
      {"one local name in two namespaces and none", "<r xmlns:p=\"u:\" xmlns:q=\"v:\" p:a=\"1\" q:a=\"2\" a=\"3\"/>",
       true},
      {"unprefixed attribute is in no namespace, not the default one",
       "<r xmlns=\"u:\" xmlns:p=\"u:\" a=\"1\" p:a=\"2\"/>", true},
      {"same local name as an xml attribute", "<r lang=\"a\" xml:lang=\"b\"/>", true},
      {"local name xmlns in another namespace", "<r xmlns:p=\"u:\" p:xmlns=\"1\"/>", true},
      {"an element named xmlns", "<xmlns/>", true},
      {"declaration with all three in order", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><r/>", true},
      {"declaration with version and standalone", "<?xml version='1.0' standalone='yes'?><r/>", true},
      // Names that are not NCNames.
      {"local name starting with a digit", in("<dc:1format/>"), false},
      {"prefix starting with a digit", "<r xmlns:1a=\"u:\"/>", false},
      {"prefix starting with a digit, used", "<1a:r xmlns:1a=\"u:\"/>", false},
      {"local name starting with -", in("<dc:-f/>"), false},
      {"local name starting with .", in("<dc:.f/>"), false},
      {"local name starting with a combining mark", in("<dc:\xCC\x80" "f/>"), false},
      {"local name starting with a middle dot", in("<dc:\xC2\xB7" "f/>"), false},
      {"local name starting with an undertie", in("<dc:\xE2\x80\xBF" "f/>"), false},
      {"attribute local name starting with a digit", "<r xmlns:dc=\"u:\" dc:1a=\"x\"/>", false},
      {"attribute local name starting with a combining mark", "<r xmlns:dc=\"u:\" dc:\xCC\x81=\"x\"/>", false},
      {"two colons in an attribute", "<r xmlns:a=\"u:\" a:b:c=\"x\"/>", false},
      {"two colons in a declaration", "<r xmlns:a:b=\"u:\"/>", false},
      {"empty prefix", "<:r/>", false},
      {"empty local name", "<a: xmlns:a=\"u:\"/>", false},
      {"instruction target with a colon", in("<?a:b x?>"), false},
      // Prefixes not bound.
      {"prefix used after its binding ended", "<r><s xmlns:p=\"u:\"/><p:t/></r>", false},
      {"attribute prefix used after its binding ended", "<r><s xmlns:p=\"u:\"/><t p:a=\"1\"/></r>", false},
      {"element in the xmlns prefix", "<xmlns:r/>", false},
      {"prefix unbound", "<r xmlns:p=\"\"/>", false},
      // Reserved bindings.
      {"xml prefix bound elsewhere", "<r xmlns:xml=\"u:\"/>", false},
      {"xml prefix bound to nothing", "<r xmlns:xml=\"\"/>", false},
      {"xml prefix bound to its namespace and a blank", "<r xmlns:xml=\"" + xmlNs + "&#x20;\"/>", false},
      {"xml namespace for another prefix", "<r xmlns:p=\"" + xmlNs + "\"/>", false},
      {"xml namespace for another prefix through a character reference",
       "<r xmlns:p=\"&#x68;ttp://www.w3.org/XML/1998/namespace\"/>", false},
      {"xml namespace for another prefix through a decimal reference",
       "<r xmlns:p=\"http://www.w3.org/XML/1998/namespac&#101;\"/>", false},
      {"xml namespace as the default one", "<r xmlns=\"" + xmlNs + "\"/>", false},
      {"xml namespace as the default one through a reference",
       "<r xmlns=\"http://www.w3.org/XML/1998/&#110;amespace\"/>", false},
      {"xmlns namespace for a prefix", "<r xmlns:p=\"" + xmlnsNs + "\"/>", false},
      {"xmlns namespace for a prefix through a reference", "<r xmlns:p=\"http://www.w3.org/2000/xmlns&#x2F;\"/>",
       false},
      {"xmlns namespace as the default one", "<r xmlns=\"" + xmlnsNs + "\"/>", false},
      {"xmlns prefix declared", "<r xmlns:xmlns=\"u:\"/>", false},
      {"xmlns prefix declared to its own namespace", "<r xmlns:xmlns=\"" + xmlnsNs + "\"/>", false},
      {"xmlns prefix declared to nothing", "<r xmlns:xmlns=\"\"/>", false},
      // Attributes twice.
      {"one declaration twice", "<r xmlns:p=\"u:\" xmlns:p=\"u:\"/>", false},
      {"default namespace declared twice", "<r xmlns=\"u:\" xmlns=\"v:\"/>", false},
      {"one attribute through two prefixes, one bound on the parent",
       "<r xmlns:p=\"u:\"><s xmlns:q=\"u:\" q:a=\"1\" p:a=\"2\"/></r>", false},
      {"one attribute through two prefixes, the namespace written with a reference",
       "<r xmlns:p=\"u:\xC3\xA9\" xmlns:q=\"u:&#xE9;\" p:a=\"1\" q:a=\"2\"/>", false},
      {"an xml attribute twice by two names", "<r xml:lang=\"a\" xmlns:xml=\"" + xmlNs + "\" xml:lang=\"b\"/>", false},
      // The XML declaration.
      {"standalone twice", "<?xml version=\"1.0\" standalone=\"yes\" standalone=\"yes\"?><r/>", false},
      {"standalone twice after an encoding",
       "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" standalone=\"no\"?><r/>", false},
      {"encoding after standalone", "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"utf-8\"?><r/>", false},
      {"encoding twice", "<?xml version=\"1.0\" encoding=\"utf-8\" encoding=\"utf-8\"?><r/>", false},
      {"version twice", "<?xml version=\"1.0\" version=\"1.0\"?><r/>", false},
      {"version after encoding", "<?xml encoding=\"utf-8\" version=\"1.0\"?><r/>", false},
      {"standalone without a version", "<?xml standalone=\"yes\"?><r/>", false},
  };
  TempFolder dir;
  for (const auto& row : rows) {
    const std::string problem = xmlWellFormednessProblem(row.text);
    // Holds the row itself against the real parser. A failure here alone points to the row or to
    // the installed xmllint, not to the check.
    EXPECT_EQ(xmllintAccepts(dir, row.text), row.wellFormed) << row.what << ": xmllint disagrees with the row";
    // Compared with the row and not with xmllint's answer, so each reader is judged on its own and
    // a failure of one does not hide the other. For two prefixes bound to u: that both carry the
    // attribute a, the row says false, and the check passes by giving any reason; the wording is
    // not tested.
    EXPECT_EQ(problem.empty(), row.wellFormed) << row.what << ": " << (problem.empty() ? "accepted" : problem);
  }
}

}  // namespace
