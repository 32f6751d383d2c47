/*
 * Checks the flag XML from text to flags and through its enciphered, archived form, all in memory.
 * Most tests run a table of cases and name the failing one in the message. The parsing tests set
 * the text on a reader, call ParseConfig and compare the flags as one string. The archive tests
 * encode a reader into an ArchivedValue and build another from it, where unusable data shows as
 * absent content rather than as an error. The parser and the cipher are also tested directly.
 */
#include "app/core/FunConfigReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/core/FeatureSetCipher.h"
#include "app/core/FunConfigXMLParser.h"
#include "tests/app/core/FunConfigFlags.h"

namespace {

// Nine letters and seven digits make the 16 bytes that the cipher needs.
const char kFunConfigKey[] = "abcdefghi1234567";

using qvtest::FlagsOf;

// A flag is on when its value reads as a nonzero integer, so "2" and " -1" turn it on while "yes",
// "0x10" and "" leave it off. "4294967296" is on because it is held at INT_MAX; cut to 32 bits it
// would be 0. Element and attribute names match in either case, and a functions element counts
// even inside an unknown one, as long as qvfunconfig is the root.
TEST(FunConfigReader, ParseConfigReadsTheFlags) {
  const struct {
    const char* what;
    const char* xml;
    bool parses;
    const char* flags;  // as FlagsOf; for a failed parse, the untouched reader's
  } cases[] = {
      {"every flag on",
       R"(<qvfunconfig version="2.0"><functions resolution="1" webpage="1" defaultwebpage="1"
          advance="1" extendmode="1" zoomin="1" streammodeswitch="1" autoadj="1"/>
          <internalversion version="7.3"/></qvfunconfig>)",
       true, "11111111 7.3"},
      {"capital letters; yes reads as 0",
       R"(<QVFUNCONFIG><FUNCTIONS EXTENDMODE="1" zoomin="yes"/></QVFUNCONFIG>)", true, "00001000 "},
      {"mixed case names and a namespace prefix",
       R"(<c:QvFunConfig xmlns:c="urn:x"><c:Functions c:AutoAdj="1" WebPage="2"/></c:QvFunConfig>)",
       true, "01000001 "},
      {"empty root: every flag off", "<qvfunconfig/>", true, "00000000 "},
      {"functions without the root", R"(<functions autoadj="1"/>)", false, "00000000 "},
      {"an element after the root",
       R"(<?xml version="1.0"?><qvfunconfig><functions autoadj="1"/></qvfunconfig><functions/>)",
       false, "00000000 "},
      {"an element before the root", R"(<x><qvfunconfig/></x>)", false, "00000000 "},
      {"two functions: later overwrite, absent keep",
       R"(<qvfunconfig><functions webpage="1" zoomin="1" autoadj="1"/>
          <functions zoomin="0" extendmode="1"/></qvfunconfig>)",
       true, "01001001 "},
      {"internalversion whose first attribute is not version",
       R"(<qvfunconfig><internalversion build="9" version="5"/></qvfunconfig>)", true, "00000000 "},
      {"internalversion in capitals",
       R"(<qvfunconfig><InternalVersion VERSION="5b"/></qvfunconfig>)", true, "00000000 5b"},
      {"unknown elements, attributes and text are ignored",
       R"(<qvfunconfig>text<other extendmode="1"><functions colour="1" advance=" +3x"/></other>
          </qvfunconfig>)",
       true, "00010000 "},
      {"values read like atoi",
       R"(<qvfunconfig><functions resolution=" -1" webpage="0x10" defaultwebpage="007"
          advance="-0" extendmode="" zoomin="4294967296" streammodeswitch="1e0"/></qvfunconfig>)",
       true, "10100110 "},
      {"malformed XML", "<qvfunconfig><functions autoadj=\"1\"></qvfunconfig>", false, "00000000 "},
      {"empty text", "", false, "00000000 "},
  };
  for (const auto& c : cases) {
    // A new reader for each case, because a failed parse keeps the old flags and would show those
    // of the case before.
    FunConfigReader reader;
    reader.setXMLContent(std::string(c.xml));
    EXPECT_EQ(reader.ParseConfig(), c.parses) << c.what;
    EXPECT_EQ(FlagsOf(reader), c.flags) << c.what;
  }
}

