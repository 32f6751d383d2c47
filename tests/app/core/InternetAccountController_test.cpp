#include "app/core/InternetAccountController.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/FileStream.h"
#include "app/core/GmailSetting.h"
#include "app/core/KeyedArchive.h"
#include "base/LogMessage.h"
#include "common/NotificationManager.h"
#include "tests/QVPlayer/FakeLiveDomain.h"
#include "tests/app/core/RecordingViews.h"

namespace {

const char kId[] = "alice@qv.test";
const char kPassword[] = "alice-secret-7";
const std::string kLogin = std::string("player: login LiveDomain_Jingle ") + kId + " " + kPassword +
                           " QV_Notification_JingleDomain_Status_Changed";
const char kLogout[] = "player: logout LiveDomain_Jingle";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the belongings manager passes on what a domain's tracer reports,
// that is, whether that domain is being scanned.
class ScanProbe : public sigslot::has_slots<> {
 public:
  explicit ScanProbe(BelongingsManager* manager) { manager->SignalPeer.connect(this, &ScanProbe::OnPeer); }
  bool Scanned(FakeLiveDomain& domain) {
    reported_ = nullptr;
    BelongingsRecord peer;
    domain.tracer().Report(peer);
    return reported_ == &domain;
  }

 private:
  void OnPeer(QVLiveDomain* domain, int, BelongingsRecord&) { reported_ = domain; }
  QVLiveDomain* reported_ = nullptr;
};

class InternetAccountControllerTest : public ::testing::Test {
 protected:
  InternetAccountControllerTest() {
    char pattern[] = "/tmp/qv-account-XXXXXX";
    folder_ = mkdtemp(pattern) ? pattern : "/tmp";
    view_.account_id = kId;
    view_.password = kPassword;
    // LAN discovery runs, and the internet domain is among the scanned
    // domains as the player keeps it once logged in.
    player_.belongings_.AddDomain(&lan_);
    player_.belongings_.AddDomain(&jingle_);
    player_.belongings_.StartScan();
    MakeController(folder_);
  }
  ~InternetAccountControllerTest() override {
    controller_.reset();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  void MakeController(const std::string& documents) {
    InternetAccountController::Services services;
    services.view = &view_;
    services.interface_thread = &interface_;
    services.player = [this] { return &player_; };
    services.documents_folder = documents;
    controller_ = std::make_unique<InternetAccountController>(services);
  }

  // A status as the player delivers it, on its execution thread: nothing
  // reaches the view before the interface thread runs.
  void Status(int state, bool run_interface = true) {
    controller_->OnJingleDomainStatusChanged(
        {{"STATE", UiValue::Int32(state)}, {"DOMAINHANDLE", UiValue::Info(static_cast<QVLiveDomain*>(&jingle_))}});
    if (run_interface) interface_.RunAll();
  }

  std::vector<std::string> PlayerCalls() const {
    std::vector<std::string> calls;
    std::copy_if(journal_.begin(), journal_.end(), std::back_inserter(calls),
                 [](const std::string& line) { return line.rfind("player: log", 0) == 0; });
    return calls;
  }

  std::string folder_;
  Journal journal_;
  NotificationManager center_;
  RecordingAccountView view_{&journal_};
  QueuedInterfaceThread interface_;
  FakeLiveDomain lan_{"LiveDomain_Lan"};
  FakeLiveDomain jingle_{"LiveDomain_Jingle"};
  RecordingPlayer player_{&journal_, &center_};
  ScanProbe probe_{&player_.belongings_};
  std::unique_ptr<InternetAccountController> controller_;
};

// Every press rewrites the account file with the typed id, never with the
// password; whatever is logged holds no password either.
TEST_F(InternetAccountControllerTest, APressRewritesTheAccountFileWithTheIdAlone) {
  const std::string log_path = folder_ + "/log.txt";
  auto* log = new talk_base::FileStream;
  ASSERT_TRUE(log->Open(log_path, "wb"));
  log->DisableBuffering();
  talk_base::LogMessage::LogToStream(log, talk_base::LS_SENSITIVE);
  controller_->LoginGmailButton();
  view_.account_id = "bob@qv.test";
  view_.password = "bobs-secret-3";
  controller_->LoginGmailButton();
  talk_base::LogMessage::LogToStream(nullptr, talk_base::NO_LOGGING);

  const std::string path = folder_ + "/GmailSetting.PAT";
  ArchivedValue root;
  std::string error;
  ASSERT_TRUE(KeyedArchive::ReadFile(path, &root, &error)) << error;
  ASSERT_EQ(ArchivedValue::Kind::kArray, root.kind());
  EXPECT_EQ("NSMutableArray", root.class_name());
  ASSERT_EQ(1u, root.items().size());
  EXPECT_EQ("GmailSetting", root.items()[0].class_name());
  EXPECT_EQ("bob@qv.test", GmailSetting::Decode(root.items()[0]).ID());
  EXPECT_EQ(nullptr, root.items()[0].Find("MY_PASSWORD"));
  const std::string file = ReadFile(path);
  const std::string logged = ReadFile(log_path);
  for (const char* password : {kPassword, "bobs-secret-3"}) {
    EXPECT_EQ(std::string::npos, file.find(password));
    EXPECT_EQ(std::string::npos, logged.find(password)) << logged;
  }
  EXPECT_NE(std::string::npos, logged.find("path " + path)) << logged;
  EXPECT_NE(std::string::npos, logged.find("Save file")) << logged;
}

// A folder that cannot be written is logged, the login does not start, and
// the panel says why nothing happens.
TEST_F(InternetAccountControllerTest, AFileThatCannotBeWrittenStopsTheLogin) {
  const std::string log_path = folder_ + "/log.txt";
  auto* log = new talk_base::FileStream;
  ASSERT_TRUE(log->Open(log_path, "wb"));
  log->DisableBuffering();
  talk_base::LogMessage::LogToStream(log, talk_base::LS_INFO);
  MakeController(folder_ + "/missing/folder");
  controller_->LoginGmailButton();
  talk_base::LogMessage::LogToStream(nullptr, talk_base::NO_LOGGING);

  EXPECT_TRUE(PlayerCalls().empty());
  EXPECT_NE(std::string::npos, ReadFile(log_path).find("Create file fail"));
  EXPECT_EQ(std::string::npos, ReadFile(log_path).find("Save file"));
  EXPECT_EQ(InternetAccountController::kFileFailedText, view_.status_text);
  EXPECT_EQ(InternetAccountView::StatusColour::kRed, view_.status_colour);
}

TEST_F(InternetAccountControllerTest, FilePathAppendsTheNameToTheFolder) {
  EXPECT_EQ("/home/u/Documents/GmailSetting.PAT",
            InternetAccountController::FilePath("/home/u/Documents", "GmailSetting.PAT"));
  EXPECT_EQ("/home/u/Documents/GmailSetting.PAT",
            InternetAccountController::FilePath("/home/u/Documents/", "GmailSetting.PAT"));
}

// Whether a press logs out first follows the statuses seen before it: only
// a login the domain reported (1) and has not ended (0, 4) is logged out.
TEST_F(InternetAccountControllerTest, APressLogsOutFirstOnlyWhileLoggedIn) {
  struct Case {
    std::vector<int> statuses;
    bool logs_out;
  };
  const Case cases[] = {
      {{}, false},        {{2}, false},          {{2, 1}, true},    {{2, 1, 3}, true},
      {{2, 1, 3, 0}, false}, {{2, 4}, false},    {{2, 1, 5}, true}, {{2, 4, 3, 0}, false},
  };
  for (const Case& c : cases) {
    std::string seen;
    for (int status : c.statuses) seen += std::to_string(status) + " ";
    SCOPED_TRACE("statuses " + seen);
    MakeController(folder_);
    for (int status : c.statuses) Status(status);
    journal_.clear();
    controller_->LoginGmailButton();
    std::vector<std::string> expected;
    if (c.logs_out) expected.push_back(kLogout);
    expected.push_back(kLogin);
    EXPECT_EQ(expected, PlayerCalls());
  }
}

TEST_F(InternetAccountControllerTest, TwoPressesWhileLoggedInLogOutOnceBeforeEachLogin) {
  Status(2);
  Status(1);
  controller_->LoginGmailButton();
  // The replaced login ends and the new one comes up.
  for (int status : {3, 0, 2, 1}) Status(status);
  controller_->LoginGmailButton();
  EXPECT_EQ((std::vector<std::string>{kLogout, kLogin, kLogout, kLogin}), PlayerCalls());

  // Pressed again before any status came: the domain still counts as
  // logged in, so this press too replaces the login.
  journal_.clear();
  controller_->LoginGmailButton();
  controller_->LoginGmailButton();
  EXPECT_EQ((std::vector<std::string>{kLogout, kLogin, kLogout, kLogin}), PlayerCalls());
}

// From "Connected": what each status does to the text and to the scan of
// the internet domain, while LAN discovery always goes on.
TEST_F(InternetAccountControllerTest, EachStatusActsOnTheTextAndTheInternetScanOnly) {
  using Colour = InternetAccountView::StatusColour;
  struct Case {
    int status;
    std::string text;
    Colour colour;
    bool internet_scanned;
  };
  const Case cases[] = {
      {0, "Connected", Colour::kBlue, true},  // the player itself stops the scan at 3
      {1, "Connected", Colour::kBlue, true},
      {2, "Connected", Colour::kBlue, true},
      {3, "Connected", Colour::kBlue, false},
      {4, "ID or Password Error", Colour::kRed, false},
      {5, "Connected", Colour::kBlue, true},
      {9, "Connected", Colour::kBlue, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("status " + std::to_string(c.status));
    player_.belongings_.AddDomain(&jingle_);
    MakeController(folder_);
    Status(1);
    ASSERT_EQ("Connected", view_.status_text);
    ASSERT_TRUE(probe_.Scanned(jingle_));

    Status(c.status, false);
    EXPECT_EQ("Connected", view_.status_text) << "changed on the execution thread";
    interface_.RunAll();
    EXPECT_EQ(c.text, view_.status_text);
    EXPECT_EQ(c.colour, view_.status_colour);
    EXPECT_EQ(c.internet_scanned, probe_.Scanned(jingle_));
    EXPECT_TRUE(probe_.Scanned(lan_));
    EXPECT_TRUE(player_.belongings_.IsScanning());
    EXPECT_EQ(0, lan_.tracer().stops.load());
  }
}

// Every login that fails ends with one red line saying so: the Part's text
// for a wrong account, and a line of its own where the statuses carry no
// text (a server that cannot be reached: 2, 3, 0; one that does not answer:
// 5). An end after a login succeeded is a lost connection, not a failure.
TEST_F(InternetAccountControllerTest, AFailedLoginAlwaysLeavesALineSayingSo) {
  using C = InternetAccountController;
  struct Case {
    std::vector<int> statuses;
    std::string text;
  };
  const Case cases[] = {
      {{2}, ""},
      {{2, 3, 0}, C::kUnreachableText},
      {{2, 0}, C::kUnreachableText},
      {{2, 5, 3, 0}, C::kTimeoutText},
      {{2, 4, 3, 0}, C::kAccountErrorText},
      {{2, 1, 3, 0}, C::kConnectedText},
      {{2, 1, 3, 0, 2, 3, 0}, C::kUnreachableText},
      {{2, 1, 3, 0, 2, 1}, C::kConnectedText},
  };
  for (const Case& c : cases) {
    std::string seen;
    for (int status : c.statuses) seen += std::to_string(status) + " ";
    SCOPED_TRACE("statuses " + seen);
    view_.status_text.clear();
    MakeController(folder_);
    for (int status : c.statuses) Status(status);
    EXPECT_EQ(c.text, view_.status_text);
    if (c.text != C::kConnectedText && !c.text.empty()) {
      EXPECT_EQ(InternetAccountView::StatusColour::kRed, view_.status_colour);
    }
  }
}

TEST_F(InternetAccountControllerTest, AWrongPasswordAtFirstLoginStopsNothingElse) {
  // The domain never logged in, so the player never added it.
  player_.belongings_.RemoveDomain(&jingle_);
  for (int status : {2, 4, 3, 0}) Status(status);
  EXPECT_EQ("ID or Password Error", view_.status_text);
  EXPECT_EQ(InternetAccountView::StatusColour::kRed, view_.status_colour);
  EXPECT_FALSE(controller_->IsLogined());
  EXPECT_TRUE(probe_.Scanned(lan_));
  EXPECT_TRUE(player_.belongings_.IsScanning());
}

// A stop of an earlier status that reaches the interface thread only after
// the player added the domain for a new login does not end the new login's
// scan.
TEST_F(InternetAccountControllerTest, ALateStopDoesNotEndTheNextLoginsScan) {
  player_.belongings_.RemoveDomain(&jingle_);
  Status(4, false);
  player_.belongings_.AddDomain(&jingle_);  // the player, at the new login's 1
  Status(1, false);
  interface_.RunAll();
  EXPECT_TRUE(probe_.Scanned(jingle_));
  EXPECT_EQ("Connected", view_.status_text);
}

TEST_F(InternetAccountControllerTest, StatusesWithoutAStateOrAfterTheControllerWentDoNothing) {
  controller_->OnJingleDomainStatusChanged({{"DOMAINHANDLE", UiValue::Info(static_cast<QVLiveDomain*>(&jingle_))}});
  interface_.RunAll();
  EXPECT_FALSE(controller_->IsLogined());
  EXPECT_EQ("", view_.status_text);

  Status(4, false);
  controller_.reset();
  interface_.RunAll();
  EXPECT_EQ("", view_.status_text);
  EXPECT_TRUE(probe_.Scanned(jingle_));
}

TEST_F(InternetAccountControllerTest, WithoutAPlayerNothingIsLoggedIn) {
  InternetAccountController::Services services;
  services.view = &view_;
  services.interface_thread = &interface_;
  services.player = [] { return static_cast<PlayerFace*>(nullptr); };
  services.documents_folder = folder_;
  InternetAccountController controller(services);
  controller.LoginGmailButton();
  EXPECT_TRUE(PlayerCalls().empty());
}

}  // namespace
