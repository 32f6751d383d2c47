/*
 * Checks the XML command translator by comparing its output with exact message texts and by
 * feeding it hand-written documents with known results. Each test runs under three number formats,
 * because a decimal comma or grouped digits in the process locale must not leak into the messages
 * or change how they are read. The fixture switches the locale before a test and puts it back
 * afterwards, and it compiles a locale of its own if the machine has none with a comma. Tables of
 * cases drive the write and parse tests, while separate tests cover refusals, credentials, round
 * trips and the remembered version.
 */
#include "QVPlayer/XMLCommandMsgTranslator.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using CommandKind = CommandMsgTranslator::Kind;
constexpr CommandKind kCommand = CommandMsgTranslator::kCommand;
constexpr CommandKind kReturn = CommandMsgTranslator::kReturn;
using Entries = std::vector<std::pair<std::string, QVObj>>;

// Handed over as the password and expected back unchanged. The authorised golden text below
// repeats it literally, so both have to change together.
const char kCommandDigest[] = "5f933566e6a228758725650790720349";

// Assigns through the index operator, so the later of two entries with the same name wins, which
// is also what the parser is expected to do with repeated arguments.
QVObjMap MapOf(const Entries& entries) {
  QVObjMap map;
  for (const auto& entry : entries) map[entry.first] = entry.second;
  return map;
}

// Readable form for failure messages; the maps are also compared exactly.
std::string DescribeMap(const QVObjMap& map) {
  std::string text;
  for (const auto& entry : map) {
    text += entry.first + ":" + std::to_string(entry.second.GetType()) + "=" +
            entry.second.ToString() + ";";
  }
  return text;
}

// Copies the characters without a terminating zero, so the size handed to the parser is exactly
// the text length. Empty text gives an empty vector and a length of 0.
std::vector<uint8_t> CommandBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The process's number formatting as a German user's desktop has it: a
// comma for the decimal point, in the C++ global locale or the C library's.
enum class LocaleMode { kClassic, kCppComma, kCComma };

class CommaNumpunct : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character's numeric value is the group size, so this is the byte 3 and not the digit '3'.
  // The last size given repeats for all higher groups.
  std::string do_grouping() const override { return "\3"; }
};

// Tried in order. The same locale may be installed under different spellings, and any of them will
// do as long as it prints a decimal comma.
const char* const kCommaLocaleNames[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                                         "nl_NL.UTF-8"};

