// The main window against the receiver emulator on loopback: the commands
// reach it on the authorised road, its replies mark the menus, and a wrong
// login code or a receiver that is not there ends in "Login Error"; a play
// through the real player translator that the receiver turns down ends in
// a "Play Error" that names the cause.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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

constexpr char kLoginCode[] = "4711";

// The emulator with a login code, at VGA 1024x768.
class Emulator : public qvtest::LoopbackEmulator {
 public:
  Emulator()
      : qvtest::LoopbackEmulator(
            std::string(QV_SOURCE_DIR) + "/tools/receiver-emulator/receiver_emulator.py",
            {"--login-code", kLoginCode, "--output-type", "2", "--resolution", "12"}) {}
};

// A play always goes to the reception port, so a receiver for plays takes
// that port on a loopback address of this process's own.
std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.66." + std::to_string((pid >> 8) % 254 + 1) + "." + std::to_string(pid % 254 + 1);
}

class MainWindowAgainstEmulator : public ::testing::Test {
 protected:
  MainWindowAgainstEmulator() {
    player_.issue_for_real = true;
    MainWindowController::Services services;
    services.main_window = &main_window_;
    services.peer_list = &peer_list_;
    services.display_modes = &modes_;
    services.interface_thread = &interface_;
    services.notifications = &translator_;
    services.player = [this]() -> PlayerFace* {
      if (translator_player_) return translator_player_.get();
      return &player_;
    };
    services.check_auto_save = [this] { journal_.push_back("app: check auto save"); };
    MainWindowController::State state;
    state.flags = &flags_;
    state.auto_ratio = &auto_ratio_;
    state.current_ratio = &current_ratio_;
    state.lan_domain_handle = &lan_domain_handle_;
    controller_ = std::make_unique<MainWindowController>(services, state);
  }

  void SetUp() override { ASSERT_NE(0, emulator_.port()) << "the receiver emulator did not start"; }

  PeerRecordRef Receiver(int port, const std::string& login_code,
                         const std::string& address = "127.0.0.1") {
    auto record = std::make_shared<BelongingsRecordApple>();
    BelongingsRecord& peer = record->GetBelongingsRecord();
    peer.m_Name = "Emulator";
    peer.m_Address = address;
    peer.m_Port = port;
    peer.m_Password = login_code;
    peer.DomainHandle = &domain_;
    return record;
  }
  bool Journaled(const std::string& line) const {
    return std::find(journal_.begin(), journal_.end(), line) != journal_.end();
  }
  bool RunUntilJournaled(const std::string& line) {
    return interface_.RunUntil([&] { return Journaled(line); });
  }
  bool RunUntilMarked(MenuItem item) {
    return interface_.RunUntil([&] {
      auto found = main_window_.marked.find(item);
      return found != main_window_.marked.end() && found->second;
    });
  }

  Emulator emulator_;
  TestFeatureFactory desktop_{"QVTest_MainWindowDesktop", FacilityType_DesktopFeature};
  Journal journal_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  RecordingMainWindow main_window_{&journal_};
  FakePeerListControl peer_list_{&journal_};
  FakeDisplayModes modes_{&journal_};
  LockedInterfaceThread interface_;
  QVLanDomain domain_;
  // The real player for plays, which the test makes; it reports to the
  // interface thread and plays through the domain above.
  std::unique_ptr<TranslatorPlayerFace> translator_player_;
  AppDelegate::Flags flags_;
  bool auto_ratio_ = true;
  int current_ratio_ = 0;
  void* lan_domain_handle_ = nullptr;
  std::unique_ptr<MainWindowController> controller_;
  // Goes first: its command manager joins the executors, whose replies post
  // to the interface thread above.
  RecordingPlayer player_{&journal_, &center_};
};

const char kLoginError[] = "main: alert Login Error / Please check login code again!!!";

