/*
 * Prints trees built by hand and compares the result with exact text. One table of cases serves
 * two tests: the first checks the wording through each way of printing, the second has xmllint, a
 * separate program, judge the same output. A further test covers the character check and the
 * replacement used for characters XML does not allow.
 */
#include "base/xml/XmlPrinter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "base/xml/XmlChars.h"
#include "base/xml/XmlConstants.h"
#include "base/xml/XmlElement.h"

namespace buzz {
namespace {

using Tree = std::unique_ptr<XmlElement>;

Tree Make(const QName& name) { return std::make_unique<XmlElement>(name); }

// The returned pointer is borrowed: the parent owns the child, so use it only while the parent
// lives.
XmlElement* AddChild(XmlElement* parent, const QName& name) {
  auto* child = new XmlElement(name);
  parent->AddElement(child);
  return child;
}

// `build` is a function rather than a finished tree, so each test that walks the table gets a
// fresh tree of its own.
struct PrintCase {
  const char* what;
  std::function<Tree()> build;
  std::string expected;
};

const PrintCase kPrintCases[] = {
    {"childless element", [] { return Make("QVMsg"); }, "<QVMsg/>"},
    {"attributes in the order first set, replaced in place",
     [] {
       Tree t = Make("QVMsg");
       t->SetAttr("version", "1.0");
       t->SetAttr("b", "2");
       t->SetAttr("a", "3");
       // Setting an attribute again changes its value but not its place, so version stays first.
       t->SetAttr("version", "2.0");
       return t;
     },
     "<QVMsg version=\"2.0\" b=\"2\" a=\"3\"/>"},
    {"attribute value escaping",
     [] {
       Tree t = Make("a");
       t->SetAttr("v", "x<y>&\"z'");
       // Literal whitespace would be turned into spaces when an attribute value is read, so all
       // three characters are written as references.
       t->SetAttr("ws", "1\t2\n3\r4");
       return t;
     },
     "<a v=\"x&lt;y&gt;&amp;&quot;z'\" ws=\"1&#9;2&#10;3&#13;4\"/>"},
    {"text escaping; quotes and tab/newline stay literal",
     [] {
       Tree t = Make("a");
       // Only the carriage return needs a reference in text, since a reader would turn a literal
       // one into a newline.
       t->SetBodyText("1 < 2 & \"x\" > 0\t'\n\r");
       return t;
     },
     "<a>1 &lt; 2 &amp; \"x\" &gt; 0\t'\n&#13;</a>"},
    {"a command message",
     [] {
       Tree t = Make("QVMsg");
       t->SetAttr("version", "1.0");
       XmlElement* command = AddChild(t.get(), "Command");
       command->SetAttr("Name", "SetResolution");
       command->SetAttr("Return", "true");
       XmlElement* argument = AddChild(command, "Argument");
       argument->SetAttr("Name", "Index");
       argument->SetAttr("Type", "OT_S32");
       argument->SetAttr("Value", "3");
       AddChild(command, "Argument")->SetAttr("Name", "Nil");
       return t;
     },
     "<QVMsg version=\"1.0\"><Command Name=\"SetResolution\" Return=\"true\">"
     "<Argument Name=\"Index\" Type=\"OT_S32\" Value=\"3\"/><Argument Name=\"Nil\"/>"
     "</Command></QVMsg>"},
    {"text and elements mixed",
     [] {
       Tree t = Make("p");
       t->AddText("a");
       AddChild(t.get(), "b")->SetBodyText("in");
       t->AddText("c");
       AddChild(t.get(), "d");
       return t;
     },
     "<p>a<b>in</b>c<d/></p>"},
    {"empty text adds no content",
     [] {
       Tree t = Make("r");
       // An element counts as childless when its only text is empty, so e below is printed as
       // `<e/>`.
       t->AddText("");
       AddChild(t.get(), "e")->SetBodyText("");
       return t;
     },
     "<r><e/></r>"},
    {"default namespace declared where it changes",
     [] {
       Tree t = Make(QName("urn:x", "query"));
       AddChild(t.get(), QName("urn:x", "item"));
       // A child without a namespace under one with a default must cancel it with `xmlns=""`. Its
       // own child inner inherits that and needs no declaration.
       XmlElement* plain = AddChild(t.get(), "plain");
       AddChild(plain, "inner");
       AddChild(plain, QName("urn:y", "other"));
       return t;
     },
     "<query xmlns=\"urn:x\"><item/><plain xmlns=\"\"><inner/>"
     "<other xmlns=\"urn:y\"/></plain></query>"},
    {"attribute namespaces get prefixes declared once per scope",
     [] {
       Tree t = Make("r");
       t->SetAttr(QName("urn:a", "k"), "1");
       t->SetAttr("k", "plain");
       XmlElement* first = AddChild(t.get(), "c");
       // urn:a is already bound to n0 by the root, so only urn:b is declared on this element.
       first->SetAttr(QName("urn:a", "k"), "2");
       first->SetAttr(QName("urn:b", "k"), "3");
       // n1 went out of scope with the first c, so urn:b is declared again. The number moves on to
       // n2 rather than being reused.
       AddChild(t.get(), "c")->SetAttr(QName("urn:b", "k"), "4");
       return t;
     },
     "<r xmlns:n0=\"urn:a\" n0:k=\"1\" k=\"plain\">"
     "<c xmlns:n1=\"urn:b\" n0:k=\"2\" n1:k=\"3\"/>"
     "<c xmlns:n2=\"urn:b\" n2:k=\"4\"/></r>"},
    {"xml namespace needs no declaration",
     [] {
       Tree t = Make("r");
       // The xml prefix is bound by the namespace standard itself.
       t->SetAttr(QName(kNsXml, "lang"), "en");
       return t;
     },
     "<r xml:lang=\"en\"/>"},
    {"an element in the xml namespace keeps the prefix and the default namespace",
     [] {
       Tree t = Make(QName("urn:x", "r"));
       // Since b is printed with a prefix, the default stays urn:x inside it: c needs no
       // declaration, while d does.
       XmlElement* in_xml = AddChild(t.get(), QName(kNsXml, "b"));
       AddChild(in_xml, QName("urn:x", "c"));
       AddChild(in_xml, QName("urn:y", "d"));
       return t;
     },
     "<r xmlns=\"urn:x\"><xml:b><c/><d xmlns=\"urn:y\"/></xml:b></r>"},
    {"hand-made declarations are not printed",
     [] {
       Tree t = Make(QName("urn:x", "r"));
       // The printer works out declarations from the names in the tree. Printing these two as well
       // would give r a second `xmlns`, and an element may not have the same attribute twice.
       t->SetAttr(QName(kNsXmlns, "p"), "urn:p");
       t->SetAttr("xmlns", "urn:other");
       t->SetAttr("a", "1");
       return t;
     },
     "<r xmlns=\"urn:x\" a=\"1\"/>"},
    {"characters XML cannot carry become U+FFFD",
     [] {
       Tree t = Make("r");
       // The literal is split because "\x01b" would be read as one hex escape. The length 5 is
       // given because the zero byte would otherwise end the string after "b".
       t->SetAttr("v", std::string("a\x01" "b\0c", 5));
       // A truncated sequence and a complete but forbidden character each become one U+FFFD: the
       // lone C3 does, and so do the three bytes of U+FFFE together.
       t->SetBodyText("x\x1b[0m\xC3 \xEF\xBF\xBE");
       return t;
     },
     "<r v=\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\">x\xEF\xBF\xBD[0m\xEF\xBF\xBD \xEF\xBF\xBD</r>"},
};

TEST(XmlPrinterTest, PrintsHandWrittenVectors) {
  for (const PrintCase& c : kPrintCases) {
    // The same tree is printed in three ways, to a string, through the element and to a stream,
    // and all must agree.
    Tree tree = c.build();
    EXPECT_EQ(XmlPrinter::Print(*tree), c.expected) << c.what;
    EXPECT_EQ(tree->Str(), c.expected) << c.what;
    std::ostringstream stream;
    XmlPrinter::PrintXml(stream, *tree);
    EXPECT_EQ(stream.str(), c.expected) << c.what;
  }
}

TEST(XmlCharsTest, ValidXmlTextFollowsTheXml10CharacterSet) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Valid rows include the last code point, U+10FFFF, and the next one is among the invalid rows.
  // The row with a zero byte needs an explicit length to hold it.
  const Case cases[] = {
      {"", true},
      {"plain text", true},
      {"tab\tnewline\ncr\r", true},
      {"\x7F", true},
      {"\xC3\xA9", true},                  // U+00E9
      {"\xEF\xBF\xBD", true},              // U+FFFD
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {std::string("a\0b", 3), false},
      {"\x01", false},
      {"\x08", false},
      {"\x0B", false},
      {"\x1F", false},
      {"\xC3", false},                     // cut short
      {"\x80", false},                     // stray continuation byte
      {"\xC0\xAF", false},                 // overlong '/'
      {"\xE0\x80\xAF", false},             // overlong '/'
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xEF\xBF\xBE", false},             // U+FFFE
      {"\xEF\xBF\xBF", false},             // U+FFFF
      {"\xF4\x90\x80\x80", false},         // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},     // five-byte form
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidXmlText(c.text), c.valid) << testing::PrintToString(c.text);
    // Checks both directions: valid text comes back unchanged, and invalid text must come back
    // different.
    EXPECT_EQ(ReplaceInvalidXmlChars(c.text) == c.text, c.valid)
        << testing::PrintToString(c.text);
    // Whatever the input was, the replaced text must pass the check.
    EXPECT_TRUE(IsValidXmlText(ReplaceInvalidXmlChars(c.text))) << testing::PrintToString(c.text);
  }
}

