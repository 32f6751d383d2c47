/*
 * Checks the variant value QVObj: its type codes, sizes and texts, its typed reads, comparison,
 * copying and moving, and its use in a QVObjMap. Most tests run a table of cases under
 * SCOPED_TRACE, so a failure names its case. The value owns the text it holds but not what a
 * pointer points at, and several tests rest on that difference. The last tests cover the check
 * helpers that throw NumBaseException and, under AddressSanitizer, whether the leak checker can
 * find a held text.
 */
#include "common/QVObj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/NumBaseException.h"
#include "tests/common/QVObjPrinter.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The expected type is a plain number, so renumbering the type codes fails here even if the named
// constants move along with them.
struct FormCase {
  const char* label;
  QVObj value;
  int32_t type;
  int64_t size;
  const char* text;
};

TEST(QVObjTest, EachKindHasItsTypeSizeAndText) {
  // Floating values print with six significant digits: 1234567.0 gives 1.23457e+06, while 100000.0
  // still fits without an exponent. A text has size 8 whatever its length. A pointer prints only
  // its low 32 bits: 0x1234567890 keeps 0x34567890, which is 878082192.
  const FormCase cases[] = {
      {"nil", QVObj(), 0, 8, "(nil)"},
      {"int32", QVObj(int32_t{-7}), 1, 4, "-7"},
      {"uint32", QVObj(uint32_t{4294967295u}), 2, 4, "4294967295"},
      {"int64", QVObj(int64_t{-9000000000}), 3, 8, "-9000000000"},
      {"uint64", QVObj(uint64_t{18446744073709551615u}), 4, 8, "18446744073709551615"},
      {"float half", QVObj(0.5f), 5, 4, "0.5"},
      {"float widened", QVObj(0.1f), 5, 4, "0.1"},
      {"double large", QVObj(1234567.0), 6, 8, "1.23457e+06"},
      {"double six digits", QVObj(100000.0), 6, 8, "100000"},
      {"double small", QVObj(0.0001), 6, 8, "0.0001"},
      {"double smaller", QVObj(0.00001), 6, 8, "1e-05"},
      {"bool false", QVObj(false), 9, 1, "false"},
      {"bool true", QVObj(true), 9, 1, "true"},
      {"text with blanks", QVObj(" two  words "), 7, 8, " two  words "},
      {"std::string text", QVObj(std::string("abc")), 7, 8, "abc"},
      {"null text", QVObj(static_cast<const char*>(nullptr)), 7, 8, ""},
      {"pointer low bits", QVObj(reinterpret_cast<void*>(uintptr_t{0x1234567890})), 8, 8,
       "878082192"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.GetType(), c.type);
    EXPECT_EQ(c.value.GetSize(), c.size);
    EXPECT_EQ(c.value.ToString(), c.text);
  }
}

TEST(QVObjTest, TypedReadsAcceptOnlyTheirOwnKind) {
  struct Read {
    const char* name;
    int32_t type;
    std::function<void(const QVObj&)> call;
  };
  // Each read is paired with the one type code it accepts. GetUInt is not among them because it
  // takes any kind, as a later test shows.
  const Read reads[] = {
      {"GetInt", 1, [](const QVObj& v) { v.GetInt(); }},
      {"GetInt64", 3, [](const QVObj& v) { v.GetInt64(); }},
      {"GetFloat", 5, [](const QVObj& v) { v.GetFloat(); }},
      {"GetString", 7, [](const QVObj& v) { v.GetString(); }},
      {"GetBool", 9, [](const QVObj& v) { v.GetBool(); }},
  };
  int dummy = 0;
  // One value for each type code from 0 to 9, so the loops try 50 pairs, of which 5 must succeed.
  // The number 1 appears in several types to show that an equal value does not help a read of the
  // wrong type.
  const QVObj values[] = {QVObj(),      QVObj(int32_t{1}), QVObj(uint32_t{1}), QVObj(int64_t{1}),
                          QVObj(uint64_t{1}), QVObj(1.0f),  QVObj(1.0),        QVObj("1"),
                          QVObj(&dummy), QVObj(true)};
  for (const Read& read : reads) {
    for (const QVObj& value : values) {
      SCOPED_TRACE(std::string(read.name) + " of type " + std::to_string(value.GetType()));
      if (value.GetType() == read.type) {
        EXPECT_NO_THROW(read.call(value));
      } else {
        EXPECT_THROW(read.call(value), NumBaseException);
      }
    }
  }
}

