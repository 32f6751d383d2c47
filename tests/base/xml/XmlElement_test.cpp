/*
 * Exercises an XML element tree through its public calls: attributes, child lists, text runs, deep
 * copies and parsing from a string. A fixture builds one mixed tree of text and elements, and its
 * tests walk that tree, rewrite it and take it apart. Results are checked both by following
 * sibling and parent links and by serializing with Str, so a broken link and a wrong output each
 * show up.
 */
#include "base/xml/XmlElement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/xml/XmlText.h"

namespace buzz {
namespace {

// Flattens the attributes to "name=value" strings in stored order, so one comparison covers names,
// values and positions.
std::vector<std::string> AttrNames(const XmlElement& element) {
  std::vector<std::string> names;
  for (const XmlAttr& attr : element.Attrs()) {
    names.push_back(attr.name.Merged() + "=" + attr.value);
  }
  return names;
}

TEST(XmlElementTest, AttributesKeepTheOrderOfFirstSetting) {
  XmlElement element(QName("Payload"));
  element.SetAttr("UserName", "alice");
  element.SetAttr("Password", "0123");
  element.SetAttr(QName("urn:x", "UserName"), "other");
  element.SetAttr("DeviceID", "7");
  element.SetAttr("UserName", "bob");  // replaced where it stands

  EXPECT_EQ(AttrNames(element),
            (std::vector<std::string>{"UserName=bob", "Password=0123", "urn:x:UserName=other",
                                      "DeviceID=7"}));
  EXPECT_EQ(element.Attr("UserName"), "bob");
  EXPECT_EQ(element.Attr(QName("urn:x", "UserName")), "other");
  EXPECT_EQ(element.Attr("Missing"), "");
  EXPECT_FALSE(element.HasAttr("Missing"));

  element.SetAttr("Empty", "");
  // Attr gives an empty string for a missing attribute, so HasAttr is what tells a missing one
  // from one set to "".
  EXPECT_TRUE(element.HasAttr("Empty"));

  element.ClearAttr("Password");
  // Clearing an attribute that is not there changes nothing.
  element.ClearAttr("Missing");
  EXPECT_EQ(AttrNames(element), (std::vector<std::string>{"UserName=bob", "urn:x:UserName=other",
                                                          "DeviceID=7", "Empty="}));
}

// <r>lead<a/><b xmlns="urn:1"/>mid<a/><b xmlns="urn:2"/><a/></r>
class ChildrenTest : public ::testing::Test {
 protected:
  // The fixture keeps raw pointers to the three a elements and never deletes them. They serve as
  // identities to compare against, and must not be followed once a test has removed that child.
  void SetUp() override {
    root_.AddText("lead");
    root_.AddElement(first_a_ = new XmlElement(QName("a")));
    root_.AddElement(new XmlElement(QName("urn:1", "b")));
    root_.AddText("mid");
    root_.AddElement(second_a_ = new XmlElement(QName("a")));
    root_.AddElement(new XmlElement(QName("urn:2", "b")));
    root_.AddElement(third_a_ = new XmlElement(QName("a")));
  }

  XmlElement root_{QName("r")};
  XmlElement* first_a_ = nullptr;
  XmlElement* second_a_ = nullptr;
  XmlElement* third_a_ = nullptr;
};

TEST_F(ChildrenTest, WalksElementsAndNamedElementsInOrder) {
  ASSERT_NE(root_.FirstChild(), nullptr);
  ASSERT_TRUE(root_.FirstChild()->IsText());
  EXPECT_EQ(root_.FirstChild()->AsText()->Text(), "lead");
  EXPECT_EQ(root_.FirstElement(), first_a_);

  std::vector<std::string> walked;
  for (const XmlElement* e = root_.FirstElement(); e != nullptr; e = e->NextElement()) {
    walked.push_back(e->Name().Merged());
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"a", "urn:1:b", "a", "urn:2:b", "a"}));

  EXPECT_EQ(root_.FirstNamed("a"), first_a_);
  EXPECT_EQ(first_a_->NextNamed("a"), second_a_);
  EXPECT_EQ(second_a_->NextNamed("a"), third_a_);
  EXPECT_EQ(third_a_->NextNamed("a"), nullptr);

  // The namespace takes part in the match, so the search passes over the b in urn:1, which comes
  // first.
  const XmlElement* b2 = root_.FirstNamed(QName("urn:2", "b"));
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->Name().Namespace(), "urn:2");
  EXPECT_EQ(root_.FirstNamed("b"), nullptr);  // no b without a namespace
  EXPECT_EQ(b2->Parent(), &root_);
}

