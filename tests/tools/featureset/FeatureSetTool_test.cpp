// The featureset program: what it writes is a keyed archive that plistlib
// reads in the archiver's shape, holding data that the openssl command
// deciphers to the XML and its NUL; what it refuses leaves no file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/core/FunConfigReader.h"
#include "tests/support/CommandOutput.h"

namespace fs = std::filesystem;

namespace {

// Runs the built featureset program as a child process and judges it by its exit status, its
// printed text and the file it leaves. The success test sends one XML text through the tool, then
// takes the result apart with the Python script and openssl, so the format is checked without the
// application's own code, and only then reads it with FunConfigReader. The refusal test walks a
// table of bad keys, texts and options. Both work in a fresh temporary folder that the fixture
// makes and removes.
const std::string kScript = std::string(QV_SOURCE_DIR) + "/tests/support/keyed_archive.py";
const char kKey[] = "ToolKeyAb2024123";

// Two digits per byte, high nibble first, so 'T' (0x54) gives "54" and the 16-byte key gives the
// 32 digits that openssl takes after -K. Iterating as unsigned char keeps bytes above 0x7f from
// turning into negative indexes.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FeatureSetTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and folder_ is
    // set only after the call.
    char pattern[] = "/tmp/featureset-tool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Xml(const std::string& text) {
    const fs::path path = folder_ / "in.xml";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the tool starts. Every call writes the same in.xml and replaces the previous text.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The tool's exit status; `output` gets what it prints on both streams.
  int Tool(const std::string& arguments, std::string* output = nullptr) {
    int status = -1;
    // The command line goes through a shell, which merges stderr into stdout here, so usage and
    // error messages are captured along with the success line.
    const std::string printed =
        qvtest::CommandOutput(std::string(FEATURESET_TOOL) + " " + arguments + " 2>&1", &status);
    if (output) *output = printed;
    return status;
  }

  fs::path folder_;
};

TEST_F(FeatureSetTool, WritesAFileThatPlistlibAndOpenSslReadBack) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<qvfunconfig version="1.0">
  <functions extendmode="1" zoomin="0" webpage="1" defaultwebpage="1" autoadj="1"/>
  <internalversion version="2.1"/>
</qvfunconfig>
)";
  const fs::path out = folder_ / "FeatureSet.dat";
  std::string printed;
  ASSERT_EQ(
      Tool(std::string("--key ") + kKey + " --xml " + Xml(xml).string() + " --out " + out.string(),
           &printed),
      0)
      << printed;
  EXPECT_NE(printed.find("extendmode=1"), std::string::npos) << printed;
  // The key is on the command line, but it must not show up in anything the tool prints.
  EXPECT_EQ(printed.find(kKey), std::string::npos) << printed;

  int status = -1;
  const std::string graph =
      qvtest::CommandOutput("python3 " + kScript + " read-graph " + out.string(), &status);
  ASSERT_EQ(status, 0) << graph;
  // The graph is compared as exact text around the cipher bytes: a root array with one
  // FunConfigReader whose XMLContent is data. Only the hex between prefix and suffix varies.
  const std::string prefix =
      R"({"array":[{"class":"FunConfigReader","object":{"XMLContent":{"data":")";
  const std::string suffix = R"("}}}],"class":"NSMutableArray"})"
                             "\n";
  // The strict comparison demands some cipher text and also keeps the unsigned subtractions below
  // from wrapping around when the output is too short.
  ASSERT_GT(graph.size(), prefix.size() + suffix.size()) << graph;
  ASSERT_EQ(graph.substr(0, prefix.size()), prefix) << graph;
  ASSERT_EQ(graph.substr(graph.size() - suffix.size()), suffix) << graph;
  const std::string hex = graph.substr(prefix.size(), graph.size() - prefix.size() - suffix.size());
  std::string cipher;
  // Turns each pair of hex digits back into one byte, so "3c" becomes '<'.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    cipher += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  std::ofstream(folder_ / "cipher", std::ios::binary) << cipher;
  // openssl checks and strips the block padding itself, so a wrong key or mode normally shows up
  // as a message or a nonzero status. The empty output is asserted first, and status is filled by
  // the same call.
  ASSERT_EQ(qvtest::CommandOutput("openssl enc -d -aes-128-cbc -K " + Hex(kKey) +
                                      " -iv 00000000000000000000000000000000 -in " +
                                      (folder_ / "cipher").string() + " -out " +
                                      (folder_ / "plain").string(),
                                  &status),
            "");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadAll(folder_ / "plain"), xml + '\0');

  // The same file must also satisfy the application's reader: extendmode="1" reads as true,
  // zoomin="0" as false, and the version comes from the internalversion element.
  std::optional<FunConfigReader> reader = FunConfigReader::Unarchive(out.string(), kKey);
  ASSERT_TRUE(reader.has_value());
  ASSERT_TRUE(reader->ParseConfig());
  EXPECT_TRUE(reader->bExtendMode());
  EXPECT_FALSE(reader->bZoomIn());
  EXPECT_EQ(reader->Version(), "2.1");
}

