// The record of the desktop's changes on disk: its text against lines
// written by hand, what it refuses, and how it is read and written.
#include "QVDesktop/DesktopChangeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/QVDesktop/ChangeRecordFolder.h"

namespace {

using Reading = DesktopChangeFile::Reading;

// The 1 is part of what Parse checks: the same line with a 2 is refused. The line end belongs to
// the header too.
const char kHeader[] = "qvsender desktop changes 1\n";

// Fills all three kinds of change. A mode is id, width, height and refresh rate in thousandths of
// a hertz, so 59940 is 59.94 Hz. The two modes differ in every field, so a mix-up of user and set
// would show.
DesktopChanges Everything() {
  DesktopChanges changes;
  changes.display = DesktopChanges::DisplayChange{"DUMMY0", {72, 1920, 1080, 60000}, {74, 1280, 720, 59940}};
  changes.output = DesktopChanges::DeviceChange{"user_output", "qv_loopback"};
  changes.input = DesktopChanges::DeviceChange{"user_input", "qv_loopback.monitor"};
  return changes;
}

// The literal text pins the format. A round trip alone would still pass if Format and Parse
// changed together, and records already on disk would become unreadable.
TEST(DesktopChangeFileTest, EveryChangeIsALineAsWrittenByHand) {
  EXPECT_EQ(DesktopChangeFile::Format(Everything()),
            std::string(kHeader) +
                "display DUMMY0 user 72 1920 1080 60000 set 74 1280 720 59940\n"
                "output user_output qv_loopback\n"
                "input user_input qv_loopback.monitor\n");
  DesktopChanges read;
  std::string reason;
  ASSERT_TRUE(DesktopChangeFile::Parse(DesktopChangeFile::Format(Everything()), &read, &reason)) << reason;
  EXPECT_EQ(read, Everything());
}

TEST(DesktopChangeFileTest, NamesWithBlanksAndOtherBytesReadBack) {
  DesktopChanges changes;
  changes.output = DesktopChanges::DeviceChange{"Büro Lautsprecher 100%", "qv_loopback"};
  const std::string text = DesktopChangeFile::Format(changes);
  // A blank separates fields, so one inside a name becomes %20, and the escape sign itself %25.
  // The ü is two bytes in UTF-8, C3 and BC, each escaped on its own.
  EXPECT_EQ(text, std::string(kHeader) + "output B%C3%BCro%20Lautsprecher%20100%25 qv_loopback\n");
  DesktopChanges read;
  ASSERT_TRUE(DesktopChangeFile::Parse(text, &read, nullptr));
  EXPECT_EQ(read, changes);
}

TEST(DesktopChangeFileTest, OnlyTheHeaderIsNoChangeAtAll) {
  // Starts full, so the case passes only if Parse clears what the caller had. An empty start would
  // prove nothing.
  DesktopChanges read = Everything();
  ASSERT_TRUE(DesktopChangeFile::Parse(kHeader, &read, nullptr));
  EXPECT_TRUE(read.Empty());
}

struct RefusedCase {
  const char* name;
  std::string text;
};

// gtest finds this by argument type and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class DesktopChangeFileRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DesktopChangeFileRefusalTest, IsRefusedWholeAndChangesNothing) {
  // Starts full, so a Parse that stored even one good line before meeting the bad one would be
  // caught.
  DesktopChanges read = Everything();
  std::string reason;
  EXPECT_FALSE(DesktopChangeFile::Parse(GetParam().text, &read, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(read, Everything());
}

const std::string kDisplayLine = "display DUMMY0 user 72 1920 1080 60000 set 74 1280 720 60000\n";

// Several cases sit just past a limit: 4294967296 is 2^32, one more than 32 bits hold, and 1000001
// is a thousandth of a hertz over 1000 Hz. The NUL case gives its length, 13, because a plain
// literal would end at the NUL. The names become test names, so they must be unique and hold no
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Texts, DesktopChangeFileRefusalTest,
    ::testing::Values(
        RefusedCase{"Empty", ""},
        RefusedCase{"AnotherFormat", "qvsender desktop changes 2\n"},
        RefusedCase{"AnotherProgramsFile", "[General]\nAutoSave=true\n"},
        RefusedCase{"NoLineEnd", std::string(kHeader) + "output a b"},
        RefusedCase{"UnknownKind", std::string(kHeader) + "volume a b\n"},
        RefusedCase{"TwiceTheSameKind", std::string(kHeader) + "output a b\noutput c d\n"},
        RefusedCase{"AFieldTooFew", std::string(kHeader) + "output a\n"},
        RefusedCase{"AFieldTooMany", std::string(kHeader) + "input a b c\n"},
        RefusedCase{"TwoBlanks", std::string(kHeader) + "output a  b\n"},
        RefusedCase{"AnEmptyLine", std::string(kHeader) + "\n"},
        RefusedCase{"ZeroWidth", std::string(kHeader) + "display D user 1 0 1080 60000 set 2 1280 720 60000\n"},
        RefusedCase{"WiderThanAnyMode",
                    std::string(kHeader) + "display D user 1 70000 1080 60000 set 2 1280 720 60000\n"},
        RefusedCase{"ASignedNumber", std::string(kHeader) + "display D user 1 -1920 1080 60000 set 2 1280 720 60000\n"},
        RefusedCase{"AnIdBeyond32Bits",
                    std::string(kHeader) + "display D user 4294967296 1920 1080 60000 set 2 1280 720 60000\n"},
        RefusedCase{"ARefreshBeyond1000Hz",
                    std::string(kHeader) + "display D user 1 1920 1080 1000001 set 2 1280 720 60000\n"},
        RefusedCase{"WordsOutOfPlace", std::string(kHeader) + "display D set 1 1920 1080 60000 user 2 1280 720 60000\n"},
        RefusedCase{"ABadEscape", std::string(kHeader) + "output a%G1 b\n"},
        RefusedCase{"AnEscapeCutShort", std::string(kHeader) + "output a%4\n"},
        RefusedCase{"AnEscapedLineEnd", std::string(kHeader) + "output a%0Ab b\n"},
        RefusedCase{"ARawByteOutsideTheSet", std::string(kHeader) + "output a\tb c\n"},
        RefusedCase{"ANulByte", std::string(kHeader) + std::string("output a\0b c\n", 13)},
        RefusedCase{"ANameTooLong", std::string(kHeader) + "output " + std::string(256, 'a') + " b\n"},
        RefusedCase{"MoreLinesThanKinds", std::string(kHeader) + kDisplayLine + "output a b\ninput c d\ninput e f\n"},
        RefusedCase{"LargerThanTheBound",
                    std::string(kHeader) + "output a b\n" + std::string(DesktopChangeFile::kMaxSize, '\n')}),
    [](const auto& info) { return std::string(info.param.name); });

class DesktopChangeFileOnDiskTest : public ::testing::Test {
 protected:
  // A caller that does not care for the reason may leave it out; Read still gets a string to write
  // to.
  Reading ReadBack(DesktopChanges* changes, std::string* reason = nullptr) {
    std::string ignored;
    return DesktopChangeFile::Read(path_, changes, reason ? reason : &ignored);
  }

