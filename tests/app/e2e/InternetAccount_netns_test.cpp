// The internet account panel against a private XMPP server, with the real
// application controller and player: the LAN domain logs in with the
// installation's account and finds the receiver emulator on the second
// host, and the account panel logs into the internet domain. A wrong
// password shows the error and leaves LAN discovery going; the right one
// connects; a press while connected logs out before it logs in again. The
// account file holds the id and never a password.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "app/core/AppDelegate.h"
#include "app/core/InternetAccountController.h"
#include "app/core/TranslatorPlayerFace.h"
#include "common/NotificationManager.h"
#include "platform/camera/FakeCameraSystem.h"
#include "platform/vdd/SimulatedVirtualDisplayDriver.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/app/core/FakeScreenList.h"
#include "tests/app/core/MainWindowFakes.h"
#include "tests/app/core/RecordingViews.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/ProsodyFixture.h"

namespace {

const char kReceiverName[] = "Besprechungsraum";
const char kLanAccount[] = "lan-account";
const char kLanPassword[] = "lan-secret";
const char kXmppUser[] = "alice";
const char kXmppPassword[] = "alice-right-5";
const char kWrongPassword[] = "alice-wrong-9";
constexpr int kWaitMs = 90000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Described(const std::vector<int>& statuses) {
  std::string text = "statuses:";
  for (int status : statuses) text += " " + std::to_string(status);
  return text;
}

void PostOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

// The internet domain's statuses as the player posts them, from its
// execution thread.
class StatusListener : public QVNotification {
 public:
  StatusListener() { NotificationManager::Instance()->AddNotification(InternetAccountController::kStatusNotification, this); }
  ~StatusListener() override {
    NotificationManager::Instance()->RemoveNotification(InternetAccountController::kStatusNotification, this);
  }
  void OnNotification(const std::string&, QVObjMap& data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(data["STATE"].GetInt());
  }
  std::vector<int> Statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> statuses_;
};

class InternetAccountNetnsTest : public qvtest::ProsodyFixture {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    qvtest::ProsodyFixture::SetUp();
    ASSERT_TRUE(server().Register(kXmppUser, kXmppPassword));
    PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj("127.0.0.1"));
    PostOption(QVJingleDomainConfiguration::kServerPortKey, QVObj(int32_t{server().Port()}));
    PostOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(server().CaPath()));
    dir_ = landisc::MakeTempDir();
    events_ = dir_ + "/events.jsonl";
    emulator_ = std::make_unique<qvtest::PeerProcess>(
        2, landisc::EmulatorCommand(kLanAccount, kLanPassword, events_, {"--host-name", kReceiverName}),
        dir_ + "/emulator.out");
    ASSERT_TRUE(Events().WaitFor("started", [](const std::vector<std::string>& l) { return !l.empty(); }))
        << ReadFile(dir_ + "/emulator.out");
  }

  void TearDown() override {
    if (app_) app_->ExitApp();
    app_.reset();
    emulator_.reset();
    PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj(""));
    PostOption(QVJingleDomainConfiguration::kServerPortKey,
               QVObj(int32_t{QVJingleDomainConfiguration::kDefaultServerPort}));
    PostOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(""));
    std::system(("rm -rf '" + dir_ + "'").c_str());
    qvtest::ProsodyFixture::TearDown();
  }

  void Launch() {
    settings_.values["LanAccountName"] = kLanAccount;
    credentials_.secrets["LanAccountPassword"] = kLanPassword;
    AppDelegate::Services s;
    s.main_window = &main_window_;
    s.peer_list = &peer_list_;
    s.peer_edit_sheet = &peer_sheet_;
    s.interface_timer = &timer_;
    s.settings = &settings_;
    s.credentials = &credentials_;
    s.interface_thread = &interface_;
    s.notifications = &translator_;
    s.cameras = &cameras_;
    s.display_driver = &driver_;
    s.screens = &screens_;
    s.make_player = [this] {
      return std::make_unique<TranslatorPlayerFace>(NotificationManager::Instance(), &interface_);
    };
    s.internet_account_view = &account_view_;
    s.documents_folder = dir_;
    app_ = std::make_unique<AppDelegate>(s);
    app_->Launch();
  }

  void PressLogin(const std::string& password) {
    account_view_.account_id = Account();
    account_view_.password = password;
    app_->internet_account()->LoginGmailButton();
  }

  // Runs the interface thread's work until `done` holds (bounded).
  bool RunUntil(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      interface_.RunUntil(done, 200);
    }
    return true;
  }

  // The statuses from `from` on end with `tail`.
  bool StatusesEndWith(size_t from, const std::vector<int>& tail) {
    const std::vector<int> all = statuses_.Statuses();
    if (all.size() < from + tail.size()) return false;
    return std::vector<int>(all.end() - tail.size(), all.end()) == tail;
  }

  std::string Account() { return std::string(kXmppUser) + "@" + server().Domain(); }
  landisc::EmulatorEvents Events() const { return landisc::EmulatorEvents(events_); }
  size_t AnsweredScans() const {
    size_t answered = 0;
    for (const std::string& line : Events().Lines("scan_received")) {
      if (landisc::Field(line, "answered") == "true") ++answered;
    }
    return answered;
  }

  // The account file as Python's plistlib reads it: the id under "MY_ID"
  // of the root array's one object, and whether any of the passwords
  // appears in the file's bytes.
  std::string CheckAccountFileWithPlistlib() {
    const std::string path = dir_ + "/GmailSetting.PAT";
    const std::string script =
        "import plistlib, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "for secret in sys.argv[2:]:\n"
        "    assert secret.encode() not in data, 'a password is in the file'\n"
        "top = plistlib.loads(data)\n"
        "objects = top['$objects']\n"
        "root = objects[top['$top']['root'].data]\n"
        "setting = objects[root['NS.objects'][0].data]\n"
        "assert 'MY_PASSWORD' not in setting, 'the password key is in the file'\n"
        "print(objects[setting['MY_ID'].data] if isinstance(setting['MY_ID'], plistlib.UID) "
        "else setting['MY_ID'])\n";
    std::ofstream(dir_ + "/check.py") << script;
    int status = -1;
    const std::string out = qvtest::CommandOutput(
        "python3 '" + dir_ + "/check.py' '" + path + "' " + kXmppPassword + " " + kWrongPassword + " 2>&1",
        &status);
    return status == 0 ? out : "failed: " + out;
  }

  std::string dir_;
  std::string events_;
  std::unique_ptr<qvtest::PeerProcess> emulator_;
  StatusListener statuses_;
  Journal journal_;
  NotificationTranslatorApple translator_{NotificationManager::Instance()};
  RecordingMainWindow main_window_{&journal_};
  RecordingPeerList peer_list_{&journal_};
  RecordingPeerEditSheet peer_sheet_;
  ManualInterfaceTimer timer_;
  MemorySettings settings_;
  MemoryCredentials credentials_;
  LockedInterfaceThread interface_;
  qvplatform::FakeCameraSystem cameras_;
  qvplatform::SimulatedVirtualDisplayDriver driver_;
  FakeScreenList screens_;
  RecordingAccountView account_view_{&journal_};
  std::unique_ptr<AppDelegate> app_;
};

