// Feature-set files made and checked by tools nobody here wrote: the
// openssl command enciphers and deciphers the XML, Python's plistlib writes
// and reads the keyed archive around it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/FunConfigReader.h"
#include "app/core/KeyedArchive.h"
#include "tests/app/core/FunConfigFlags.h"
#include "tests/support/CommandOutput.h"

namespace fs = std::filesystem;

namespace {

// QV_SOURCE_DIR comes from the build, so the script is found whatever directory the tests run in.
const std::string kScript = std::string(QV_SOURCE_DIR) + "/tests/support/keyed_archive.py";
// Sixteen characters, the length an AES-128 key needs; Hex turns them into the 32 digits that
// openssl takes after -K.
const char kKey[] = "qwertyuio7654321";
const char kZeroIv[] = "00000000000000000000000000000000";

// Walks the string as unsigned char, because a signed byte above 0x7f would give a negative index
// into kDigits. 'q', 0x71, becomes "71".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Stream buffer iterators copy raw bytes, so blanks and NULs survive. A file that cannot be opened
// reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are on file before a
// command started next reads them.
void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using qvtest::FlagsOf;

// Gives each test its own folder. The helpers reuse the same file names in it, so a later call
// overwrites an earlier file; what must outlast that is kept as a string.
class FeatureSetFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/featureset-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // status starts at -1, so a call that leaves it unset does not pass for success, which is 0.
  int Run(const std::string& command, std::string* output = nullptr) {
    int status = -1;
    const std::string printed = qvtest::CommandOutput(command, &status);
    if (output) *output = printed;
    return status;
  }

  // What `openssl enc` makes of `plaintext` (any bytes) with `key`.
  std::string OpenSslEncipher(const std::string& plaintext, const std::string& key) {
    WriteAll(folder_ / "plain", plaintext);
    const fs::path out = folder_ / "cipher";
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function returns a
    // string. openssl pads to whole blocks by default: 15 bytes become 16, but 16 become 32.
    EXPECT_EQ(Run("openssl enc -aes-128-cbc -K " + Hex(key) + " -iv " + kZeroIv + " -in " +
                  (folder_ / "plain").string() + " -out " + out.string()),
              0);
    return ReadAll(out);
  }

  // A feature-set file as plistlib writes it around `ciphertext`.
  fs::path PlistlibFile(const std::string& ciphertext) {
    const fs::path file = folder_ / "FeatureSet.dat";
    // The ciphertext travels as hex digits because JSON cannot hold arbitrary bytes.
    WriteAll(
        folder_ / "graph.json",
        R"({"class":"NSArray","array":[{"class":"FunConfigReader","object":{"XMLContent":{"data":")" +
            Hex(ciphertext) + R"("}}}]})");
    EXPECT_EQ(Run("python3 " + kScript + " write-graph " + file.string() + " < " +
                  (folder_ / "graph.json").string()),
              0);
    return file;
  }

  fs::path folder_;
};

TEST_F(FeatureSetFile, FilesMadeByOpenSslAndPlistlibReadWithTheirFlags) {
  // has_content and parses are separate because text can decipher properly and still be refused as
  // XML, as in the last case. The NUL is appended with + '\0', since a string built from a bare
  // literal would stop before it.
  const struct {
    const char* what;
    std::string plaintext;  // what openssl enciphers
    bool has_content;
    bool parses;
    const char* flags;
  } cases[] = {
      {"a full document", std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<QVFunConfig version="1.0">
  <Functions resolution="1" webpage="1" defaultwebpage="0" advance="1" extendmode="1"
             zoomin="1" streammodeswitch="0" autoadj="1"/>
  <InternalVersion version="3.2.1"/>
</QVFunConfig>
)") + '\0',
       true, true, "11011101 3.2.1"},
      {"text and NUL in less than a block", std::string("<qvfunconfig/>") + '\0', true, true,
       "00000000 "},
      {"text and NUL in a whole block", std::string("<qvfunconfig />") + '\0', true, true,
       "00000000 "},
      {"bytes after the NUL are not text",
       std::string(R"(<qvfunconfig><functions zoomin="1"/></qvfunconfig>)") + '\0' + "trailing",
       true, true, "00000100 "},
      {"no NUL at all", R"(<qvfunconfig><functions zoomin="1"/></qvfunconfig>)", false, false,
       "00000000 "},
      {"XML that fails", std::string(R"(<functions autoadj="1"/>)") + '\0', true, false,
       "00000000 "},
  };
  for (const auto& c : cases) {
    const fs::path file = PlistlibFile(OpenSslEncipher(c.plaintext, kKey));
    std::string reason;
    std::optional<FunConfigReader> reader =
        FunConfigReader::Unarchive(file.string(), kKey, &reason);
    // reader is dereferenced below, so the test must stop here if it is empty.
    ASSERT_TRUE(reader.has_value()) << c.what << ": " << reason;
    EXPECT_EQ(reader->XMLContent().has_value(), c.has_content) << c.what;
    EXPECT_EQ(reader->ParseConfig(), c.parses) << c.what;
    EXPECT_EQ(FlagsOf(*reader), c.flags) << c.what;
  }
}