TEST(FunConfigReader, AFailedParseChangesNothing) {
  FunConfigReader reader;
  reader.setXMLContent(std::string(
      R"(<qvfunconfig><functions extendmode="1"/><internalversion version="3"/></qvfunconfig>)"));
  // Sets the state that both failures below must leave alone: extendmode on and version 3.
  ASSERT_TRUE(reader.ParseConfig());
  // The failure comes after a functions element that would clear the flag.
  reader.setXMLContent(
      std::string(R"(<qvfunconfig><functions extendmode="0"/></qvfunconfig><x/>)"));
  // extendmode="0" has already been read when the second root breaks the document, so flags
  // written during the parse would show as off here.
  EXPECT_FALSE(reader.ParseConfig());
  EXPECT_EQ(FlagsOf(reader), "00001000 3");
  // Absent content fails like bad content and does not reset the flags either.
  reader.setXMLContent(std::nullopt);
  EXPECT_FALSE(reader.ParseConfig());
  EXPECT_EQ(FlagsOf(reader), "00001000 3");
}

// One parser object takes three documents in a row, so what it remembers between them shows: an
// error must not block the next parse, and the version lasts until another replaces it.
TEST(FunConfigXMLParser, KeepsTheRootVersionAndServesMoreThanOneDocument) {
  FunConfigXMLParser parser;
  // The version before anything has been parsed.
  EXPECT_EQ(parser.version(), "1.0");
  FunConfigXMLParser::Record record;
  const std::string failing = "<functions/>";
  EXPECT_FALSE(parser.Parse(failing.data(), failing.size(), &record));
  EXPECT_FALSE(parser.LastError().message.empty());
  const std::string second = R"(<qvfunconfig Version="4.2"><functions zoomin="1"/></qvfunconfig>)";
  ASSERT_TRUE(parser.Parse(second.data(), second.size(), &record));
  // Read from an attribute spelled Version, so the name matches whatever its case.
  EXPECT_EQ(parser.version(), "4.2");
  EXPECT_TRUE(record.bZoomIn);
  // Only the first attribute counts.
  const std::string third = R"(<qvfunconfig id="x" version="9"/>)";
  ASSERT_TRUE(parser.Parse(third.data(), third.size(), &record));
  // The first attribute is id, so version="9" is passed over and the 4.2 of the document before
  // stays; it does not fall back to 1.0.
  EXPECT_EQ(parser.version(), "4.2");
}

