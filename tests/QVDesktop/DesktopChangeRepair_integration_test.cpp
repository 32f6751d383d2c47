// A process that switched the main display to a receiver's mode beside the
// user's second monitor and the default devices to the loopback device is
// killed with SIGKILL on Xorg (dummy driver) and a private PulseAudio: the
// next launch's repair puts the mode, the layout and the defaults back,
// checked with xrandr and pactl.
#include "QVDesktop/DesktopChangeRepair.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "QVDesktop/DesktopChangeRecord.h"
#include "QVDesktop/DesktopDisplayServices.h"
#include "QVDesktop/DesktopMac.h"
#include "QVDesktop/MacDesktopConfiguration.h"
#include "QVDesktop/SFAudioReader.h"
#include "common/NotificationManager.h"
#include "platform/audio/PulseAudioDeviceSet.h"
#include "platform/display/X11DisplayServices.h"
#include "tests/QVDesktop/ChangeRecordFolder.h"
#include "tests/platform/display/XrandrReport.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/XServerFixture.h"

namespace {

void PostOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

class DesktopChangeRepairXorgTest : public qvtest::PulseAudioFixture {
 protected:
  void SetUp() override {
    PulseAudioFixture::SetUp();
    server_ = qvtest::XServer::StartXorgDummy();
    ASSERT_TRUE(server_->EnableOutput("DUMMY1", "1280x720"));
  }
  void TearDown() override {
    server_.reset();
    PulseAudioFixture::TearDown();
  }

  std::tuple<int, int, int, int> Place(const char* output) const {
    const qvplatform::XrandrOutput o = qvplatform::QueryXrandrOutput(*server_, output);
    return {o.x, o.y, o.width, o.height};
  }

  // In a child of its own: an auto-adjusted play's changes, made as the
  // application makes them with the record installed; then it waits to be
  // killed. Writes one byte to `ready` once everything is switched.
  [[noreturn]] void SwitchAndWait(int ready) {
    DesktopDisplayServices::Install(qvplatform::X11DisplayServices::Open(server_->Display()));
    DesktopChangeRecord::Install(std::make_shared<DesktopChangeRecord>(path_));
    PostOption(MacDesktopConfiguration::kAutoAdjust, QVObj(true));
    PostOption(MacDesktopConfiguration::kReceiverResolution, QVObj(int32_t(5)));
    PostOption("QV_VSP_System_Sound_Output", QVObj(std::string("Soundflower (2ch)")));
    // Never stopped: the process is killed with everything switched.
    auto* desktop = new DesktopMac(DesktopDisplayServices::Get());
    desktop->GetResolution("Resolution", nullptr, /*adjust=*/true);
    qvplatform::PulseAudioDeviceSet::Options sound;
    sound.serverAddress = server().Address();
    auto* reader = new SFAudioReader(sound);
    if (!reader->Init()) _exit(3);
    reader->Start();
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(2);
    for (;;) pause();
  }

  qvdesktoptest::ChangeRecordFolder folder_;
  const std::string path_ = folder_.RecordPath();
  std::unique_ptr<qvtest::XServer> server_;
};

TEST_F(DesktopChangeRepairXorgTest, WhatAKilledRunLeftIsPutBackAtTheNextLaunch) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) SwitchAndWait(ready[1]);
  // The child's end is the only writer left: a child that fails ends the read.
  close(ready[1]);
  char byte = 0;
  const bool switched = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(switched) << "the child did not switch; status " << status;
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Nothing of the killed process put anything back.
  ASSERT_EQ(Place("DUMMY0"), std::make_tuple(0, 0, 1280, 720));
  ASSERT_EQ(Place("DUMMY1"), std::make_tuple(1280, 0, 1280, 720));
  ASSERT_EQ(PactlInfo("Default Sink"), qvtest::kLoopbackSink);
  ASSERT_EQ(PactlInfo("Default Source"), qvtest::kLoopbackMonitor);

  std::unique_ptr<qvplatform::X11DisplayServices> displays =
      qvplatform::X11DisplayServices::Open(server_->Display());
  ASSERT_NE(displays, nullptr);
  std::string error;
  qvplatform::PulseAudioDeviceSet::Options options;
  options.serverAddress = server().Address();
  std::unique_ptr<qvplatform::PulseAudioDeviceSet> sound = qvplatform::PulseAudioDeviceSet::Connect(options, &error);
  ASSERT_NE(sound, nullptr) << error;
  DesktopChangeRepair(displays.get(), sound.get()).Run(path_);

  EXPECT_EQ(Place("DUMMY0"), std::make_tuple(0, 0, 1920, 1080));
  EXPECT_EQ(Place("DUMMY1"), std::make_tuple(1920, 0, 1280, 720));
  EXPECT_EQ(qvplatform::QueryXrandrScreenSize(*server_), std::make_pair(3200, 1080));
  EXPECT_EQ(PactlInfo("Default Sink"), qvtest::kUserOutputSink);
  EXPECT_EQ(PactlInfo("Default Source"), qvtest::kUserInputSource);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