// Shows what the C library's LC_NUMERIC does to a number. %g gives six significant digits at most,
// so 32 bytes are ample.
std::string PrintedByC(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

// A stream picks up the global C++ locale when it is constructed, so it has to be created here,
// after the switch, to show the effect.
std::string PrintedByStream(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The locale is process-wide state, so a test that changed it without restoring it would alter the
// tests that run after it.
class XMLCommandMsgTranslatorTest : public ::testing::TestWithParam<LocaleMode> {
 protected:
  void SetUp() override {
    switch (GetParam()) {
      case LocaleMode::kClassic:
        break;
      case LocaleMode::kCppComma:
        // The locale object takes over the facet and deletes it with its last reference, so there
        // is no matching delete here.
        std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
        ASSERT_EQ(PrintedByStream(1.5), "1,5") << "the global locale did not take";
        break;
      case LocaleMode::kCComma:
        // A machine that can't supply a comma locale makes the test skipped, not failed. TearDown
        // still runs after a skip and removes whatever was generated on the way.
        if (!SetCommaCLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made";
        ASSERT_EQ(PrintedByC(1.5), "1,5");
        break;
    }
  }

  void TearDown() override {
    // The classic locale has a name, so making it global also resets the C library's locale. This
    // happens before the generated locale's files are deleted below.
    std::locale::global(std::locale::classic());
    setlocale(LC_NUMERIC, "C");
    // A non-empty path means GenerateCommaCLocale ran, whether or not it succeeded. LOCPATH left
    // set would send later locale lookups to a directory that no longer exists.
    if (!generated_dir_.empty()) {
      unsetenv("LOCPATH");
      std::error_code ignored;
      // The overload with an error code does not throw on a file system error, so a failed
      // clean-up does not fail the test.
      std::filesystem::remove_all(generated_dir_, ignored);
    }
  }

  bool SetCommaCLocale() {
    for (const char* name : kCommaLocaleNames) {
      // Being accepted by setlocale is not enough: the locale must really print 1.5 as "1,5", or
      // the test would pass without having tried a comma.
      if (setlocale(LC_NUMERIC, name) != nullptr && PrintedByC(1.5) == "1,5") return true;
    }
    return GenerateCommaCLocale();
  }

  // Few machines here have a German locale installed, so one with just the
  // German number format is compiled for the test.
  bool GenerateCommaCLocale() {
    // The process id keeps test processes running at the same time from sharing, and deleting,
    // each other's directory.
    generated_dir_ = ::testing::TempDir() + "qv_comma_locale_" + std::to_string(getpid());
    std::filesystem::create_directories(generated_dir_);
    const std::string source = generated_dir_ + "/comma.src";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before localedef reads it.
    std::ofstream(source) << "LC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                             "thousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    // Exits non-zero for the categories left out, which are not needed.
    const std::string command = "localedef -c -i '" + source + "' -f UTF-8 '" + generated_dir_ +
                                "/qv_comma.UTF-8' >/dev/null 2>&1";
    // Rejects just the case where no child process could be started. A missing localedef or a
    // failed compile gives another status and is caught by the setlocale check at the end.
    if (std::system(command.c_str()) == -1) return false;
    // Must come before setlocale, which searches this directory for the name. That name has to
    // match the output directory given to localedef above.
    setenv("LOCPATH", generated_dir_.c_str(), 1);
    return setlocale(LC_NUMERIC, "qv_comma.UTF-8") != nullptr && PrintedByC(1.5) == "1,5";
  }

  // Serializes and returns the message as text. A refusal shows up here too, since it returns -1
  // while the emptied buffer has size 0. EXPECT is used because ASSERT can't be used in a function
  // that returns a value.
  std::string Write(CommandKind kind, const std::string& name, const QVObjMap& values,
                    bool want_return) {
    std::vector<uint8_t> out;
    const int length = translator_.Serialize(kind, name, values, want_return, &out);
    EXPECT_EQ(length, static_cast<int>(out.size()));
    return std::string(out.begin(), out.end());
  }

  // The fixture is built anew for each test, so a version remembered from a parsed message does
  // not carry over into the next test.
  XMLCommandMsgTranslator translator_;
  // Empty until a locale has to be generated; TearDown uses that to tell whether there is anything
  // to undo.
  std::string generated_dir_;
};

INSTANTIATE_TEST_SUITE_P(Locales, XMLCommandMsgTranslatorTest,
                         ::testing::Values(LocaleMode::kClassic, LocaleMode::kCppComma,
                                           LocaleMode::kCComma));

// One message and the exact text it must produce. For a kReturn message want_return has no visible
// effect: the case below passes true, yet its text has no Return attribute.
struct CommandGoldenCase {
  const char* what;
  CommandKind kind;
  const char* name;
  Entries values;
  bool want_return;
  std::string xml;
};

const std::vector<CommandGoldenCase>& GoldenCases() {
  static const std::vector<CommandGoldenCase> cases = {
      {"command without arguments", kCommand, "GetResolution", {}, true,
       "<QVMsg version=\"1.0\"><Command Name=\"GetResolution\" Return=\"true\"/></QVMsg>"},
      {"one 32-bit argument", kCommand, "SetResolution", {{"Index", QVObj(int32_t{3})}}, false,
       "<QVMsg version=\"1.0\"><Command Name=\"SetResolution\" Return=\"false\">"
       "<Argument Name=\"Index\" Type=\"OT_S32\" Value=\"3\"/></Command></QVMsg>"},
      {"every type, in key order", kCommand, "LinuxSend",
       {{"a_s32", QVObj(int32_t{-7})},
        {"b_u32", QVObj(uint32_t{4000000000u})},
        {"c_s64", QVObj(int64_t{-5000000000})},
        {"d_u64", QVObj(uint64_t{18000000000000000000u})},
        {"e_f32", QVObj(2.5f)},
        {"f_f64", QVObj(3.14159265)},
        {"g_str", QVObj("a&b<\"c\">")},
        {"h_bln", QVObj(false)},
        {"i_nil", QVObj()}},
       true,
       "<QVMsg version=\"1.0\"><Command Name=\"LinuxSend\" Return=\"true\">"
       "<Argument Name=\"a_s32\" Type=\"OT_S32\" Value=\"-7\"/>"
       "<Argument Name=\"b_u32\" Type=\"OT_U32\" Value=\"4000000000\"/>"
       "<Argument Name=\"c_s64\" Type=\"OT_S64\" Value=\"-5000000000\"/>"
       "<Argument Name=\"d_u64\" Type=\"OT_U64\" Value=\"18000000000000000000\"/>"
       "<Argument Name=\"e_f32\" Type=\"OT_F32\" Value=\"2.5\"/>"
       "<Argument Name=\"f_f64\" Type=\"OT_F64\" Value=\"3.14159\"/>"
       "<Argument Name=\"g_str\" Type=\"OT_STR\" Value=\"a&amp;b&lt;&quot;c&quot;&gt;\"/>"
       "<Argument Name=\"h_bln\" Type=\"OT_BLN\" Value=\"false\"/>"
       "<Argument Name=\"i_nil\"/></Command></QVMsg>"},
      {"large and small floating point", kCommand, "X",
       {{"big", QVObj(1.5e10)}, {"small", QVObj(0.000125)}, {"tiny", QVObj(1e-5f)}}, false,
       "<QVMsg version=\"1.0\"><Command Name=\"X\" Return=\"false\">"
       "<Argument Name=\"big\" Type=\"OT_F64\" Value=\"1.5e+10\"/>"
       "<Argument Name=\"small\" Type=\"OT_F64\" Value=\"0.000125\"/>"
       "<Argument Name=\"tiny\" Type=\"OT_F32\" Value=\"1e-05\"/></Command></QVMsg>"},
      {"tab and newline in a text survive as references", kCommand, "X",
       {{"text", QVObj("a\tb\nc")}}, false,
       "<QVMsg version=\"1.0\"><Command Name=\"X\" Return=\"false\">"
       "<Argument Name=\"text\" Type=\"OT_STR\" Value=\"a&#9;b&#10;c\"/></Command></QVMsg>"},
      {"return: Name alone, Return children", kReturn, "GetResolution",
       {{"Res", QVObj(int32_t{5})}, {"Type", QVObj(int32_t{1})}}, true,
       "<QVMsg version=\"1.0\"><Command Name=\"GetResolution\">"
       "<Return Name=\"Res\" Type=\"OT_S32\" Value=\"5\"/>"
       "<Return Name=\"Type\" Type=\"OT_S32\" Value=\"1\"/></Command></QVMsg>"},
  };
  return cases;
}

TEST_P(XMLCommandMsgTranslatorTest, WritesGoldenText) {
  for (const CommandGoldenCase& c : GoldenCases()) {
    SCOPED_TRACE(c.what);
    // The comparison is on the whole text, so attribute order, quoting and escaping are fixed
    // along with the values.
    EXPECT_EQ(Write(c.kind, c.name, MapOf(c.values), c.want_return), c.xml);
  }
}

// In a command the credentials follow the Return attribute. A return message given the same
// credentials must drop them.
TEST_P(XMLCommandMsgTranslatorTest, AuthorisedFormAddsCredentialsToCommandsOnly) {
  std::vector<uint8_t> out;
  const QVObjMap arguments = MapOf({{"Index", QVObj(int32_t{4})}});
  ASSERT_GT(translator_.SerializeAuthorized(kCommand, "SetAspectRatio", arguments, true, &out,
                                            "alice", kCommandDigest),
            0);
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "<QVMsg version=\"1.0\"><Command Name=\"SetAspectRatio\" Return=\"true\" "
            "UserName=\"alice\" Password=\"5f933566e6a228758725650790720349\">"
            "<Argument Name=\"Index\" Type=\"OT_S32\" Value=\"4\"/></Command></QVMsg>");

  // The buffer still holds the previous message, so the exact comparison also shows that a new
  // message replaces old content instead of being appended.
  ASSERT_GT(translator_.SerializeAuthorized(kReturn, "SetAspectRatio", {}, true, &out, "alice",
                                            kCommandDigest),
            0);
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "<QVMsg version=\"1.0\"><Command Name=\"SetAspectRatio\"/></QVMsg>");
}

// Control characters other than tab, newline and carriage return cannot be
// carried by XML at all; the printer would turn them into U+FFFD.
TEST_P(XMLCommandMsgTranslatorTest, RefusesWhatXmlCannotCarry) {
  // One input that must be refused, with the offending text in the command name, an argument name,
  // a value or the user name.
  struct Refusal {
    const char* what;
    std::string name;
    Entries values;
    std::string user_name;
  };
  // The user name literal is split after \x01 because c and e are hexadecimal digits and would be
  // taken into the escape. In the UTF-8 case, byte C3 opens a two-byte sequence that "(" cannot
  // continue.
  const Refusal refusals[] = {
      {"control character in a text value", "X", {{"t", QVObj(std::string("a\x01z"))}}, ""},
      {"escape character in a text value", "X", {{"t", QVObj(std::string("\x1b[0m"))}}, ""},
      {"broken UTF-8 in a text value", "X", {{"t", QVObj(std::string("\xc3("))}}, ""},
      {"control character in an argument name", "X", {{"a\x02", QVObj(int32_t{1})}}, ""},
      {"control character in the command name", "X\x07", {}, ""},
      {"control character in the user name", "X", {}, "al\x01" "ce"},
      {"text longer than the header can announce", "X",
       {{"t", QVObj(std::string(70000, 'a'))}}, ""},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // Starts with leftover bytes so that the check for an empty buffer proves that a refusal
    // clears it.
    std::vector<uint8_t> out = {1, 2, 3};
    // The authorised form is used for all cases because it is the one that also takes a user name.
    EXPECT_EQ(translator_.SerializeAuthorized(kCommand, r.name, MapOf(r.values), true, &out,
                                              r.user_name, kCommandDigest),
              -1);
    EXPECT_TRUE(out.empty());
  }
}

// One document and what Parse must hand out for it. On failure the name is expected empty and the
// flag false, even if a Command with a name had already been opened.
struct ParseCase {
  const char* what;
  std::string xml;
  bool ok;
  std::string name;
  bool want_return;
  // On failure these are the arguments read before the error: a second Command nested after v=1
  // fails the parse, but v stays in the map.
  Entries values;
};

// The second parameter replaces the whole attribute list, so a caller that passes it must include
// Name itself. Nothing is escaped, so callers supply valid XML or deliberately bad text.
std::string Msg(const std::string& arguments, const std::string& command_attrs = "Name=\"X\"") {
  return "<QVMsg version=\"1.0\"><Command " + command_attrs + ">" + arguments +
         "</Command></QVMsg>";
}

// Type is placed before Value on purpose of the format: a value met before its type is not stored,
// as one of the parse cases shows.
std::string Arg(const std::string& type, const std::string& value,
                const std::string& name = "v") {
  return "<Argument Name=\"" + name + "\" Type=\"" + type + "\" Value=\"" + value + "\"/>";
}

// Signed types are read as decimal, so "010" is 10, while unsigned ones follow the prefix: "010"
// is 8, "0x10" is 16 and "0777" is 7*64 + 7*8 + 7 = 511. An OT_S32 of 4294967295 keeps its low 32
// bits and becomes -1. Reading "3,5" stops at the comma and gives 3, in comma locales as well.
const std::vector<ParseCase>& ParseCases() {
  static const std::vector<ParseCase> cases = {
      {"no arguments", Msg("", "Name=\"GetResolution\" Return=\"true\""), true, "GetResolution",
       true, {}},
      {"return flag in any case", Msg("", "Name=\"X\" Return=\"TRUE\""), true, "X", true, {}},
      {"return flag other than true", Msg("", "Name=\"X\" Return=\"1\""), true, "X", false, {}},
      {"a return has no flag", Msg("<Return Name=\"Res\" Type=\"OT_S32\" Value=\"7\"/>"), true,
       "X", false, {{"Res", QVObj(int32_t{7})}}},
      {"OT_S32 decimal with a leading zero", Msg(Arg("OT_S32", "010")), true, "X", false,
       {{"v", QVObj(int32_t{10})}}},
      {"OT_S32 negative", Msg(Arg("OT_S32", "-42")), true, "X", false,
       {{"v", QVObj(int32_t{-42})}}},
      {"OT_S32 kept as 32 bits", Msg(Arg("OT_S32", "4294967295")), true, "X", false,
       {{"v", QVObj(int32_t{-1})}}},
      {"OT_U32 leading zero is octal", Msg(Arg("OT_U32", "010")), true, "X", false,
       {{"v", QVObj(uint32_t{8})}}},
      {"OT_U32 0x is hexadecimal", Msg(Arg("OT_U32", "0x10")), true, "X", false,
       {{"v", QVObj(uint32_t{16})}}},
      {"OT_U32 decimal", Msg(Arg("OT_U32", "4000000000")), true, "X", false,
       {{"v", QVObj(uint32_t{4000000000u})}}},
      {"OT_S64 decimal with a leading zero", Msg(Arg("OT_S64", "-010")), true, "X", false,
       {{"v", QVObj(int64_t{-10})}}},
      {"OT_U64 hexadecimal", Msg(Arg("OT_U64", "0xFFFFFFFFFF")), true, "X", false,
       {{"v", QVObj(uint64_t{0xFFFFFFFFFFu})}}},
      {"OT_U64 octal", Msg(Arg("OT_U64", "0777")), true, "X", false,
       {{"v", QVObj(uint64_t{511})}}},
      {"OT_F32 with a decimal point", Msg(Arg("OT_F32", "2.5")), true, "X", false,
       {{"v", QVObj(2.5f)}}},
      {"OT_F64 keeps every digit it is given", Msg(Arg("OT_F64", "3.14159265")), true, "X",
       false, {{"v", QVObj(3.14159265)}}},
      {"OT_F64 exponent form", Msg(Arg("OT_F64", "-1.25e-3")), true, "X", false,
       {{"v", QVObj(-1.25e-3)}}},
      {"a decimal comma is not a decimal point", Msg(Arg("OT_F64", "3,5")), true, "X", false,
       {{"v", QVObj(3.0)}}},
      {"OT_BLN true in any case", Msg(Arg("OT_BLN", "TrUe")), true, "X", false,
       {{"v", QVObj(true)}}},
      {"OT_BLN anything else is false", Msg(Arg("OT_BLN", "1")), true, "X", false,
       {{"v", QVObj(false)}}},
      {"OT_STR taken as it stands", Msg(Arg("OT_STR", " a&amp;b ")), true, "X", false,
       {{"v", QVObj(" a&b ")}}},
      {"type names in any case", Msg(Arg("ot_s32", "5")), true, "X", false,
       {{"v", QVObj(int32_t{5})}}},
      {"unknown type is left out", Msg(Arg("OT_XYZ", "5") + Arg("OT_S32", "6", "w")), true, "X",
       false, {{"w", QVObj(int32_t{6})}}},
      {"unknown type after a known one keeps the known kind",
       Msg("<Argument Name=\"v\" Type=\"OT_S32\" Type2=\"x\" type=\"bad\" Value=\"9\"/>"), true,
       "X", false, {{"v", QVObj(int32_t{9})}}},
      {"value before any type is not stored",
       Msg("<Argument Name=\"v\" Value=\"9\" Type=\"OT_S32\"/>"), true, "X", false, {}},
      {"the later of two same names is kept",
       Msg(Arg("OT_S32", "1", "Index") + Arg("OT_STR", "two", "Index")), true, "X", false,
       {{"Index", QVObj("two")}}},
      {"other elements inside Command are ignored",
       Msg("<Extra a=\"b\">text</Extra>" + Arg("OT_S32", "1")), true, "X", false,
       {{"v", QVObj(int32_t{1})}}},
      {"names in any case and namespace",
       "<q:QVMSG xmlns:q=\"urn:x\"><q:COMMAND q:NAME=\"Y\" RETURN=\"true\">"
       "<q:ARGUMENT NAME=\"v\" TYPE=\"OT_S32\" VALUE=\"3\"/></q:COMMAND></q:QVMSG>",
       true, "Y", true, {{"v", QVObj(int32_t{3})}}},
      {"Command directly under Command fails",
       Msg(Arg("OT_S32", "1") + "<Command Name=\"Z\"/>"), false, "", false,
       {{"v", QVObj(int32_t{1})}}},
      {"Argument outside Command fails",
       "<QVMsg version=\"1.0\">" + Arg("OT_S32", "1") + "</QVMsg>", false, "", false, {}},
      {"Command outside QVMsg fails", "<Command Name=\"X\"/>", false, "", false, {}},
      {"another root fails", "<Foo/>", false, "", false, {}},
      {"text that is not well-formed fails", "<QVMsg><Command Name=\"X\">", false, "", false,
       {}},
      {"empty text fails", "", false, "", false, {}},
  };
  return cases;
}

TEST_P(XMLCommandMsgTranslatorTest, ReadsTheParseTable) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.what);
    // All three outputs start with values that differ from a cleared state, so a result left
    // untouched by Parse, on success or failure, is noticed.
    std::string name = "stale";
    QVObjMap values = MapOf({{"stale", QVObj(int32_t{1})}});
    bool want_return = true;
    const std::vector<uint8_t> bytes = CommandBytes(c.xml);
    // Cases are all read as kCommand, including the one with a Return child, whose value must
    // still arrive in the map.
    EXPECT_EQ(translator_.Parse(kCommand, bytes.data(), bytes.size(), &name, &values,
                                &want_return),
              c.ok);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(want_return, c.want_return);
    const QVObjMap expected = MapOf(c.values);
    EXPECT_EQ(DescribeMap(values), DescribeMap(expected));
    EXPECT_TRUE(values == expected);
  }
}

