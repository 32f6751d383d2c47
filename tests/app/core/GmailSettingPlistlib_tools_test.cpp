// The account file against Python's plistlib, which knows nothing of our
// code: it finds the id in the archiver's shape and no password anywhere
// in the file's bytes, and a setting it archives with a password is read
// with that password.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/core/GmailSetting.h"
#include "app/core/KeyedArchive.h"
#include "tests/support/CommandOutput.h"

namespace fs = std::filesystem;

namespace {

const std::string kGmailScript = std::string(QV_SOURCE_DIR) + "/tests/support/keyed_archive.py";

class GmailSettingPlistlib : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gmailsetting-py-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(GmailSettingPlistlib, TheFileHoldsTheIdAndNoPassword) {
  GmailSetting setting;
  setting.SetID("alice@qv.test");
  setting.SetPassword("alice-secret-7");
  const fs::path file = folder_ / "GmailSetting.PAT";
  std::string error;
  ASSERT_TRUE(setting.ArchiveToFile(file.string(), &error)) << error;

  int status = -1;
  const std::string graph =
      qvtest::CommandOutput("python3 " + kGmailScript + " read-graph " + file.string(), &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(R"({"array":[{"class":"GmailSetting","object":{"MY_ID":{"string":"alice@qv.test"}}}],"class":"NSMutableArray"})"
            "\n",
            graph);
  // plistlib's own look at every byte, whatever the archive's shape.
  const std::string check =
      "import sys; data = open(sys.argv[1], 'rb').read(); "
      "sys.exit(1 if b'alice-secret-7' in data or b'MY_PASSWORD' in data else 0)";
  qvtest::CommandOutput("python3 -c \"" + check + "\" " + file.string(), &status);
  EXPECT_EQ(0, status) << "a password is in the file";
}

TEST_F(GmailSettingPlistlib, APasswordThatAnotherProgramArchivedIsRead) {
  const fs::path file = folder_ / "GmailSetting.PAT";
  std::ofstream(folder_ / "graph.json")
      << R"({"array":[{"class":"GmailSetting","object":{"MY_ID":{"string":"bob@qv.test"},"MY_PASSWORD":{"string":"bobs-pw"}}}],"class":"NSMutableArray"})";
  int status = -1;
  qvtest::CommandOutput("python3 " + kGmailScript + " write-graph " + file.string() + " < " +
                            (folder_ / "graph.json").string(),
                        &status);
  ASSERT_EQ(0, status);
  ArchivedValue root;
  std::string error;
  ASSERT_TRUE(KeyedArchive::ReadFile(file.string(), &root, &error)) << error;
  ASSERT_EQ(1u, root.items().size());
  const GmailSetting decoded = GmailSetting::Decode(root.items()[0]);
  EXPECT_EQ("bob@qv.test", decoded.ID());
  EXPECT_EQ("bobs-pw", decoded.Password());
}

}  // namespace