TEST_F(MainWindowAgainstEmulator, TheLoginCodeOpensTheWindowAndTheRepliesMarkTheMenus) {
  PeerRecordRef receiver = Receiver(emulator_.port(), kLoginCode);
  controller_->CurrentRecord(receiver);
  controller_->CheckLoginCode(receiver);
  ASSERT_TRUE(RunUntilJournaled("app: check auto save"));
  EXPECT_TRUE(Journaled("peers: hide list"));
  EXPECT_TRUE(Journaled("main: show"));
  EXPECT_FALSE(Journaled(kLoginError));

  // The emulator is at VGA 1024x768, which suits letter-box.
  controller_->SetupMenu();
  ASSERT_TRUE(RunUntilMarked(MenuItem::k1024X768));
  EXPECT_FALSE(main_window_.hidden[MenuItem::kVGA]);
  EXPECT_TRUE(main_window_.hidden[MenuItem::kHDMI]);
  EXPECT_EQ(2, current_ratio_);
  EXPECT_TRUE(main_window_.marked[MenuItem::kLetterBox]);

  controller_->SelectResolution(MenuItem::k1280X800);
  EXPECT_TRUE(emulator_.WaitForEvent("command_received", "\"name\": \"SetResolution\"", 1,
                                     "\"Index\": {\"type\": \"OT_S32\", \"value\": 13}"));
  flags_.isPlayed = true;  // the ratio goes out while playing only
  controller_->Set16_9();
  EXPECT_TRUE(emulator_.WaitForEvent("command_received", "\"name\": \"SetAspectRatio\"", 1,
                                     "\"Index\": {\"type\": \"OT_S32\", \"value\": 4}"));
  flags_.isPlayed = false;

  // The receiver now reports the new resolution, and the marks move.
  controller_->GetResolution(receiver);
  ASSERT_TRUE(RunUntilMarked(MenuItem::k1280X800));
  EXPECT_FALSE(main_window_.marked[MenuItem::k1024X768]);
  EXPECT_TRUE(main_window_.marked[MenuItem::k16_9]);
}

TEST_F(MainWindowAgainstEmulator, AWrongLoginCodeOrNoReceiverGivesLoginError) {
  controller_->CheckLoginCode(Receiver(emulator_.port(), "1234"));
  EXPECT_TRUE(RunUntilJournaled(kLoginError));
  EXPECT_TRUE(emulator_.WaitForEvent("command_answered", "\"ErrorCode\""));

  // A port nobody listens on: the issue fails, or its reply says so; no
  // code was checked, so no wrong code is told.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_TRUE(qvtest::BindLoopback(fd, 0));
  const int closed_port = qvtest::BoundPort(fd);
  ::close(fd);
  journal_.clear();
  controller_->CheckLoginCode(Receiver(closed_port, kLoginCode));
  EXPECT_TRUE(RunUntilJournaled(std::string("main: alert Login Error / ") +
                                MainWindowController::kReceiverNotReachedText));
  EXPECT_FALSE(Journaled(kLoginError));

  // Neither opened the main window.
  EXPECT_FALSE(Journaled("main: show"));
  EXPECT_FALSE(Journaled("peers: hide list"));
}

TEST_F(MainWindowAgainstEmulator, EveryRefusedPlayNamesItsCause) {
  translator_player_ = std::make_unique<TranslatorPlayerFace>(&center_, &interface_);
  const std::string address = OwnLoopbackAddress();
  struct Case {
    const char* name;
    std::vector<std::string> receiver;  // empty: nobody listens
    std::string login_code;
    std::string alert;
  };
  const Case cases[] = {
      {"a wrong login code", {"--login-code", kLoginCode}, "1234",
       "main: alert Play Error / Error: AuthenticationFailed"},
      {"a busy receiver", {"--login-code", kLoginCode, "--auth-mode", "refuse", "--refuse-code", "3"},
       kLoginCode, "main: alert Play Error / Connection already occupied"},
      {"nobody at the address", {}, kLoginCode,
       std::string("main: alert Play Error / ") + MainWindowController::kPlayUnreachableText},
  };
  auto alerts = [this] {
    std::vector<std::string> found;
    for (const std::string& line : journal_) {
      if (line.rfind("main: alert ", 0) == 0) found.push_back(line);
    }
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.clear();
    std::unique_ptr<qvtest::LoopbackEmulator> receiver;
    if (!c.receiver.empty()) {
      receiver = std::make_unique<qvtest::LoopbackEmulator>(
          std::string(QV_SOURCE_DIR) + "/tools/receiver-emulator/receiver_emulator.py", c.receiver, "",
          qvtest::EmulatorPlace{address, MainWindowController::kPlayPort});
      ASSERT_NE(0, receiver->port()) << "the receiver emulator did not start on " << address;
    }
    PeerRecordRef record = Receiver(MainWindowController::kPlayPort, c.login_code, address);
    record->GetBelongingsRecord().m_WantedFeature = 1;
    controller_->PlayPeerMedia(record);
    ASSERT_TRUE(interface_.RunUntil([&] { return !alerts().empty(); })) << "the play never ended";
    EXPECT_EQ(std::vector<std::string>{c.alert}, alerts());
    EXPECT_FALSE(flags_.isPlayed);
    if (receiver) {
      EXPECT_TRUE(receiver->WaitForEvent("auth_answer"));
    }
  }
  EXPECT_EQ(desktop_.log().created.load(), desktop_.log().destroyed.load());
}

}  // namespace