TEST_F(ChildrenTest, BodyTextJoinsOnlyDirectText) {
  first_a_->SetBodyText("inner");
  EXPECT_EQ(root_.BodyText(), "leadmid");
  // The text set on the first a is found by name from the parent, yet stays out of the parent's
  // own body text above.
  EXPECT_EQ(root_.TextNamed("a"), "inner");
  EXPECT_EQ(root_.TextNamed("none"), "");

  // Replaces the whole child list, elements included, so the fixture's a pointers are not used
  // after this.
  root_.SetBodyText("only");
  ASSERT_NE(root_.FirstChild(), nullptr);
  EXPECT_EQ(root_.FirstChild(), root_.LastChild());
  EXPECT_EQ(root_.BodyText(), "only");
  EXPECT_EQ(root_.FirstElement(), nullptr);

  // An empty body leaves no child at all, not an empty text node.
  root_.SetBodyText("");
  EXPECT_EQ(root_.FirstChild(), nullptr);
}

TEST_F(ChildrenTest, RemovingAndMovingChildrenKeepsTheListWhole) {
  root_.RemoveChild(third_a_);  // the last child
  root_.AddText("tail");        // must land after urn:2:b, not in a freed node
  root_.RemoveChild(first_a_);  // in the middle

  XmlElement other(QName("other"));
  other.AddElement(second_a_);  // moved out of root_
  EXPECT_EQ(second_a_->Parent(), &other);
  EXPECT_EQ(other.FirstElement(), second_a_);

  // One a was removed from the end, one from the middle and one moved away; the rest keep their
  // order, with "tail" last.
  EXPECT_EQ(root_.Str(), "<r>lead<b xmlns=\"urn:1\"/>mid<b xmlns=\"urn:2\"/>tail</r>");
  EXPECT_EQ(other.Str(), "<other><a/></other>");

  root_.ClearChildren();
  EXPECT_EQ(root_.FirstChild(), nullptr);
  EXPECT_EQ(root_.LastChild(), nullptr);
  // Adding after a clear must start a new list, which fails if the last-child link still points at
  // an old node.
  root_.AddText("again");
  EXPECT_EQ(root_.Str(), "<r>again</r>");
}

TEST(XmlElementTest, AdjacentTextMergesIntoOneRun) {
  XmlElement element(QName("t"));
  element.AddText("ab");
  element.AddText("");
  // The empty text in between neither adds a node nor splits the run, so "ab" and "cd" end up in
  // one node.
  element.AddText("cd");
  ASSERT_NE(element.FirstChild(), nullptr);
  EXPECT_EQ(element.FirstChild(), element.LastChild());
  EXPECT_EQ(element.FirstChild()->AsText()->Text(), "abcd");
}

TEST(XmlElementTest, CopyIsDeepAndDetached) {
  XmlElement original(QName("urn:x", "root"));
  original.SetAttr("k", "v");
  auto* child = new XmlElement(QName("urn:x", "child"));
  child->SetBodyText("text");
  original.AddElement(child);
  original.AddText("after");

  XmlElement parent(QName("p"));
  parent.AddElement(new XmlElement(original));
  // The source of this copy sits inside parent, so the null Parent below shows that a copy does
  // not take over its source's place in a tree.
  XmlElement copy(*parent.FirstElement());

  EXPECT_EQ(copy.Parent(), nullptr);
  EXPECT_EQ(copy.NextChild(), nullptr);
  EXPECT_EQ(copy.Str(), original.Str());

  // Changes an attribute, a child's text and a direct text node in turn; sharing any of them with
  // the original would show in the checks that follow.
  copy.SetAttr("k", "changed");
  copy.FirstElement()->SetBodyText("changed");
  copy.LastChild()->AsText()->SetText("changed");
  EXPECT_EQ(original.Attr("k"), "v");
  EXPECT_EQ(original.TextNamed(QName("urn:x", "child")), "text");
  EXPECT_EQ(original.BodyText(), "after");
  EXPECT_EQ(copy.FirstElement()->Parent(), &copy);
}

TEST(XmlElementTest, ForStrParsesOneElementOrGivesNull) {
  std::unique_ptr<XmlElement> parsed(
      XmlElement::ForStr("<QVMsg version=\"1.0\"><Command Name=\"x\"/></QVMsg>"));
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->Name(), QName("QVMsg"));
  EXPECT_EQ(parsed->Attr("version"), "1.0");
  ASSERT_NE(parsed->FirstNamed("Command"), nullptr);
  EXPECT_EQ(parsed->FirstNamed("Command")->Attr("Name"), "x");

  // An unclosed element and empty input both give null, so callers must test the result before
  // using it.
  EXPECT_EQ(XmlElement::ForStr("<QVMsg>"), nullptr);
  EXPECT_EQ(XmlElement::ForStr(""), nullptr);
}

}  // namespace
}  // namespace buzz
