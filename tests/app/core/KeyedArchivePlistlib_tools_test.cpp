// Keyed archives exchanged with Python's plistlib, which knows nothing of
// our code: it writes archiver-shaped files that we read, and it reads and
// checks the shape of the files we write.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/KeyedArchive.h"
#include "tests/support/CommandOutput.h"

namespace fs = std::filesystem;

namespace {

const std::string kArchiveScript = std::string(QV_SOURCE_DIR) + "/tests/support/keyed_archive.py";

// The graphs in the helper's JSON form (compact, keys sorted, as it prints
// them) and in ours.
struct GraphCase {
  const char* what;
  // Compared to the letter with what read-graph prints, apart from the final newline, so a stray
  // space or an unsorted key here fails the writing test.
  const char* json;
  ArchivedValue graph;
};

// Both members of a pair must describe the same graph, since one test goes from json to graph and
// the other from graph to json. An array built without a class name matches "NSMutableArray", and
// kArrayClass matches "NSArray". Data is in hex: "00ff7f80" is the four bytes 0x00, 0xff, 0x7f and
// 0x80.
std::vector<GraphCase> GraphCases() {
  return {
      {"the account file",
       R"({"array":[{"class":"GmailSetting","object":{"MY_ID":{"string":"someone@example.com"}}}],"class":"NSMutableArray"})",
       ArchivedValue::Array({ArchivedValue::Object(
           "GmailSetting", {{"MY_ID", ArchivedValue::String("someone@example.com")}})})},
      {"a reader with its data",
       R"({"array":[{"class":"FunConfigReader","object":{"XMLContent":{"data":"00ff7f80"}}}],"class":"NSArray"})",
       ArchivedValue::Array(
           {ArchivedValue::Object("FunConfigReader",
                                  {{"XMLContent", ArchivedValue::Data({0x00, 0xff, 0x7f, 0x80})}})},
           ArchivedValue::kArrayClass)},
      {"null, text beyond ASCII and nesting",
       R"({"array":[null,{"string":"Grüße ✓"},{"array":[{"data":""}],"class":"NSArray"},{"class":"Pair","object":{"a":null,"b":{"class":"Pair","object":{}}}}],"class":"NSMutableArray"})",
       ArchivedValue::Array(
           {ArchivedValue(), ArchivedValue::String("Grüße ✓"),
            ArchivedValue::Array({ArchivedValue::Data({})}, ArchivedValue::kArrayClass),
            ArchivedValue::Object(
                "Pair", {{"a", ArchivedValue()}, {"b", ArchivedValue::Object("Pair")}})})},
      {"a root string", R"({"string":"alone"})", ArchivedValue::String("alone")},
      {"a null root", "null", ArchivedValue()},
  };
}

class KeyedArchivePlistlib : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X characters, so this has to be a writable array and
    // is copied to folder_ only afterwards.
    char pattern[] = "/tmp/keyedarchive-py-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the helper with `input` on its standard input.
  std::string Helper(const std::string& command, const fs::path& file, const std::string& input,
                     int* status) {
    // The JSON travels through a file and a shell redirection, not the command line, so its quotes
    // and dollar signs need no escaping.
    const fs::path in = folder_ / "input.json";
    // The unnamed stream is closed at the end of this statement, so the text is written out before
    // python3 opens the file.
    std::ofstream(in) << input;
    return qvtest::CommandOutput(
        "python3 " + kArchiveScript + " " + command + " " + file.string() + " < " + in.string(), status);
  }

  fs::path folder_;
};

TEST_F(KeyedArchivePlistlib, ReadsWhatPlistlibWrites) {
  for (const GraphCase& c : GraphCases()) {
    const fs::path file = folder_ / "from-python.dat";
    int status = -1;
    Helper("write-graph", file, c.json, &status);
    ASSERT_EQ(status, 0) << c.what;
    // Starts as a string that no graph here equals; were it null, a ReadFile that succeeded
    // without storing anything would pass the null root case.
    ArchivedValue read = ArchivedValue::String("untouched");
    std::string error;
    ASSERT_TRUE(KeyedArchive::ReadFile(file.string(), &read, &error)) << c.what << ": " << error;
    EXPECT_EQ(read, c.graph) << c.what;
  }
}

TEST_F(KeyedArchivePlistlib, PlistlibReadsWhatWeWriteInTheArchiverShape) {
  for (const GraphCase& c : GraphCases()) {
    const fs::path file = folder_ / "from-us.dat";
    std::string error;
    ASSERT_TRUE(KeyedArchive::WriteFile(file.string(), c.graph, &error)) << c.what << ": " << error;
    int status = -1;
    const std::string printed = Helper("read-graph", file, "", &status);
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(printed, std::string(c.json) + "\n") << c.what;
  }
}

TEST_F(KeyedArchivePlistlib, RefusesFaultyFilesThatPlistlibWrites) {
  // UIDs count from 0, the place of "$null". In the cycle, entry 1 is an array whose one item is
  // UID 1, itself; in the range case, UID 9 is asked of a list with a single entry.
  const struct {
    const char* what;
    const char* reason;  // a part of the error
    const char* raw;
  } cases[] = {
      {"cycle", "cycle",
       R"({"$archiver":"NSKeyedArchiver","$version":100000,"$top":{"root":{"$uid":1}},"$objects":["$null",{"NS.objects":[{"$uid":1}],"$class":{"$uid":2}},{"$classname":"NSArray","$classes":["NSArray","NSObject"]}]})"},
      {"UID out of range", "out of range",
       R"({"$archiver":"NSKeyedArchiver","$version":100000,"$top":{"root":{"$uid":9}},"$objects":["$null"]})"},
      {"a number where an object belongs", "kind",
       R"({"$archiver":"NSKeyedArchiver","$version":100000,"$top":{"root":{"$uid":1}},"$objects":["$null",42]})"},
      {"no archiver", "not a keyed archive",
       R"({"$version":100000,"$top":{"root":{"$uid":1}},"$objects":["$null","x"]})"},
      {"the top is an array", "dictionary", R"(["$null"])"},
      {"a key holding a NUL", "NUL",
       R"({"$archiver":"NSKeyedArchiver","$version":100000,"$top":{"root":{"$uid":1}},"$objects":["$null",{"$class":{"$uid":2},"k\u0000y":{"$uid":0}},{"$classname":"X","$classes":["X","NSObject"]}]})"},
      {"a key beyond ASCII holding a NUL", "NUL",
       R"({"$archiver":"NSKeyedArchiver","$version":100000,"$top":{"root":{"$uid":1}},"$objects":["$null",{"$class":{"$uid":2},"\u00e9\u0000":{"$uid":0}},{"$classname":"X","$classes":["X","NSObject"]}]})"},
  };
  for (const auto& c : cases) {
    const fs::path file = folder_ / "raw.dat";
    int status = -1;
    Helper("write-raw", file, c.raw, &status);
    // Without this, ReadFile could be failing on an absent file, or on the one left by the
    // previous case, and not on the fault under test.
    ASSERT_EQ(status, 0) << c.what;
    ArchivedValue read;
    std::string error;
    EXPECT_FALSE(KeyedArchive::ReadFile(file.string(), &read, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
