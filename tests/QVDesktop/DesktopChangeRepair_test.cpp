// The launch's repair of what an earlier run left changed, on the display
// model and the fake device set: what still holds as that run set it is put
// back, what the user changed since stays, and a record that is no record
// changes nothing.
#include "QVDesktop/DesktopChangeRepair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "QVDesktop/DesktopChangeFile.h"
#include "platform/audio/FakeAudioDeviceSet.h"
#include "platform/display/DisplayModel.h"
#include "tests/QVDesktop/ChangeRecordFolder.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

using qvplatform::AudioDirection;
using qvplatform::DisplayModel;
using Mode = DesktopChanges::Mode;

constexpr qvplatform::DisplayId kMain = 0x48;
constexpr qvplatform::DisplayId kSecond = 0x49;
constexpr char kLoopbackOut[] = "qv_loopback";
constexpr char kLoopbackIn[] = "qv_loopback.monitor";
constexpr char kUserOut[] = "user_output";
constexpr char kUserIn[] = "user_input";
constexpr char kHeadphones[] = "headphones";

class DesktopChangeRepairTest : public ::testing::Test {
 protected:
  // The main display "DUMMY0" showing `mode` (an id of its modes), and the
  // user's second display right of it.
  void AddDisplays(uint32_t mode) {
    qvplatform::ModelDisplay main;
    main.id = kMain;
    main.name = "DUMMY0";
    main.modes = {DisplayModel::Mode(1, 1920, 1080), DisplayModel::Mode(2, 1280, 720),
                  DisplayModel::Mode(6, 1024, 768)};
    while (main.modes[main.currentMode].id != mode) ++main.currentMode;
    displays_.AddDisplay(main);
    qvplatform::ModelDisplay second;
    second.id = kSecond;
    second.name = "DUMMY1";
    second.x = main.modes[main.currentMode].width;
    second.modes = {DisplayModel::Mode(20, 1280, 720)};
    displays_.AddDisplay(second);
  }
  // The loopback device, the user's own devices and headphones, with the
  // defaults on `input` and `output`.
  void AddDevices(const std::string& input, const std::string& output) {
    sound_.AddDevice({kLoopbackOut, "Soundflower (2ch)", AudioDirection::Output, 2, 48000});
    sound_.AddDevice({kLoopbackIn, "Soundflower (2ch)", AudioDirection::Input, 2, 48000});
    sound_.AddDevice({kUserOut, "User Output", AudioDirection::Output, 2, 48000});
    sound_.AddDevice({kUserIn, "User Microphone", AudioDirection::Input, 1, 44100});
    sound_.AddDevice({kHeadphones, "Headphones", AudioDirection::Output, 2, 48000});
    sound_.SetInitialDefault(AudioDirection::Input, input);
    sound_.SetInitialDefault(AudioDirection::Output, output);
  }

  // What the killed run of an auto-adjusted play leaves: the receiver's
  // 720p and the loopback device as both defaults.
  static DesktopChanges LeftByAPlay() {
    DesktopChanges changes;
    changes.display = DesktopChanges::DisplayChange{"DUMMY0", Mode{1, 1920, 1080, 60000}, Mode{2, 1280, 720, 60000}};
    changes.output = DesktopChanges::DeviceChange{kUserOut, kLoopbackOut};
    changes.input = DesktopChanges::DeviceChange{kUserIn, kLoopbackIn};
    return changes;
  }
  void WriteRecord(const DesktopChanges& changes) {
    std::string reason;
    ASSERT_TRUE(DesktopChangeFile::Write(path_, changes, &reason)) << reason;
  }

  uint32_t MainMode() { return displays_.CurrentMode(kMain)->id; }
  std::string Default(AudioDirection direction) { return sound_.DefaultDeviceId(direction); }

  qvdesktoptest::ChangeRecordFolder folder_;
  const std::string path_ = folder_.RecordPath();
  DisplayModel displays_;
  qvplatform::FakeAudioDeviceSet sound_;
};

TEST_F(DesktopChangeRepairTest, WhatStillHoldsAsTheRunSetItIsPutBackAndTheRecordGoes) {
  AddDisplays(2);
  AddDevices(kLoopbackIn, kLoopbackOut);
  WriteRecord(LeftByAPlay());
  LogCapture log;
  DesktopChangeRepair(&displays_, &sound_).Run(path_);
  EXPECT_EQ(MainMode(), 1u);
  EXPECT_EQ(displays_.Bounds(kSecond).x, 1920) << "the second display is beside the main one again";
  EXPECT_EQ(Default(AudioDirection::Output), kUserOut);
  EXPECT_EQ(Default(AudioDirection::Input), kUserIn);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_TRUE(log.Contains("put back the display mode 1920 x 1080 of DUMMY0, left at 1280 x 720")) << log.Text();
  EXPECT_TRUE(log.Contains("put back the default sound output user_output, left on qv_loopback")) << log.Text();
  EXPECT_TRUE(log.Contains("put back the default sound input user_input, left on qv_loopback.monitor"));
}