TEST_P(XMLCommandMsgTranslatorTest, EveryTypeReadsBackAsWritten) {
  // The integers sit at or near the ends of their ranges. The lowest 32-bit value is spelled as a
  // subtraction because 2147483648 does not fit a 32-bit int. Both fractions need no more than six
  // digits, so writing loses nothing. A raw carriage return or newline in an attribute would be
  // read back as a space, so the text also depends on those being escaped.
  const QVObjMap arguments = MapOf({{"s32", QVObj(int32_t{-2147483647 - 1})},
                                    {"u32", QVObj(uint32_t{4294967295u})},
                                    {"s64", QVObj(int64_t{-9000000000000000000})},
                                    {"u64", QVObj(uint64_t{18446744073709551615u})},
                                    {"f32", QVObj(0.375f)},
                                    {"f64", QVObj(-1234.5)},
                                    {"str", QVObj("Wohnzimmer \xc3\xa4\r\n")},
                                    {"bln", QVObj(true)}});
  for (const CommandKind kind : {kCommand, kReturn}) {
    const std::vector<uint8_t> bytes = CommandBytes(Write(kind, "Cmd", arguments, true));
    std::string name;
    QVObjMap values;
    bool want_return = false;
    ASSERT_TRUE(translator_.Parse(kind, bytes.data(), bytes.size(), &name, &values,
                                  &want_return));
    EXPECT_EQ(name, "Cmd");
    // The flag was written as true for both kinds, but a return message does not carry it, so it
    // reads back as false there.
    EXPECT_EQ(want_return, kind == kCommand);
    EXPECT_EQ(DescribeMap(values), DescribeMap(arguments));
    EXPECT_TRUE(values == arguments);
  }
}

