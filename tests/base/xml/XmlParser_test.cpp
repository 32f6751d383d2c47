/*
 * Feeds documents to the parser and checks the tree or the callbacks that come out. Most tests
 * call XmlElement::ForStr, which gives null for refused input, and compare the tree's Str() with
 * the expected text. The others attach an XmlBuilder or a RecordingHandler to an XmlParser of
 * their own, to set limits, feed pieces or look at errors. Such a parser carries state from one
 * Parse call to the next: the bytes read so far, and a failure that lasts until Reset.
 */
#include "base/xml/XmlParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/xml/XmlBuilder.h"
#include "base/xml/XmlConstants.h"
#include "base/xml/XmlElement.h"
#include "base/xml/XmlParseHandler.h"
#include "base/xml/XmlText.h"

namespace buzz {
namespace {

// One row of the table below. `reprinted` is compared only when `ok` is true, so refused rows
// leave it empty.
struct ParseCase {
  const char* what;
  std::string input;
  bool ok;
  std::string reprinted;  // the built tree printed again
};

// The expected text is in the printer's form, not the input's: quotes become double, and prefixes
// are chosen anew. So `p:k='v'` with p bound to urn:p comes back as `n0:k="v"`.
TEST(XmlParserTest, BuildsTreesOrRefusesMalformedInput) {
  const ParseCase cases[] = {
      {"single element", "<a/>", true, "<a/>"},
      {"attribute order kept", "<a z='1' b=\"2\" m='3'/>", true, "<a z=\"1\" b=\"2\" m=\"3\"/>"},
      {"references resolved",
       "<a v='&lt;&amp;&quot;&apos;'>x &amp; &lt;y&gt; &#65;&#x42; \"q\"</a>", true,
       "<a v=\"&lt;&amp;&quot;'\">x &amp; &lt;y&gt; AB \"q\"</a>"},
      {"CDATA is text", "<a><![CDATA[<b>&]]></a>", true, "<a>&lt;b&gt;&amp;</a>"},
      {"default namespace", "<q xmlns='urn:x'><i/><j xmlns=''/></q>", true,
       "<q xmlns=\"urn:x\"><i/><j xmlns=\"\"/></q>"},
      {"prefixes resolved away", "<p:q xmlns:p='urn:x'><p:i/><i/></p:q>", true,
       "<q xmlns=\"urn:x\"><i/><i xmlns=\"\"/></q>"},
      {"prefixed attribute", "<a xmlns:p='urn:p' p:k='v' k='w' xml:lang='en'/>", true,
       "<a xmlns:n0=\"urn:p\" n0:k=\"v\" k=\"w\" xml:lang=\"en\"/>"},
      {"comments and processing instructions dropped, blanks kept",
       "<a> <!-- c --><?pi x?> </a>", true, "<a>  </a>"},
      {"declaration and blanks around the root",
       "<?xml version='1.0' encoding='UTF-8'?>\n<a/>\n", true, "<a/>"},
      {"declared encoding converted to UTF-8",
       "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", true, "<a>\xC3\xA9</a>"},
      {"attribute values normalised", "<a v='x\ny&#9;z'/>", true, "<a v=\"x y&#9;z\"/>"},
      {"line ends normalised in text", "<a>x\r\ny\rz</a>", true, "<a>x\ny\nz</a>"},
      {"empty input", "", false, ""},
      {"only blanks", "  \n", false, ""},
      {"text without element", "text", false, ""},
      {"unclosed element", "<a><b/>", false, ""},
      {"mismatched end tag", "<a></b>", false, ""},
      {"two roots", "<a/><b/>", false, ""},
      {"unbound prefix", "<p:a/>", false, ""},
      {"unbound attribute prefix", "<a p:k='1'/>", false, ""},
      {"duplicate attribute", "<a x='1' x='2'/>", false, ""},
      {"duplicate after resolution", "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", false, ""},
      {"undefined entity", "<a>&bogus;</a>", false, ""},
      {"control character", "<a>\x01</a>", false, ""},
      {"reference to a control character", "<a>&#1;</a>", false, ""},
      {"bad UTF-8", "<a>\xC3</a>", false, ""},
      {"unquoted attribute", "<a x=1/>", false, ""},
  };
  for (const ParseCase& c : cases) {
    std::unique_ptr<XmlElement> tree(XmlElement::ForStr(c.input));
    // The verdict is checked before the tree is used. A wrong one ends the whole test, so later
    // rows are not run.
    ASSERT_EQ(tree != nullptr, c.ok) << c.what;
    if (tree) {
      EXPECT_EQ(tree->Str(), c.reprinted) << c.what;
    }
  }
}

// The same document in the two single-byte-per-character forms expat reads
// besides UTF-8; `latin1` holds one byte per character.
std::string InLatin1(const std::string& latin1) {
  // The declaration must name the encoding: without it the bytes would be read as UTF-8, where a
  // lone 0xE9 is malformed. The declaration itself is plain ASCII and so has the same bytes in
  // both.
  return "<?xml version='1.0' encoding='ISO-8859-1'?>" + latin1;
}

// Latin-1 codes equal the first 256 Unicode code points, so widening each byte with a zero high
// byte is the whole conversion: 0xBA becomes BA 00, which is U+00BA in little-endian order.
std::string InUtf16(const std::string& latin1) {
  // The mark alone identifies the encoding, so no declaration is added.
  std::string utf16 = "\xFF\xFE";  // little-endian byte order mark
  for (const char c : latin1) {
    utf16 += c;
    // Appended as a char: the string literal "\0" would count as empty and add nothing.
    utf16 += '\0';
  }
  return utf16;
}

// The printed tree, or "refused".
std::string PrintedOrRefused(const std::string& input) {
  std::unique_ptr<XmlElement> tree(XmlElement::ForStr(input));
  // A printed tree starts with '<', so it cannot be mistaken for the word "refused".
  return tree ? tree->Str() : "refused";
}

// Expat reads a few characters as name characters in Latin-1 and UTF-16
// input that it refuses in UTF-8, the form every tree is printed in.
TEST(XmlParserTest, AcceptsOnlyNamesThatAreNamesInUtf8) {
  // `latin1` is encoded both ways by the loop below, and `outcome` must hold for both.
  struct NameCase {
    const char* what;
    std::string latin1;
    std::string outcome;
  };
  // The last row shows that names outside ASCII are not refused wholesale. U+00C0 may start a name
  // and U+00B7 may only continue one; they are printed as C3 80 and C2 B7.
  const NameCase cases[] = {
      {"U+00BA starting an element name", "<a>\n<\xBA/></a>", "refused"},
      {"U+00AA inside an element name", "<a\xAA/>", "refused"},
      {"U+00B5 starting an attribute name", "<a \xB5='1'/>", "refused"},
      {"U+00BA in a local part after a prefix", "<p:a\xBA xmlns:p='urn:p'/>", "refused"},
      {"U+00C0 and U+00B7, names in every form", "<\xC0\xB7 \xE9='1'/>",
       "<\xC3\x80\xC2\xB7 \xC3\xA9=\"1\"/>"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(PrintedOrRefused(InLatin1(c.latin1)), c.outcome) << c.what << ", Latin-1";
    EXPECT_EQ(PrintedOrRefused(InUtf16(c.latin1)), c.outcome) << c.what << ", UTF-16";
  }
}

// Sweeps 128 characters, each in two positions and two encodings, which makes 512 documents. It
// needs no list of which characters are names.
TEST(XmlParserTest, NamesOfEveryLatin1CharacterReadBackOrAreRefused) {
  // The counter is an int so that it can pass 0xFF and end the loop.
  for (int code = 0x80; code <= 0xFF; ++code) {
    const std::string character(1, static_cast<char>(code));
    // The character is tried first as the start of a name, then as its second character, since XML
    // allows more characters in the second place.
    for (const std::string& element : {"<" + character + "/>", "<a" + character + "/>"}) {
      for (const std::string& input : {InLatin1(element), InUtf16(element)}) {
        std::unique_ptr<XmlElement> tree(XmlElement::ForStr(input));
        if (!tree) {
          // Refusal is a permitted outcome. What must not happen is that a name is accepted here
          // and then printed in a form that does not read back.
          continue;
        }
        const std::string printed = tree->Str();
        std::unique_ptr<XmlElement> again(XmlElement::ForStr(printed));
        EXPECT_TRUE(again && again->Str() == printed) << "U+" << std::hex << code << ": " << printed;
      }
    }
  }
}

TEST(XmlParserTest, ResolvesNamesIntoNamespaces) {
  // The root binds both a prefix and a default namespace, and the three children cover the ways to
  // get a name: from the default, from the prefix, and from a default of their own.
  std::unique_ptr<XmlElement> tree(XmlElement::ForStr(
      "<s:set xmlns:s='urn:set' xmlns='urn:default' s:id='1' plain='2'>"
      "<item/><s:item/><other xmlns='urn:other'/></s:set>"));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->Name(), QName("urn:set", "set"));
  EXPECT_EQ(tree->Attr(QName("urn:set", "id")), "1");
  // Unprefixed attributes are in no namespace, whatever the default.
  EXPECT_EQ(tree->Attr("plain"), "2");
  EXPECT_FALSE(tree->HasAttr(QName("urn:default", "plain")));
  // Declarations are not attributes.
  EXPECT_EQ(tree->Attrs().size(), 2u);

  const XmlElement* item = tree->FirstElement();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Name(), QName("urn:default", "item"));
  ASSERT_NE(item->NextElement(), nullptr);
  EXPECT_EQ(item->NextElement()->Name(), QName("urn:set", "item"));
  EXPECT_NE(tree->FirstNamed(QName("urn:other", "other")), nullptr);
}

// Records every callback as one line of text.
class RecordingHandler : public XmlParseHandler {
 public:
  // The event is recorded before the error is raised, so the refused element still appears in
  // `events`, ahead of the error.
  void StartElement(XmlParseContext* context, const QName& name,
                    const std::vector<XmlAttr>& attrs) override {
    std::string event = "start " + name.Merged();
    for (const XmlAttr& attr : attrs) {
      event += " " + attr.name.Merged() + "=" + attr.value;
    }
    events.push_back(event);
    // Only the local part is compared, so the namespace plays no role. While `refuse` is unset
    // nothing matches, as an XML name has at least one character.
    if (name.LocalPart() == refuse) {
      context->RaiseError("unexpected " + refuse);
    }
  }
  void EndElement(XmlParseContext*, const QName& name) override {
    events.push_back("end " + name.Merged());
  }
  // Text may arrive in several calls, so it is collected apart from `events`. The event lists then
  // don't depend on where the parser splits a run.
  void CharacterData(XmlParseContext*, const char* text, size_t length) override {
    text_ += std::string(text, length);
  }
  // Errors share the list with the other events, so tests can check that nothing follows them.
  void Error(XmlParseContext*, const XmlParseError& error) override {
    events.push_back("error " + error.message);
  }

