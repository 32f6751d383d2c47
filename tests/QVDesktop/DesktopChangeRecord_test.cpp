// What the desktop source and the system sound reader note in the record of
// the desktop's changes, on the display model and the fake device set: each
// change is on disk before it is made, says what the user had and what was
// set, and goes once it is undone.
#include "QVDesktop/DesktopChangeRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVDesktop/DefaultSoundDeviceRestorer.h"
#include "QVDesktop/DesktopChangeFile.h"
#include "QVDesktop/DesktopMac.h"
#include "QVDesktop/SFAudioReader.h"
#include "platform/audio/FakeAudioDeviceSet.h"
#include "tests/QVDesktop/ChangeRecordFolder.h"
#include "tests/QVDesktop/DesktopModelFixture.h"
#include "tests/QVDesktop/SoundReaderRecorder.h"

namespace qvdesktoptest {
namespace {

using Config = MacDesktopConfiguration;
using qvplatform::AudioDirection;
using Mode = DesktopChanges::Mode;

constexpr char kLoopbackName[] = "Soundflower (2ch)";
// The fake device set's ids, as PulseAudio names the loopback device's sides.
constexpr char kLoopbackOut[] = "qv_loopback";
constexpr char kLoopbackIn[] = "qv_loopback.monitor";
constexpr char kUserOut[] = "user_output";
constexpr char kUserIn[] = "user_input";

// What the record file holds now; nullopt when there is none.
std::optional<DesktopChanges> OnDisk(const std::string& path) {
  DesktopChanges changes;
  std::string reason;
  const DesktopChangeFile::Reading reading = DesktopChangeFile::Read(path, &changes, &reason);
  EXPECT_NE(reading, DesktopChangeFile::Reading::kRefused) << reason;
  if (reading != DesktopChangeFile::Reading::kRead) return std::nullopt;
  return changes;
}

// The display model, which reads the record at every mode switch it is
// asked for: what was on disk before the switch was made.
class RecordReadingModel : public qvplatform::DisplayModel {
 public:
  explicit RecordReadingModel(std::string path) : path_(std::move(path)) {}
  bool SetMode(qvplatform::DisplayId display, const DisplayMode& mode) override {
    onDiskAtSwitch.push_back(OnDisk(path_));
    return DisplayModel::SetMode(display, mode);
  }
  std::vector<std::optional<DesktopChanges>> onDiskAtSwitch;

 private:
  const std::string path_;
};

// The fake device set, which reads the record at every change of a default.
class RecordReadingDevices : public qvplatform::FakeAudioDeviceSet {
 public:
  explicit RecordReadingDevices(std::string path) : path_(std::move(path)) {}
  bool SetDefaultDevice(AudioDirection direction, const std::string& deviceId) override {
    onDiskAtChange.push_back(OnDisk(path_));
    return FakeAudioDeviceSet::SetDefaultDevice(direction, deviceId);
  }
  std::vector<std::optional<DesktopChanges>> onDiskAtChange;

 private:
  const std::string path_;
};

class DesktopChangeRecordTest : public DesktopModelTest {
 protected:
  void SetUp() override {
    DesktopModelTest::SetUp();
    auto model = std::make_shared<RecordReadingModel>(path_);
    model_ = model;
    recording_model_ = model.get();
    DesktopDisplayServices::Install(model_);
    DesktopChangeRecord::Install(std::make_shared<DesktopChangeRecord>(path_));
    SetSystemSoundOutput("");
  }
  void TearDown() override {
    DesktopModelTest::TearDown();
    DesktopChangeRecord::Uninstall();
    SetSystemSoundOutput("");
  }

  // Auto Adjust towards the receiver's 720p (index 5) from the user's 1920 x 1080.
  void AdjustTo720p(DesktopMac& desktop) {
    PostOption(Config::kAutoAdjust, QVObj(true));
    PostOption(Config::kReceiverResolution, QVObj(int32_t(5)));
    desktop.GetResolution("Resolution", nullptr, /*adjust=*/true);
  }

  void AddSoundDevices(RecordReadingDevices& devices, const std::string& input, const std::string& output) {
    devices.AddDevice({kLoopbackOut, kLoopbackName, AudioDirection::Output, 2, 48000});
    devices.AddDevice({kLoopbackIn, kLoopbackName, AudioDirection::Input, 2, 48000});
    devices.AddDevice({kUserOut, "User Output", AudioDirection::Output, 2, 48000});
    devices.AddDevice({kUserIn, "User Microphone", AudioDirection::Input, 1, 44100});
    devices.SetInitialDefault(AudioDirection::Input, input);
    devices.SetInitialDefault(AudioDirection::Output, output);
  }

  static DesktopChanges::DisplayChange MainSwitchedTo720p() {
    return {"Display " + std::to_string(kMain), Mode{1, 1920, 1080, 60000}, Mode{2, 1280, 720, 60000}};
  }
  static DesktopChanges SoundOnTheLoopback() {
    DesktopChanges changes;
    changes.output = DesktopChanges::DeviceChange{kUserOut, kLoopbackOut};
    changes.input = DesktopChanges::DeviceChange{kUserIn, kLoopbackIn};
    return changes;
  }

  // The loopback device's sides as the defaults, switched by a reader.
  std::unique_ptr<SFAudioReader> ReaderOnTheLoopback(RecordReadingDevices& devices) {
    SetSystemSoundOutput(kLoopbackName);
    auto reader = std::make_unique<SFAudioReader>(devices);
    EXPECT_TRUE(reader->Init());
    return reader;
  }

