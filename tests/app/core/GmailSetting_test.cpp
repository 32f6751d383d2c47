/*
 * Checks how GmailSetting passes to and from an ArchivedValue and what it says when its file
 * cannot be made. Encode keeps the id and drops the password, while Decode accepts both keys, so a
 * password read from an archive is lost once the setting is encoded again. The tests build the
 * keyed values by hand and compare them with what the class returns.
 */
#include "app/core/GmailSetting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/KeyedArchive.h"

namespace {

TEST(GmailSettingTest, OnlyTheIdIsArchived) {
  GmailSetting setting;
  setting.SetID("alice@qv.test");
  setting.SetPassword("never-written-42");
  const ArchivedValue encoded = setting.Encode();
  EXPECT_EQ(ArchivedValue::Object("GmailSetting", {{"MY_ID", ArchivedValue::String("alice@qv.test")}}),
            encoded);

  // The bytes are searched as well as the structure; ASCII text stands unchanged in a binary
  // property list, so a plain search finds it.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(KeyedArchive::Encode(ArchivedValue::Array({encoded}), &bytes));
  const std::string file(bytes.begin(), bytes.end());
  EXPECT_EQ(std::string::npos, file.find("never-written-42"));
  EXPECT_EQ(std::string::npos, file.find("MY_PASSWORD"));
}

// What another program may have written is read as far as it makes sense.
TEST(GmailSettingTest, DecodeTakesTheIdAndAPasswordWhenPresent) {
  struct Case {
    const char* what;
    std::map<std::string, ArchivedValue> keys;
    std::string id;
    std::string password;
  };
  // In the last case MY_ID holds the data byte 0x41, an ASCII A, yet the id must stay empty: data
  // is not taken as text.
  const Case cases[] = {
      {"id and password",
       {{"MY_ID", ArchivedValue::String("bob@qv.test")}, {"MY_PASSWORD", ArchivedValue::String("pw")}},
       "bob@qv.test", "pw"},
      {"id alone", {{"MY_ID", ArchivedValue::String("bob@qv.test")}}, "bob@qv.test", ""},
      {"no keys", {}, "", ""},
      {"keys that are not strings",
       {{"MY_ID", ArchivedValue::Data({0x41})}, {"MY_PASSWORD", ArchivedValue()}}, "", ""},
  };
  for (const Case& c : cases) {
    const GmailSetting decoded = GmailSetting::Decode(ArchivedValue::Object("GmailSetting", c.keys));
    EXPECT_EQ(c.id, decoded.ID()) << c.what;
    EXPECT_EQ(c.password, decoded.Password()) << c.what;
  }
}

TEST(GmailSettingTest, AFileThatCannotBeWrittenIsReportedWithItsReason) {
  GmailSetting setting;
  setting.SetID("alice@qv.test");
  std::string error;
  EXPECT_FALSE(setting.ArchiveToFile("/nonexistent-folder/GmailSetting.PAT", &error));
  EXPECT_NE(std::string::npos, error.find("/nonexistent-folder")) << error;
}

}  // namespace