  std::vector<std::string> events;
  std::string text_;
  std::string refuse;
};

TEST(XmlParserTest, HandlerErrorStopsTheParse) {
  RecordingHandler handler;
  handler.refuse = "AuthRequest";
  XmlParser parser(&handler);
  EXPECT_FALSE(parser.Parse("<QVMsg version='1.0'>\n<AuthResponse><AuthRequest/><more/>"
                            "</AuthResponse></QVMsg>"));
  EXPECT_TRUE(parser.Failed());
  EXPECT_EQ(parser.LastError().message, "unexpected AuthRequest");
  EXPECT_EQ(parser.LastError().line, 2);
  EXPECT_EQ(handler.events,
            (std::vector<std::string>{"start QVMsg version=1.0", "start AuthResponse",
                                      "start AuthRequest", "error unexpected AuthRequest"}));

  // Stays failed until Reset, then reads a new document.
  EXPECT_FALSE(parser.Parse("<a/>"));
  // The second call was turned away without reaching the handler, not even with another error.
  EXPECT_EQ(handler.events.size(), 4u);
  parser.Reset();
  // The handler keeps its own list, so the four old events have to be removed before the new ones
  // are compared.
  handler.events.clear();
  EXPECT_TRUE(parser.Parse("<a>x</a>"));
  EXPECT_FALSE(parser.Failed());
  EXPECT_EQ(handler.events, (std::vector<std::string>{"start a", "end a"}));
}

TEST(XmlParserTest, MalformedInputReportsMessageAndPosition) {
  RecordingHandler handler;
  XmlParseError error;
  EXPECT_FALSE(XmlParser::ParseXml(&handler, "<a>\n<b>\n</a>", &error));
  EXPECT_FALSE(error.message.empty());
  EXPECT_EQ(error.line, 3);
  EXPECT_GT(error.column, 0);
  // Calling back() on an empty vector is undefined, so this has to stop the test.
  ASSERT_FALSE(handler.events.empty());
  EXPECT_EQ(handler.events.back(), "error " + error.message);
}

// One-byte pieces cut through tags, references and the CDATA marker, so the parser must carry
// unfinished tokens from call to call.
TEST(XmlParserTest, PiecesParseLikeTheWhole) {
  const std::string document =
      "<q xmlns='urn:x' a='1'>t&amp;ext<i k='&lt;'/><![CDATA[c]]></q>";
  XmlBuilder builder;
  XmlParser parser(&builder);
  for (size_t i = 0; i < document.size(); ++i) {
    ASSERT_TRUE(parser.Parse(document.data() + i, 1, false)) << i;
  }
  // The end is announced by a call of its own without data. Until then a document that merely
  // looks complete is still open.
  ASSERT_TRUE(parser.Parse(nullptr, 0, true));
  std::unique_ptr<XmlElement> tree = builder.ReleaseRoot();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->Str(), "<q xmlns=\"urn:x\" a=\"1\">t&amp;ext<i k=\"&lt;\"/>c</q>");
  ASSERT_NE(tree->FirstChild(), nullptr);
  // The reference splits the text for the parser, yet the builder must leave a single text node in
  // front of `<i>`.
  EXPECT_EQ(tree->FirstChild()->AsText()->Text(), "t&ext");  // one merged run
}