  ChangeRecordFolder folder_;
  const std::string path_ = folder_.RecordPath();
  RecordReadingModel* recording_model_ = nullptr;
};

TEST_F(DesktopChangeRecordTest, TheReceiversModeIsOnDiskBeforeTheSwitchAndUntilItIsUndone) {
  AddMainDisplay(1);
  DesktopMac desktop(model_);
  ASSERT_TRUE(desktop.Init());
  AdjustTo720p(desktop);
  ASSERT_EQ(MainMode()->id, 2u);
  DesktopChanges expected;
  expected.display = MainSwitchedTo720p();
  ASSERT_EQ(recording_model_->onDiskAtSwitch.size(), 1u);
  EXPECT_EQ(recording_model_->onDiskAtSwitch[0], expected) << "not on disk before the switch";
  EXPECT_EQ(OnDisk(path_), expected);

  ASSERT_TRUE(desktop.Stop());
  ASSERT_EQ(recording_model_->onDiskAtSwitch.size(), 2u);
  EXPECT_EQ(recording_model_->onDiskAtSwitch[1], expected) << "forgotten before the user's mode was back";
  EXPECT_EQ(MainMode()->id, 1u);
  EXPECT_EQ(OnDisk(path_), std::nullopt);
}

// A switch the display refuses leaves nothing of ours on it, and nothing
// noted.
TEST_F(DesktopChangeRecordTest, ARefusedSwitchLeavesNoNote) {
  AddMainDisplay(1);
  model_->FailNextSetMode();
  DesktopMac desktop(model_);
  AdjustTo720p(desktop);
  EXPECT_EQ(MainMode()->id, 1u);
  ASSERT_EQ(recording_model_->onDiskAtSwitch.size(), 1u);
  EXPECT_TRUE(recording_model_->onDiskAtSwitch[0].has_value()) << "noted before the switch was asked for";
  EXPECT_EQ(OnDisk(path_), std::nullopt);
}

TEST_F(DesktopChangeRecordTest, TheLoopbackDefaultsAreOnDiskBeforeTheSwitchAndUntilTheyAreUndone) {
  RecordReadingDevices devices(path_);
  AddSoundDevices(devices, kUserIn, kUserOut);
  const std::unique_ptr<SFAudioReader> reader = ReaderOnTheLoopback(devices);
  reader->Start();
  ASSERT_EQ(devices.DefaultDeviceId(AudioDirection::Output), kLoopbackOut);
  ASSERT_EQ(devices.onDiskAtChange.size(), 2u);
  for (const auto& onDisk : devices.onDiskAtChange) EXPECT_EQ(onDisk, SoundOnTheLoopback());
  EXPECT_EQ(OnDisk(path_), SoundOnTheLoopback());

  reader->Stop();
  ASSERT_EQ(devices.onDiskAtChange.size(), 4u);
  EXPECT_EQ(devices.onDiskAtChange[3], SoundOnTheLoopback()) << "forgotten before the defaults were back";
  EXPECT_EQ(devices.DefaultDeviceId(AudioDirection::Output), kUserOut);
  EXPECT_EQ(OnDisk(path_), std::nullopt);
}

// Defaults left on the loopback device (by a run that noted nothing): the
// reader switches nothing, and the note says what its Stop puts back.
TEST_F(DesktopChangeRecordTest, DefaultsAlreadyOnTheLoopbackAreNotedWithWhatAStopPutsBack) {
  RecordReadingDevices devices(path_);
  AddSoundDevices(devices, kLoopbackIn, kLoopbackOut);
  const std::unique_ptr<SFAudioReader> reader = ReaderOnTheLoopback(devices);
  EXPECT_TRUE(devices.onDiskAtChange.empty());
  EXPECT_EQ(OnDisk(path_), SoundOnTheLoopback());
  reader->Stop();
  EXPECT_EQ(devices.DefaultDeviceId(AudioDirection::Input), kUserIn);
  EXPECT_EQ(OnDisk(path_), std::nullopt);
}

// The mode and the defaults share the one file; each goes with its own
// restore, and the exit path's restore of the sound forgets it too.
TEST_F(DesktopChangeRecordTest, TheModeAndTheSoundShareTheFileAndEachGoesWithItsOwnRestore) {
  AddMainDisplay(1);
  DesktopMac desktop(model_);
  ASSERT_TRUE(desktop.Init());
  AdjustTo720p(desktop);
  RecordReadingDevices devices(path_);
  AddSoundDevices(devices, kUserIn, kUserOut);
  const std::unique_ptr<SFAudioReader> reader = ReaderOnTheLoopback(devices);
  DesktopChanges both = SoundOnTheLoopback();
  both.display = MainSwitchedTo720p();
  EXPECT_EQ(OnDisk(path_), both);

  DefaultSoundDeviceRestorer::Instance().RestoreAll();
  DesktopChanges modeOnly;
  modeOnly.display = MainSwitchedTo720p();
  EXPECT_EQ(OnDisk(path_), modeOnly);
  EXPECT_EQ(devices.DefaultDeviceId(AudioDirection::Output), kUserOut);
  ASSERT_TRUE(desktop.Stop());
  EXPECT_EQ(OnDisk(path_), std::nullopt);
}

}  // namespace
}  // namespace qvdesktoptest
