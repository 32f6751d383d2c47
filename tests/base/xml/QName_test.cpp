/*
 * Pins down the ordering and text form of QName: a table of pairs runs through Compare, == and <
 * together so the three cannot disagree, and a map shows that names differing just in namespace
 * stay separate keys.
 */
#include "base/xml/QName.h"

#include <gtest/gtest.h>

#include <map>

namespace buzz {
namespace {

TEST(QNameTest, ComparesNamespaceBeforeLocalPart) {
  struct Case {
    QName left;
    QName right;
    int sign;
  };
  const Case cases[] = {
      {QName("a"), QName("a"), 0},
      {QName("", "a"), QName("a"), 0},
      {QName("urn:x", "a"), QName("urn:x", "a"), 0},
      {QName("a"), QName("b"), -1},
      {QName("urn:x", "a"), QName("a"), 1},
      {QName("urn:a", "z"), QName("urn:b", "a"), -1},
      {QName("A"), QName("a"), -1},
  };
  for (const Case& c : cases) {
    const int result = c.left.Compare(c.right);
    // Reduces whatever Compare returns to its sign: a result of 7 would give 1 - 0 = 1, and -7
    // would give 0 - 1 = -1.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.left.Merged() << " vs " << c.right.Merged();
    EXPECT_EQ(c.left == c.right, c.sign == 0);
    EXPECT_EQ(c.left < c.right, c.sign < 0);
  }
}

TEST(QNameTest, MergedTextAndUseAsKey) {
  EXPECT_EQ(QName("version").Merged(), "version");
  EXPECT_EQ(QName("urn:xmpp:jingle:1", "jingle").Merged(), "urn:xmpp:jingle:1:jingle");

  // Same local part in two namespaces are two keys.
  std::map<QName, int> seen;
  seen[QName("urn:a", "x")] = 1;
  seen[QName("urn:b", "x")] = 2;
  seen[QName("x")] = 3;
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[QName("urn:b", "x")], 2);
}

}  // namespace
}  // namespace buzz