TEST(QVObjTest, TypedReadsReturnThePayload) {
  EXPECT_EQ(QVObj(int32_t{-5}).GetInt(), -5);
  // This number does not fit in 32 bits, so a read that cut it short would show.
  EXPECT_EQ(QVObj(int64_t{-9000000000}).GetInt64(), -9000000000);
  EXPECT_EQ(QVObj(0.25f).GetFloat(), 0.25f);
  EXPECT_TRUE(QVObj(true).GetBool());
  EXPECT_FALSE(QVObj(false).GetBool());
  EXPECT_STREQ(QVObj("abc").GetString(), "abc");
  // The low 32 bits of 1 << 40 are all zero, so a read of only four bytes would return 0.
  EXPECT_EQ(QVObj(uint64_t{1} << 40).GetPayloadAs<uint64_t>(), uint64_t{1} << 40);
  EXPECT_EQ(QVObj(2.5).GetPayloadAs<double>(), 2.5);
}

TEST(QVObjTest, UnsignedReadTakesFirstFourBytesOfAnyKind) {
  struct Case {
    const char* label;
    QVObj value;
    uint32_t expected;
  };
  // A bool uses one byte, but GetUInt reads four. If the assignment replaced only the first byte
  // of -1, a little-endian machine would read 0xFFFFFF01, or 4294967041, instead of 1.
  QVObj bool_over_int(int32_t{-1});
  bool_over_int = QVObj(true);  // the wide int's bytes must not survive
  const Case cases[] = {
      {"uint32", QVObj(uint32_t{7}), 7},
      {"int32 -1", QVObj(int32_t{-1}), 4294967295u},
      {"bool true", QVObj(true), 1},
      {"bool assigned over -1", bool_over_int, 1},
      {"nil", QVObj(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.GetUInt(), c.expected);
  }
}

TEST(QVObjTest, ComparisonLooksAtTypeTextOrUsedPayload) {
  struct Case {
    const char* label;
    QVObj left;
    QVObj right;
    bool different;
  };
  // Starts as nil, with size 8, and becomes a bool of size 1. Equality must look at that one byte
  // and ignore whatever the wider payload held before.
  QVObj bool_after_nil;
  bool_after_nil = QVObj(true);
  // The type is part of the value, so int32 5 differs from uint32 5 and 0.5f from 0.5. Texts
  // compare by content, and a null text counts as an empty one.
  const Case cases[] = {
      {"int32 5 and uint32 5", QVObj(int32_t{5}), QVObj(uint32_t{5}), true},
      {"int32 5 and int32 6", QVObj(int32_t{5}), QVObj(int32_t{6}), true},
      {"int32 5 and int32 5", QVObj(int32_t{5}), QVObj(int32_t{5}), false},
      {"equal texts in separate copies", QVObj("abc"), QVObj("abc"), false},
      {"different texts", QVObj("abc"), QVObj("abd"), true},
      {"null text and empty text", QVObj(static_cast<const char*>(nullptr)), QVObj(""), false},
      {"bool assigned over nil and bool", bool_after_nil, QVObj(true), false},
      {"float and double of one value", QVObj(0.5f), QVObj(0.5), true},
      {"nil and nil", QVObj(), QVObj(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both operators are checked, as they must give opposite answers for every pair.
    EXPECT_EQ(c.left != c.right, c.different);
    EXPECT_EQ(c.left == c.right, !c.different);
  }
  EXPECT_EQ(bool_after_nil.GetSize(), 1);
}

TEST(QVObjTest, CopiesOwnTheirText) {
  QVObj original("shared?");
  {
    QVObj copy(original);
    // Compares the addresses of the texts. Were one shared, the end of this block would free it
    // while original still uses it.
    EXPECT_NE(copy.GetString(), original.GetString());
    QVObj assigned;
    assigned = original;
    EXPECT_NE(assigned.GetString(), original.GetString());
  }  // destroying the copies must leave the original readable
  EXPECT_STREQ(original.GetString(), "shared?");

  QVObj text("to be freed");
  text = QVObj(int32_t{3});  // LeakSanitizer reports the text if it is not freed
  EXPECT_EQ(text.GetInt(), 3);

  QVObj& self = text;
  // An assignment that cleared its target before reading the source would lose the 3 here.
  text = self;
  EXPECT_EQ(text.GetInt(), 3);

  QVObj moved_from("moving");
  QVObj moved_to(std::move(moved_from));
  EXPECT_STREQ(moved_to.GetString(), "moving");
  EXPECT_EQ(moved_from.GetType(), QVObj::TYPE_NIL);  // a moved-from value is nil
}

TEST(QVObjTest, PointerValuesDoNotOwnTheirTarget) {
  int target = 42;
  {
    // target lives on the stack, so a destructor that freed it would corrupt memory. The copy
    // carries the same address, not a second int.
    QVObj pointer(&target);
    QVObj copy = pointer;
    EXPECT_EQ(copy.GetPayloadAs<void*>(), &target);
  }
  EXPECT_EQ(target, 42);
}

TEST(QVObjTest, SubscriptOfMissingKeyInsertsNil) {
  QVObjMap map;
  map["A"] = QVObj(int32_t{1});
  // Even a subscript meant as a read adds the key, so the map grows from one entry to two. Code
  // that must not add keys needs at or find.
  const QVObj read = map["B"];
  EXPECT_EQ(read.GetType(), QVObj::TYPE_NIL);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("B").ToString(), "(nil)");
}

TEST(QVObjTest, PropertyMapKeysAreInByteOrder) {
  QVObjMap map;
  // Bytes compare as unsigned: "B" is 0x42, "a" 0x61, "b" 0x62, and 0xC3 comes after them all.
  // Compared as signed, 0xC3 would be negative and sort first.
  for (const char* key : {"b", "\xC3\xA9", "B", "a"}) map[key] = QVObj(true);
  std::string order;
  for (const auto& entry : map) order += entry.first + "|";
  EXPECT_EQ(order, "B|a|b|\xC3\xA9|");
}

TEST(NumBaseCheckTest, ThrowsOnlyWhenTheConditionFails) {
  EXPECT_NO_THROW(NumBaseCheck(true, "%s", "fine"));
  EXPECT_THROW(NumBaseCheck(false, "%d", 1), NumBaseException);
  const std::string long_text(1100, 'x');  // cut to the buffer, never overrun
  EXPECT_THROW(NumBaseCheck(false, "%s", long_text.c_str()), NumBaseException);
  EXPECT_THROW(NumBaseThrow("%s", long_text.c_str()), NumBaseException);
}

TEST(NumBaseCheckTest, ExceptionCarriesNoMessage) {
  try {
    NumBaseThrow("QVObj type not match");
    FAIL() << "no exception";
  } catch (const NumBaseException& e) {
    // The text passed to NumBaseThrow does not travel with the exception, so a handler cannot
    // learn the reason from what().
    EXPECT_STREQ(e.what(), std::exception().what());
  }
}

#if defined(__SANITIZE_ADDRESS__)
// The leak checker finds a block through pointers that sit on a pointer's
// alignment only: the text of a value that is still reachable (an option
// set's default, say) must be found through the value, or every check made
// while the process runs reports it as lost.
TEST(QVObjTest, TheTextOfAReachableValueIsNoLeak) {
  // Deliberately not deleted: the static pointer keeps the value reachable while the check runs.
  static QVObj* const kHeld = new QVObj("held by a value that lives on");
  ASSERT_EQ(std::string("held by a value that lives on"), kHeld->GetString());
  // The check covers the whole process and returns nonzero for any leak found, so one left by an
  // earlier test in the same run would fail here too.
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
}
#endif

}  // namespace