TEST_F(FeatureSetTool, RefusesWhatTheApplicationWouldNotRead) {
  const std::string good_xml = "<qvfunconfig><functions autoadj=\"1\"/></qvfunconfig>";
  // Status 2 stands for a bad key or command line, 1 for input that cannot be used. The key with a
  // letter beyond ASCII is still 16 bytes long, two for the first letter plus seven letters and
  // seven digits, so a length check alone would not reject it. Its literal is split because the b
  // after \xa4 would otherwise be read as another hex digit. The text with a NUL passes its
  // length, 14 characters plus the NUL, since a plain C string would end before it.
  const struct {
    const char* what;
    std::string key;
    std::string xml;  // empty: no XML file at all
    std::string extra;
    int status;
  } cases[] = {
      {"eight letters, eight digits", "abcdefgh12345678", good_xml, "", 2},
      {"nine letters, six digits", "abcdefghi123456", good_xml, "", 2},
      {"seventeen characters", "abcdefghi12345678", good_xml, "", 2},
      {"digits first", "1234567abcdefghi", good_xml, "", 2},
      {"a letter beyond ASCII",
       "\xc3\xa4"
       "bcdefgh1234567",
       good_xml, "", 2},
      {"no such XML file", kKey, "", "", 1},
      {"XML that fails", kKey, "<functions autoadj=\"1\"/>", "", 1},
      {"XML holding a NUL", kKey, std::string("<qvfunconfig/>\0", 15), "", 1},
      {"text that is not UTF-8", kKey,
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><qvfunconfig a=\"\xe9\"/>", "", 1},
      {"an unknown option", kKey, good_xml, "--force yes", 2},
      {"an option twice", kKey, good_xml, "--key abcdefghi1234567", 2},
  };
  for (const auto& c : cases) {
    // An empty text stands for a file that was never written, so the path points at nothing and
    // the tool fails on reading.
    const fs::path xml = c.xml.empty() ? folder_ / "absent.xml" : Xml(c.xml);
    const fs::path out = folder_ / "FeatureSet.dat";
    std::string printed;
    EXPECT_EQ(Tool("--key '" + c.key + "' --xml " + xml.string() + " --out " + out.string() + " " +
                       c.extra,
                   &printed),
              c.status)
        << c.what << ": " << printed;
    EXPECT_FALSE(printed.empty()) << c.what;
    EXPECT_EQ(printed.find(c.key), std::string::npos) << c.what << ": " << printed;
    // All rows share one output path, so a file left by any row would make this check fail for the
    // rows after it too.
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }

  std::string printed;
  // Without --out the command line is incomplete, which is a usage error. The next call is
  // complete but names a folder that does not exist, so it fails only when writing.
  EXPECT_EQ(Tool(std::string("--key ") + kKey + " --xml " + Xml(good_xml).string(), &printed), 2);
  EXPECT_EQ(Tool(std::string("--key ") + kKey + " --xml " + Xml(good_xml).string() + " --out " +
                     (folder_ / "missing" / "FeatureSet.dat").string(),
                 &printed),
            1);
  // Tool overwrites printed on each call, so this looks at the failed write alone, whose message
  // has to name the path.
  EXPECT_NE(printed.find("missing"), std::string::npos) << printed;
}

}  // namespace