// xmllint's verdict on a document: its exit status, 0 for well-formed.
int XmllintStatus(const std::string& document) {
  // The document goes in through standard input, which is what "-" stands for. Messages are thrown
  // away, as only the exit status is used.
  FILE* pipe = popen("xmllint --noout - 2>/dev/null", "w");
  if (pipe == nullptr) {
    // An exit status lies between 0 and 255, so -1 cannot be mistaken for a verdict.
    return -1;
  }
  fwrite(document.data(), 1, document.size(), pipe);
  // Closing the pipe ends xmllint's input and waits for it. The result is a wait status, which has
  // to be decoded before it can be compared.
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(XmlPrinterTest, PrintedDocumentsAreWellFormedForXmllint) {
  // The tool is optional, so a machine without it skips the test instead of failing it.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint is not installed";
  }
  // The check itself must be able to fail.
  ASSERT_NE(XmllintStatus("<a><b></a>"), 0);
  // The second probe covers forbidden characters, which the table's last case relies on xmllint to
  // notice.
  ASSERT_NE(XmllintStatus("<a>\x01</a>"), 0);

  for (const PrintCase& c : kPrintCases) {
    const std::string printed = c.build()->Str();
    EXPECT_EQ(XmllintStatus(printed), 0) << c.what << ": " << printed;
  }
}

}  // namespace
}  // namespace buzz
