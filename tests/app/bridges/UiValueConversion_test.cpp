/*
 * Pins down the conversions between UiValue and QVObj, for single values and for whole maps.
 * Integer widths survive on the way into the core but not on the way out, where an int32 returns
 * as a 64-bit value. Both map conversions merge into the target they are given, so entries the
 * source lacks stay as they were.
 */
#include "app/bridges/UiValueConversion.h"

#include <gtest/gtest.h>

#include "tests/common/QVObjPrinter.h"

namespace {

TEST(UiValueConversionTest, InterfaceValuesEnterTheCoreByTheirTypeCode) {
  // Only the address matters: an info value carries the pointer across and the integer is never
  // read.
  int target = 0;
  struct Case {
    const char* what;
    UiValue value;
    QVObj expected;
  };
  const Case cases[] = {
      {"null", UiValue(), QVObj()},
      {"bool YES", UiValue::Bool(true), QVObj(true)},
      {"32-bit int", UiValue::Int32(5), QVObj(int32_t{5})},
      {"unsigned 32-bit", UiValue::UInt32(7), QVObj(uint32_t{7})},
      {"64-bit", UiValue::Int64(-9), QVObj(int64_t{-9})},
      {"unsigned 64-bit", UiValue::UInt64(9), QVObj(uint64_t{9})},
      {"float", UiValue::Float(1.5f), QVObj(1.5f)},
      {"double", UiValue::Double(2.25), QVObj(2.25)},
      {"unsigned char has no core kind", UiValue::UChar(3), QVObj()},
      {"accented text stays UTF-8", UiValue::String("Salle de r\xC3\xA9union"),
       QVObj("Salle de r\xC3\xA9union")},
      {"info", UiValue::Info(&target), QVObj(static_cast<void*>(&target))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, UiValueToQVObj(c.value)) << c.what;
  }
}

TEST(UiValueConversionTest, CoreValuesReachTheInterfaceAndBadTextIsLeftOut) {
  int domain = 0;
  QVObjMap map;
  map["STATE"] = QVObj(int32_t{1});
  map["DOMAINHANDLE"] = QVObj(static_cast<void*>(&domain));
  map["Name"] = QVObj("Salle de r\xC3\xA9union");
  map["Broken"] = QVObj("bad \xC3(");       // a lead byte without its continuation
  map["Overlong"] = QVObj("\xC0\xAF");      // an overlong '/'
  map["Surrogate"] = QVObj("\xED\xA0\x80");  // UTF-16 surrogate
  map["Flag"] = QVObj(true);
  map["Nil"] = QVObj();

  UiDictionary dictionary;
  dictionary["Kept"] = UiValue::Int32(1);
  // The dictionary already holds "Kept", which shows below that the conversion adds to its target
  // without clearing it.
  QVObjMapToUiDictionary(map, &dictionary);

  EXPECT_EQ(UiValue::Int64(1), dictionary["STATE"]);  // comes back as a platform integer
  EXPECT_EQ(&domain, dictionary["DOMAINHANDLE"].info_data());
  EXPECT_EQ("Salle de r\xC3\xA9union", dictionary["Name"].text());
  EXPECT_EQ(UiValue::Bool(true), dictionary["Flag"]);
  // at() throws for a missing key, where operator[] would insert a null value and let a dropped
  // entry pass as a converted one.
  EXPECT_TRUE(dictionary.at("Nil").IsNull());
  // count() looks without inserting, so it can tell an entry that was left out from one that is
  // present but null.
  EXPECT_EQ(0u, dictionary.count("Broken"));
  EXPECT_EQ(0u, dictionary.count("Overlong"));
  EXPECT_EQ(0u, dictionary.count("Surrogate"));
  EXPECT_EQ(UiValue::Int32(1), dictionary["Kept"]);
}

TEST(UiValueConversionTest, DictionaryEntriesOverwriteTheMap) {
  QVObjMap map;
  map["VALUE"] = QVObj("old");
  map["Other"] = QVObj(int32_t{3});
  UiDictionaryToQVObjMap({{"VALUE", UiValue::Bool(true)}}, &map);
  EXPECT_EQ(QVObj(true), map["VALUE"]);
  EXPECT_EQ(QVObj(int32_t{3}), map["Other"]);
}

}  // namespace
