// A play from the main window against the receiver emulator, through the
// real player translator: each way the receiver turns the play down ends
// in a "Play Error" alert that names that cause.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/NotificationTranslatorApple.h"
#include "app/core/MainWindowController.h"
#include "app/core/TranslatorPlayerFace.h"
#include "common/FacilityType.h"
#include "common/NotificationManager.h"
#include "tests/QVPlayer/TestFeature.h"
#include "tests/app/core/MainWindowFakes.h"
#include "tests/app/core/RecordingViews.h"
#include "tests/support/LoopbackEmulator.h"

namespace {

// The code the emulator is started with. The busy case plays with it too, so that its refusal
// cannot be put down to a wrong code, while the first case sends 1234 instead.
constexpr char kReceiverLoginCode[] = "4711";

// A play always goes to the reception port, so the emulator takes that
// port on a loopback address of this process's own.
std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  // Both parts stay within 1 to 254. Pid 1000 gives 1000 >> 8 = 3, plus 1 is 4, and 1000 % 254 =
  // 238, plus 1 is 239: the address is 127.66.4.239.
  return "127.66." + std::to_string((pid >> 8) % 254 + 1) + "." + std::to_string(pid % 254 + 1);
}

class PlayAgainstEmulator : public ::testing::Test {
 protected:
  PlayAgainstEmulator() {
    MainWindowController::Services services;
    services.main_window = &main_window_;
    services.peer_list = &peer_list_;
    services.display_modes = &modes_;
    services.interface_thread = &interface_;
    services.notifications = &translator_;
    services.player = [this] { return &player_; };
    MainWindowController::State state;
    state.flags = &flags_;
    state.auto_ratio = &auto_ratio_;
    state.current_ratio = &current_ratio_;
    state.lan_domain_handle = &lan_domain_handle_;
    controller_ = std::make_unique<MainWindowController>(services, state);
  }

  // Each play gets a new record, so a login code from one case cannot carry over into the next.
  PeerRecordRef Receiver(const std::string& login_code) {
    auto record = std::make_shared<BelongingsRecordApple>();
    BelongingsRecord& peer = record->GetBelongingsRecord();
    peer.m_Name = "Emulator";
    peer.m_Address = address_;
    peer.m_Password = login_code;
    peer.m_WantedFeature = 1;
    return record;
  }
  // The journal is shared with the peer list and display mode fakes, so the alert lines have to be
  // picked out of it.
  std::vector<std::string> Alerts() const {
    std::vector<std::string> alerts;
    for (const std::string& line : journal_) {
      // A backward search from position 0 can match only at the start, which makes this a prefix
      // test.
      if (line.rfind("main: alert ", 0) == 0) alerts.push_back(line);
    }
    return alerts;
  }

  const std::string address_ = OwnLoopbackAddress();
  TestFeatureFactory desktop_{"QVTest_PlayErrorsDesktop", FacilityType_DesktopFeature};
  Journal journal_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  RecordingMainWindow main_window_{&journal_};
  FakePeerListControl peer_list_{&journal_};
  FakeDisplayModes modes_{&journal_};
  LockedInterfaceThread interface_;
  QVLanDomain domain_;
  // A void* converts back correctly only to the pointer type it came from, so the handle is made
  // from the QVLiveDomain base, whose address may differ from the whole object's.
  void* lan_domain_handle_ = static_cast<QVLiveDomain*>(&domain_);
  AppDelegate::Flags flags_;
  bool auto_ratio_ = false;
  int current_ratio_ = 0;
  // Goes before the interface thread it reports to.
  TranslatorPlayerFace player_{&center_, &interface_};
  // Declared last and so destroyed first, while the fakes, flags and player it was given still
  // exist.
  std::unique_ptr<MainWindowController> controller_;
};

TEST_F(PlayAgainstEmulator, EveryRefusalNamesItsCause) {
  struct Case {
    const char* name;
    std::vector<std::string> emulator;  // empty: nobody listens
    std::string login_code;
    std::string alert;
  };
  const Case cases[] = {
      {"a wrong login code", {"--login-code", kReceiverLoginCode}, "1234",
       "Play Error / Error: AuthenticationFailed"},
      {"a busy receiver", {"--login-code", kReceiverLoginCode, "--auth-mode", "refuse", "--refuse-code", "3"},
       kReceiverLoginCode, "Play Error / Connection already occupied"},
      {"nobody at the address", {}, kReceiverLoginCode,
       std::string("Play Error / ") + MainWindowController::kPlayUnreachableText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An alert left from the previous case would fulfil the RunUntil condition before this play
    // has ended.
    journal_.clear();
    // Lives for one pass, so it is destroyed before the next case builds one on the same address
    // and port. It stays null when nobody is to answer.
    std::unique_ptr<qvtest::LoopbackEmulator> emulator;
    if (!c.emulator.empty()) {
      emulator = std::make_unique<qvtest::LoopbackEmulator>(
          std::string(QV_SOURCE_DIR) + "/tools/receiver-emulator/receiver_emulator.py", c.emulator, "",
          qvtest::EmulatorPlace{address_, MainWindowController::kPlayPort});
      ASSERT_NE(0, emulator->port()) << "the receiver emulator did not start on " << address_;
    }
    controller_->PlayPeerMedia(Receiver(c.login_code));
    ASSERT_TRUE(interface_.RunUntil([&] { return !Alerts().empty(); })) << "the play never ended";
    // Comparing the whole list also catches a second alert for the same play.
    EXPECT_EQ(std::vector<std::string>{"main: alert " + c.alert}, Alerts());
    EXPECT_FALSE(flags_.isPlayed);
    // The event ties the alert to an authentication answer from the emulator, not to a connection
    // that failed before it.
    if (emulator) {
      EXPECT_TRUE(emulator->WaitForEvent("auth_answer"));
    }
  }
  // The counts are equal only if each feature created during the refused plays was destroyed
  // again, so a leak on a failure path shows here.
  EXPECT_EQ(desktop_.log().created.load(), desktop_.log().destroyed.load());
}

}  // namespace