TEST_F(InternetAccountNetnsTest, AWrongPasswordLeavesLanDiscoveryGoingAndTheRightOneConnects) {
  Launch();
  ASSERT_TRUE(RunUntil([&] { return peer_list_.rows.size() == 1; }))
      << "the receiver was not found:\n" << ReadFile(dir_ + "/emulator.out");

  PressLogin(kWrongPassword);
  ASSERT_TRUE(RunUntil([&] { return account_view_.status_text == "ID or Password Error"; }))
      << "status text: " << account_view_.status_text;
  EXPECT_EQ(InternetAccountView::StatusColour::kRed, account_view_.status_colour);
  // The refused login ends with the domain's logout (the player passes on
  // no 3 of a domain that never logged in).
  ASSERT_TRUE(RunUntil([&] { return StatusesEndWith(0, {4, 0}); })) << Described(statuses_.Statuses());
  EXPECT_FALSE(app_->internet_account()->IsLogined());

  // LAN discovery goes on: the receiver keeps answering new scans, and
  // stays listed.
  const size_t answered = AnsweredScans();
  EXPECT_TRUE(RunUntil([&] { return AnsweredScans() >= answered + 2; }))
      << "no scans after the failed login: " << AnsweredScans() << " answered";
  EXPECT_EQ(1u, peer_list_.rows.size());

  PressLogin(kXmppPassword);
  ASSERT_TRUE(RunUntil([&] { return account_view_.status_text == "Connected"; }))
      << "status text: " << account_view_.status_text << "\n" << server().Log();
  EXPECT_EQ(InternetAccountView::StatusColour::kBlue, account_view_.status_colour);
  ASSERT_TRUE(RunUntil([&] { return app_->internet_account()->IsLogined(); }));
  EXPECT_EQ(Account() + "\n", CheckAccountFileWithPlistlib());

  // A press while connected replaces the login: out first, then in again.
  const size_t before = statuses_.Statuses().size();
  PressLogin(kXmppPassword);
  EXPECT_TRUE(RunUntil([&] { return StatusesEndWith(before, {3, 0, 2, 1}); }))
      << Described(statuses_.Statuses());
  EXPECT_TRUE(RunUntil([&] { return app_->internet_account()->IsLogined(); }));
  EXPECT_EQ("Connected", account_view_.status_text);
  EXPECT_GE(AnsweredScans(), answered + 2);
}

}  // namespace