// `size` counts the seven bytes of the tags as well and must be at least 7, or the unsigned
// subtraction wraps around.
std::string DocumentOfSize(size_t size) {
  const std::string open = "<a>";
  const std::string close = "</a>";
  return open + std::string(size - open.size() - close.size(), 'x') + close;
}

TEST(XmlParserTest, InputSizeIsBoundedBeforeParsing) {
  EXPECT_EQ(XmlParser(nullptr).MaxInputBytes(), 1024u * 1024u);
  {
    // The limit is inclusive: 1048576 bytes are read, and one more is refused.
    std::unique_ptr<XmlElement> at_limit(XmlElement::ForStr(DocumentOfSize(1024 * 1024)));
    EXPECT_NE(at_limit, nullptr);
    EXPECT_EQ(XmlElement::ForStr(DocumentOfSize(1024 * 1024 + 1)), nullptr);
  }

  RecordingHandler handler;
  XmlParser parser(&handler);
  // The limit applies to the sum of all pieces: 3 bytes are accepted, and 3 + 8 = 11 is over 10
  // although neither piece is.
  parser.SetMaxInputBytes(10);
  EXPECT_TRUE(parser.Parse("<a>", 3, false));
  EXPECT_FALSE(parser.Parse("<b/></a>", 8, true));  // 11 bytes in all
  EXPECT_NE(parser.LastError().message.find("larger than 10"), std::string::npos);
  EXPECT_EQ(parser.LastError().line, 0);
  // Nothing of the refused piece was read.
  EXPECT_EQ(handler.events, (std::vector<std::string>{"start a", "error " +
                                                                      parser.LastError().message}));
}