  // Must stay above path_: members are initialised in the order they are declared, and path_ is
  // computed from the folder.
  qvdesktoptest::ChangeRecordFolder folder_;
  const std::string path_ = folder_.RecordPath();
};

TEST_F(DesktopChangeFileOnDiskTest, WrittenIntoAFolderMadeForItReadBackAndRemovedWhenEmpty) {
  DesktopChanges read;
  // Not even the parent folders exist yet. That reads as no record, not as a refusal, and the
  // Write below has to create them.
  EXPECT_EQ(ReadBack(&read), Reading::kNone);
  std::string reason;
  ASSERT_TRUE(DesktopChangeFile::Write(path_, Everything(), &reason)) << reason;
  ASSERT_EQ(ReadBack(&read), Reading::kRead);
  EXPECT_EQ(read, Everything());
  EXPECT_FALSE(std::filesystem::exists(path_ + ".partial"));
  // Exactly 0600: only the owner may read or write the record.
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Writing an empty set of changes takes the file away instead of leaving a lone header.
  ASSERT_TRUE(DesktopChangeFile::Write(path_, DesktopChanges{}, &reason)) << reason;
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_TRUE(DesktopChangeFile::Remove(path_, &reason)) << "nothing to remove is no failure";
}

// A rewrite goes through a new file renamed over the old one: a reader that
// opened the old one goes on reading the old record whole.
TEST_F(DesktopChangeFileOnDiskTest, ARewriteNeverShowsAHalfRecord) {
  std::string reason;
  ASSERT_TRUE(DesktopChangeFile::Write(path_, Everything(), &reason)) << reason;
  // The descriptor stays with the file it opened, even after another is renamed over the path. Had
  // Write truncated in place, the read below would find the new, shorter text.
  const int before = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(before, 0);
  DesktopChanges soundOnly = Everything();
  soundOnly.display.reset();
  ASSERT_TRUE(DesktopChangeFile::Write(path_, soundOnly, &reason)) << reason;
  char text[DesktopChangeFile::kMaxSize];
  // This is the POSIX read. The local variable of the same name must stay below this line, or it
  // would hide the function.
  const ssize_t got = read(before, text, sizeof text);
  close(before);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(text, size_t(got)), DesktopChangeFile::Format(Everything()));
  DesktopChanges read;
  ASSERT_EQ(ReadBack(&read), Reading::kRead);
  EXPECT_EQ(read, soundOnly);
}

TEST_F(DesktopChangeFileOnDiskTest, WhatIsNoRegularFileOfTheBoundIsRefused) {
  // No Write runs in this case, so the folders are made by hand.
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  const std::string elsewhere = folder_.Folder() + "/elsewhere";
  // The temporary stream closes at the end of the statement, so the text is on disk. It is a valid
  // record: the link to it can only be refused for being a link.
  std::ofstream(elsewhere) << DesktopChangeFile::Format(Everything());
  struct Setup {
    const char* name;
    std::function<void()> make;
  };
  // Opening a pipe for reading normally waits for a writer, so Read must find out what the path is
  // without blocking, or this case would hang.
  const Setup setups[] = {
      {"a link to a record", [&] { std::filesystem::create_symlink(elsewhere, path_); }},
      {"a folder", [&] { std::filesystem::create_directory(path_); }},
      {"a pipe nobody writes", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); }},
      {"a file past the bound",
       [&] { std::ofstream(path_) << kHeader << std::string(DesktopChangeFile::kMaxSize, '#'); }},
  };
  for (const Setup& setup : setups) {
    // Clears the previous setup whatever its kind. For the link it removes only the link, not the
    // record it points to.
    std::filesystem::remove_all(path_);
    setup.make();
    DesktopChanges read;
    std::string reason;
    EXPECT_EQ(ReadBack(&read, &reason), Reading::kRefused) << setup.name;
    EXPECT_FALSE(reason.empty()) << setup.name;
    EXPECT_TRUE(read.Empty()) << setup.name;
  }
}

}  // namespace