TEST_F(DesktopChangeRepairTest, WhatTheUserChangedSinceStays) {
  AddDisplays(6);
  AddDevices(kUserIn, kHeadphones);
  WriteRecord(LeftByAPlay());
  LogCapture log;
  DesktopChangeRepair(&displays_, &sound_).Run(path_);
  EXPECT_EQ(MainMode(), 6u);
  EXPECT_EQ(displays_.SetModeRequests(), 0);
  EXPECT_EQ(Default(AudioDirection::Output), kHeadphones);
  EXPECT_EQ(sound_.DefaultChanges(AudioDirection::Output) + sound_.DefaultChanges(AudioDirection::Input), 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_TRUE(log.Contains("DUMMY0 shows 1024 x 768, not the 1280 x 720 an earlier run set; the user's choice stays"))
      << log.Text();
  EXPECT_TRUE(log.Contains("the default sound output is headphones, not the qv_loopback an earlier run set"));
}

// The record names what is no longer there: a display that is off, a mode
// the display lacks, devices that were unplugged. That part changes nothing.
struct GoneCase {
  const char* name;
  void (*edit)(DesktopChanges&);
  uint32_t mainMode;
  const char* defaultOutput;
};

void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }

class DesktopChangeRepairGoneTest : public DesktopChangeRepairTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(DesktopChangeRepairGoneTest, WhatIsGoneIsLeftAlone) {
  const GoneCase& c = GetParam();
  AddDisplays(2);
  AddDevices(kLoopbackIn, kLoopbackOut);
  DesktopChanges changes = LeftByAPlay();
  c.edit(changes);
  WriteRecord(changes);
  DesktopChangeRepair(&displays_, &sound_).Run(path_);
  EXPECT_EQ(MainMode(), c.mainMode);
  EXPECT_EQ(Default(AudioDirection::Output), c.defaultOutput);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopChangeRepairGoneTest,
    ::testing::Values(
        GoneCase{"TheDisplayIsOff", [](DesktopChanges& c) { c.display->display = "HDMI-9"; }, 2u, kUserOut},
        GoneCase{"TheUsersModeIsGone", [](DesktopChanges& c) { c.display->user = Mode{9, 2560, 1600, 60000}; }, 2u,
                 kUserOut},
        GoneCase{"TheUsersDevicesAreGone", [](DesktopChanges& c) { c.output->user = c.input->user = "usb_headset"; },
                 1u, kLoopbackOut}),
    [](const auto& info) { return std::string(info.param.name); });

// A corrupt or foreign file at the record's place says nothing to act on:
// the desktop stays as it is, and the file goes, logged, so that it is not
// refused again at every launch.
TEST_F(DesktopChangeRepairTest, ARecordThatIsNoRecordChangesNothing) {
  const std::string corrupt[] = {
      std::string("qvsender desktop changes 1\n") +
          "display DUMMY0 user 1 1920 1080 60000 set 2 1280 720 60000\noutput user_output qv_loop",
      "qvsender desktop changes 7\noutput user_output qv_loopback\n",
      std::string(8192, 'x'),
  };
  AddDisplays(2);
  AddDevices(kLoopbackIn, kLoopbackOut);
  for (const std::string& text : corrupt) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary) << text;
    LogCapture log;
    DesktopChangeRepair(&displays_, &sound_).Run(path_);
    EXPECT_TRUE(log.Contains("is no record of the desktop's changes and is ignored")) << log.Text();
    EXPECT_FALSE(std::filesystem::exists(path_));
  }
  EXPECT_EQ(MainMode(), 2u);
  EXPECT_EQ(displays_.SetModeRequests(), 0);
  EXPECT_EQ(Default(AudioDirection::Output), kLoopbackOut);
}

TEST_F(DesktopChangeRepairTest, WithoutServersThatKindOfChangeStays) {
  AddDisplays(2);
  AddDevices(kLoopbackIn, kLoopbackOut);
  WriteRecord(LeftByAPlay());
  DesktopChangeRepair(nullptr, &sound_).Run(path_);
  EXPECT_EQ(MainMode(), 2u);
  EXPECT_EQ(Default(AudioDirection::Output), kUserOut);
  WriteRecord(LeftByAPlay());
  sound_.SetInitialDefault(AudioDirection::Output, kLoopbackOut);
  DesktopChangeRepair(&displays_, nullptr).Run(path_);
  EXPECT_EQ(MainMode(), 1u);
  EXPECT_EQ(Default(AudioDirection::Output), kLoopbackOut);
}

TEST_F(DesktopChangeRepairTest, NoRecordNoChange) {
  AddDisplays(2);
  AddDevices(kLoopbackIn, kLoopbackOut);
  DesktopChangeRepair(&displays_, &sound_).Run(path_);
  EXPECT_EQ(displays_.SetModeRequests(), 0);
  EXPECT_EQ(sound_.DefaultChanges(AudioDirection::Output), 0);
}

}  // namespace