TEST_F(FeatureSetFile, DamagedFilesGiveNoContent) {
  const std::string xml = R"(<qvfunconfig><functions extendmode="1" zoomin="1" webpage="1"
      defaultwebpage="1" autoadj="1"/><internalversion version="2"/></qvfunconfig>)";
  const std::string cipher = OpenSslEncipher(xml + '\0', kKey);
  // Three blocks at least, so that the index 20 from the end and the cut of 16 bytes below stay in
  // range.
  ASSERT_GE(cipher.size(), 48u);
  std::string middle_damaged = cipher;
  middle_damaged[5] ^= 0x01;  // garbles the first block's text
  std::string last_damaged = cipher;
  // The text fills 144 bytes and its NUL starts a tenth block, so the cipher has 160. In CBC, a
  // bit flipped in byte 140 flips the same bit of byte 156 in the plaintext, which is one of the
  // 15 padding bytes.
  last_damaged[cipher.size() - 20] ^= 0x40;  // garbles the padding
  const struct {
    const char* what;
    std::string ciphertext;
    std::string key;
  } cases[] = {
      {"wrong key", cipher, "qwertyuio7654322"},
      {"another key altogether", OpenSslEncipher(xml + '\0', "zzzzzzzzz0000000"), kKey},
      {"damaged first block", middle_damaged, kKey},
      {"damaged padding", last_damaged, kKey},
      {"one byte short", cipher.substr(0, cipher.size() - 1), kKey},
      {"one byte more", cipher + 'x', kKey},
      {"a block short", cipher.substr(0, cipher.size() - 16), kKey},
      {"empty", "", kKey},
  };
  for (const auto& c : cases) {
    const fs::path file = PlistlibFile(c.ciphertext);
    std::optional<FunConfigReader> reader = FunConfigReader::Unarchive(file.string(), c.key);
    // The archive around the data is sound in each case, so a reader does come back; the damage
    // shows as missing content.
    ASSERT_TRUE(reader.has_value()) << c.what;
    EXPECT_FALSE(reader->XMLContent().has_value()) << c.what;
    EXPECT_FALSE(reader->ParseConfig()) << c.what;
    EXPECT_EQ(FlagsOf(*reader), "00000000 ") << c.what;
  }

  // A truncated archive holds no reader at all.
  const std::string whole = ReadAll(PlistlibFile(cipher));
  WriteAll(folder_ / "truncated.dat", whole.substr(0, whole.size() * 2 / 3));
  EXPECT_FALSE(FunConfigReader::Unarchive((folder_ / "truncated.dat").string(), kKey));
  EXPECT_FALSE(FunConfigReader::Unarchive((folder_ / "absent.dat").string(), kKey));
}

// The opposite direction: our code enciphers and archives, then the two tools undo it step by
// step.
TEST_F(FeatureSetFile, WhatWeWriteIsReadByPlistlibAndDecipheredByOpenSsl) {
  const std::string xml = R"(<qvfunconfig version="1.0"><functions autoadj="1"/></qvfunconfig>)";
  FunConfigReader writer;
  writer.setXMLContent(xml);
  ArchivedValue archived;
  ASSERT_TRUE(writer.EncodeWithCoder(kKey, &archived));
  const fs::path file = folder_ / "ours.dat";
  ASSERT_TRUE(KeyedArchive::WriteFile(file.string(), ArchivedValue::Array({archived})));

  std::string printed;
  ASSERT_EQ(Run("python3 " + kScript + " read-graph " + file.string(), &printed), 0);
  const std::string prefix =
      R"({"array":[{"class":"FunConfigReader","object":{"XMLContent":{"data":")";
  const std::string suffix = "\"}}}],\"class\":\"NSMutableArray\"}\n";
  // Comes before the substr calls, whose unsigned subtractions would wrap round on a shorter
  // output. The strict comparison also demands something between prefix and suffix.
  ASSERT_GT(printed.size(), prefix.size() + suffix.size()) << printed;
  ASSERT_EQ(printed.substr(0, prefix.size()), prefix) << printed;
  ASSERT_EQ(printed.substr(printed.size() - suffix.size()), suffix) << printed;
  const std::string hex =
      printed.substr(prefix.size(), printed.size() - prefix.size() - suffix.size());
  std::string cipher;
  // Turns two digits at a time into a byte, "1f" into 31. The 65 characters of xml and a NUL pad
  // to 80 bytes, so 160 digits are expected.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    cipher += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  WriteAll(folder_ / "cipher", cipher);
  // With -d, openssl exits with an error when the padding is wrong, so status 0 already vouches
  // for the last block.
  ASSERT_EQ(Run("openssl enc -d -aes-128-cbc -K " + Hex(kKey) + " -iv " + kZeroIv + " -in " +
                (folder_ / "cipher").string() + " -out " + (folder_ / "plain").string()),
            0);
  // setXMLContent was given no NUL, so the one found here was added while enciphering.
  EXPECT_EQ(ReadAll(folder_ / "plain"), xml + '\0');
}

}  // namespace