// Nested(2) gives `<e><e></e></e>`.
std::string Nested(size_t depth) {
  std::string document;
  for (size_t i = 0; i < depth; ++i) document += "<e>";
  for (size_t i = 0; i < depth; ++i) document += "</e>";
  return document;
}

TEST(XmlParserTest, NestingDepthIsBounded) {
  // The greatest allowed depth is itself accepted; one level more is refused.
  std::unique_ptr<XmlElement> deepest(XmlElement::ForStr(Nested(kDefaultMaxXmlDepth)));
  EXPECT_NE(deepest, nullptr);
  EXPECT_EQ(XmlElement::ForStr(Nested(kDefaultMaxXmlDepth + 1)), nullptr);
  // Far deeper than the tree could be destroyed recursively.
  EXPECT_EQ(XmlElement::ForStr(Nested(300000)), nullptr);

  XmlBuilder builder;
  XmlParser parser(&builder);
  // The root counts as level 1, so b is at the limit and c is over it.
  parser.SetMaxDepth(2);
  EXPECT_FALSE(parser.Parse("<a><b><c/></b></a>"));
  // After a failed parse the builder hands out no partial tree.
  EXPECT_EQ(builder.ReleaseRoot(), nullptr);
}

TEST(XmlParserTest, EntityExpansionIsBounded) {
  // Each entity holds ten of the one before, so l9 stands for 10^9 copies of the 12 characters of
  // l0, from a document that is itself far below the size limit.
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY l0 'lollollollol'>";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  laughs += "]><l>&l9;</l>";
  EXPECT_EQ(XmlElement::ForStr(laughs), nullptr);

  // 2 MB of text from 8 KB: below the 8 MiB at which expat starts checking
  // by itself, so this is refused only by the parser's own bound.
  std::string wide = "<!DOCTYPE w [<!ENTITY k '" + std::string(1000, 'x') + "'>]><w>";
  for (int i = 0; i < 2000; ++i) wide += "&k;";
  wide += "</w>";
  EXPECT_EQ(XmlElement::ForStr(wide), nullptr);

  // Whether harmless entities work depends on the build: with the macro set they are expanded,
  // otherwise even this small document is refused.
  const std::string modest = "<!DOCTYPE a [<!ENTITY e 'yes'>]><a>&e;&e;</a>";
  std::unique_ptr<XmlElement> tree(XmlElement::ForStr(modest));