TEST_P(XMLCommandMsgTranslatorTest, AuthorisedReadHandsOutCredentials) {
  std::vector<uint8_t> out;
  ASSERT_GT(translator_.SerializeAuthorized(kCommand, "CheckLoginCode", {}, true, &out, "alice",
                                            kCommandDigest),
            0);
  // The credentials start out stale so that the checks below can't pass on values that were never
  // set.
  std::string name, user_name = "stale", password = "stale";
  QVObjMap values;
  bool want_return = false;
  ASSERT_TRUE(translator_.ParseAuthorized(kCommand, out.data(), out.size(), &name, &values,
                                          &want_return, &user_name, &password));
  EXPECT_EQ(name, "CheckLoginCode");
  EXPECT_TRUE(want_return);
  EXPECT_EQ(user_name, "alice");
  EXPECT_EQ(password, kCommandDigest);

  // A plain command read through the authorised form has no credentials.
  const std::vector<uint8_t> plain = CommandBytes(Write(kCommand, "GetResolution", {}, true));
  // Both strings still hold the credentials from the first read, so finding them empty shows that
  // the parser clears them when the attributes are absent.
  ASSERT_TRUE(translator_.ParseAuthorized(kCommand, plain.data(), plain.size(), &name, &values,
                                          &want_return, &user_name, &password));
  EXPECT_EQ(user_name, "");
  EXPECT_EQ(password, "");
}

TEST_P(XMLCommandMsgTranslatorTest, RemembersTheAnnouncedVersion) {
  // Before anything has been parsed the translator reports 1.0; this relies on the fixture's fresh
  // instance.
  EXPECT_EQ(translator_.Version(), "1.0");
  const std::vector<uint8_t> bytes =
      CommandBytes("<QVMsg version=\"2.3\"><Command Name=\"X\"/></QVMsg>");
  std::string name;
  QVObjMap values;
  bool want_return = false;
  ASSERT_TRUE(translator_.Parse(kCommand, bytes.data(), bytes.size(), &name, &values,
                                &want_return));
  EXPECT_EQ(translator_.Version(), "2.3");
  // What it writes stays the version it speaks.
  EXPECT_EQ(Write(kCommand, "X", {}, false),
            "<QVMsg version=\"1.0\"><Command Name=\"X\" Return=\"false\"/></QVMsg>");
}

}  // namespace