// Leading blanks and one sign are accepted, then digits up to the first other character: "3.9"
// gives 3, and "- 1" gives 0 because a blank follows the sign. Numbers out of range are held at
// INT_MAX or INT_MIN, a case that C leaves undefined for atoi.
TEST(FunConfigXMLParser, ReadsIntegersAsAtoiDoes) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"12", 12},
      {"  \t\n7", 7},
      {"+3", 3},
      {"-15", -15},
      {"1x", 1},
      {"x1", 0},
      {"", 0},
      {"yes", 0},
      {"- 1", 0},
      {"0009", 9},
      {"3.9", 3},
      {"2147483647", INT_MAX},
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
      {"4294967296", INT_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FunConfigXMLParser::ReadInteger(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(FunConfigReader, ArchivedFormCarriesTheEncipheredText) {
  const std::string xml = R"(<qvfunconfig><functions autoadj="1"/></qvfunconfig>)";
  FunConfigReader writer;
  writer.setXMLContent(xml);
  ArchivedValue archived;
  ASSERT_TRUE(writer.EncodeWithCoder(kFunConfigKey, &archived));
  EXPECT_EQ(archived.class_name(), "FunConfigReader");
  // The text has 51 characters, 52 bytes with its NUL, so the formula below gives 48 + 16 = 64. A
  // length that is already a multiple of 16 gains a whole block of padding.
  const ArchivedValue* data = archived.Find("XMLContent");
  ASSERT_NE(data, nullptr);
  // The text and its NUL, padded to whole blocks.
  EXPECT_EQ(data->bytes().size(), (xml.size() + 1) / 16 * 16 + 16);

  FunConfigReader read = FunConfigReader::InitWithCoder(archived, kFunConfigKey);
  ASSERT_TRUE(read.XMLContent().has_value());
  EXPECT_EQ(*read.XMLContent(), xml);
  ASSERT_TRUE(read.ParseConfig());
  EXPECT_TRUE(read.bAutoAdj());

  // Without content: empty data, which reads as absent content.
  ASSERT_TRUE(FunConfigReader().EncodeWithCoder(kFunConfigKey, &archived));
  // The entry exists though it is empty, unlike after the failed encoding below, where it is
  // missing.
  ASSERT_NE(archived.Find("XMLContent"), nullptr);
  EXPECT_TRUE(archived.Find("XMLContent")->bytes().empty());
  EXPECT_FALSE(FunConfigReader::InitWithCoder(archived, kFunConfigKey).XMLContent().has_value());

  // A key that is not 16 bytes cannot encipher: no data at all.
  EXPECT_FALSE(writer.EncodeWithCoder("short", &archived));
  // archived still held an entry from the call before, so a null here shows that a failed encoding
  // does not leave old data behind.
  EXPECT_EQ(archived.Find("XMLContent"), nullptr);
}

TEST(FunConfigReader, ArchivedFormsWithoutUsableDataGiveNoContent) {
  FunConfigReader writer;
  writer.setXMLContent(std::string("<qvfunconfig/>"));
  ArchivedValue good;
  ASSERT_TRUE(writer.EncodeWithCoder(kFunConfigKey, &good));
  const std::vector<uint8_t> cipher = good.Find("XMLContent")->bytes();
  std::vector<uint8_t> damaged = cipher;
  // The text and its NUL take 15 bytes, so the cipher is a single block and changing one byte
  // garbles all of it.
  damaged.back() ^= 0x5a;  // the padding no longer checks
  const struct {
    const char* what;
    ArchivedValue archived;
    std::string key;
  } cases[] = {
      {"wrong key", good, "abcdefghi1234568"},
      {"key of 15 bytes", good, "abcdefghi123456"},
      {"no XMLContent", ArchivedValue::Object("FunConfigReader"), kFunConfigKey},
      {"XMLContent is a string",
       ArchivedValue::Object("FunConfigReader", {{"XMLContent", ArchivedValue::String("x")}}),
       kFunConfigKey},
      {"damaged last block",
       ArchivedValue::Object("FunConfigReader", {{"XMLContent", ArchivedValue::Data(damaged)}}),
       kFunConfigKey},
      {"one byte short",
       ArchivedValue::Object(
           "FunConfigReader",
           {{"XMLContent", ArchivedValue::Data({cipher.begin(), cipher.end() - 1})}}),
       kFunConfigKey},
  };
  for (const auto& c : cases) {
    FunConfigReader read = FunConfigReader::InitWithCoder(c.archived, c.key);
    // InitWithCoder returns a reader whatever it is given, so absent content is the sign of
    // failure.
    EXPECT_FALSE(read.XMLContent().has_value()) << c.what;
    EXPECT_FALSE(read.ParseConfig()) << c.what;
  }
}

// Several wrong keys have the right length of 16 and fail on the split alone, such as eight
// letters with eight digits. The last one also has 16 bytes, as ä takes two in UTF-8, but those
// two are not accepted as letters.
TEST(FeatureSetCipher, KeysAreNineLettersAndSevenDigits) {
  const struct {
    const char* key;
    bool well_formed;
  } cases[] = {
      {"abcdefghi1234567", true},  {"ABCDEFGHI0000000", true},  {"abcdefgh12345678", false},
      {"abcdefghij123456", false}, {"abcdefghi123456", false},  {"abcdefghi12345678", false},
      {"abcdefgh_1234567", false}, {"abcdefghi123456x", false}, {"", false},
      {"äbcdefgh1234567", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FeatureSetCipher::IsWellFormedKey(c.key), c.well_formed) << c.key;
  }
}

TEST(FeatureSetCipher, RefusesWhatCannotBeTheText) {
  const std::optional<std::vector<uint8_t>> cipher = FeatureSetCipher::Encipher("<x/>", kFunConfigKey);
  ASSERT_TRUE(cipher.has_value());
  // Four characters and a NUL, padded from 5 bytes to 16.
  EXPECT_EQ(cipher->size(), 16u);
  EXPECT_EQ(FeatureSetCipher::Decipher(*cipher, kFunConfigKey), std::optional<std::string>("<x/>"));
  std::vector<uint8_t> extended = *cipher;
  extended.push_back(0);
  // The first three have lengths that are no whole, nonzero number of blocks. The 32 zero bytes
  // pass on length, so they must be refused for what they decipher to.
  const std::vector<std::vector<uint8_t>> faulty = {
      {},
      std::vector<uint8_t>(cipher->begin(), cipher->begin() + 15),
      extended,
      std::vector<uint8_t>(32, 0)};
  for (const auto& bytes : faulty) {
    EXPECT_FALSE(FeatureSetCipher::Decipher(bytes, kFunConfigKey).has_value()) << bytes.size() << " bytes";
  }
  // The explicit length 3 keeps the inner NUL in the string. Such text is refused because a NUL
  // marks its end, and reading it back would stop after "a".
  EXPECT_FALSE(FeatureSetCipher::Encipher(std::string("a\0b", 3), kFunConfigKey).has_value());
  EXPECT_FALSE(FeatureSetCipher::Encipher("<x/>", "0123").has_value());
}

}  // namespace