#ifdef QV_EXPAT_HAS_ENTITY_BOUND
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->BodyText(), "yesyes");
#else
  EXPECT_EQ(tree, nullptr);
#endif
}

TEST(XmlParserTest, PrintedTreesReadBackUnchanged) {
  XmlElement root(QName("urn:set", "set"));
  root.SetAttr("version", "1.0");
  // Tab, newline and carriage return must be printed as references here, because a reader turns
  // literal ones in attribute values into spaces.
  root.SetAttr(QName("urn:attr", "odd"), "tab\tnl\ncr\r<&>\"'");
  root.SetAttr(QName(kNsXml, "lang"), "en");
  auto* item = new XmlElement(QName("urn:set", "item"));
  // A literal "\r\n" in text would be read as "\n", so the carriage return has to survive as a
  // reference.
  item->SetBodyText("a < b & c > \"d\"\r\n\ttabbed");
  // The parent takes ownership of the child, so nothing here deletes it.
  root.AddElement(item);
  auto* plain = new XmlElement(QName("plain"));
  plain->SetAttr(QName("urn:attr", "odd"), "again");
  plain->AddElement(new XmlElement(QName("urn:other", "leaf")));
  root.AddElement(plain);
  root.AddText("tail \xC3\xA9");

  const std::string printed = root.Str();
  std::unique_ptr<XmlElement> read(XmlElement::ForStr(printed));
  ASSERT_NE(read, nullptr) << printed;
  EXPECT_EQ(read->Str(), printed);
  EXPECT_EQ(read->Attr(QName("urn:attr", "odd")), "tab\tnl\ncr\r<&>\"'");
  EXPECT_EQ(read->TextNamed(QName("urn:set", "item")), "a < b & c > \"d\"\r\n\ttabbed");
  // Only the root's own text counts, not that inside item.
  EXPECT_EQ(read->BodyText(), "tail \xC3\xA9");
  // Found without a namespace, which needs the default namespace of the root to have been switched
  // off for it.
  ASSERT_NE(read->FirstNamed("plain"), nullptr);
  EXPECT_NE(read->FirstNamed("plain")->FirstNamed(QName("urn:other", "leaf")), nullptr);
}

}  // namespace
}  // namespace buzz
