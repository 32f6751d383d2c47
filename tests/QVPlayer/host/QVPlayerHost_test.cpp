/*
 * Drives the host side of QVPlayer inside one process: the credential check, the feature check,
 * the serving of a session and the commands a peer may send. The tests call the player's handlers
 * directly, from the test thread or from threads of their own, while feature factories, a domain
 * and stream hubs made for the test stand in for real capture and network. Serving goes on in the
 * execution thread, so a test drains that thread before it looks at the outcome. The options and
 * the facility registry are shared by the whole process, so each case has to leave the kinds it
 * used free again.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "QVPlayer/Broker_MSG_Auth.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/CommandMsgTranslator.h"
#include "QVPlayer/DataManager.h"
#include "QVPlayer/QVStreamType.h"
#include "QVPlayer/QVCommandHandler.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "base/LogMessage.h"
#include "base/MessageDigest.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/FacilityType.h"
#include "tests/QVPlayer/FakeDataStreamHub.h"
#include "tests/QVPlayer/FakeLiveDomain.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/SocketPairStream.h"
#include "tests/QVPlayer/TestFeature.h"

namespace {

using AuthRequest = Broker_MSG_Auth::PayloadType::AuthRequestType;
using AuthResponse = Broker_MSG_Auth::PayloadType::AuthResponseType;

constexpr const char* kUser = "host-user";
// The account option holds this plain text, while requests made by Request() carry its MD5 hex
// digest.
constexpr const char* kPassword = "host-secret";

// A domain whose host channels are the hubs the test gives it, in order,
// then `hub`, or none.
class HostDomain : public FakeLiveDomain {
 public:
  QVStreamHub* OpenHostChannels(unsigned, unsigned* opened) override {
    // The counter moves even when no hub is returned, so a test can tell "asked and got none" from
    // "never asked". With two entries in hubs, calls 0 and 1 get those and call 2 gets hub, which
    // is null unless the test set it.
    const int call = host_channels_asked++;
    if (opened) *opened = 0;
    return call < static_cast<int>(hubs.size()) ? hubs[call] : hub;
  }
  QVStreamHub* hub = nullptr;
  std::vector<QVStreamHub*> hubs;
  std::atomic<int> host_channels_asked{0};
};

// A hub with the session's command and data streams, each the near end of
// a socket pair whose far end stays open until the hub goes.
class ServiceStreamHub : public FakeDataStreamHub {
 public:
  ServiceStreamHub() {
    for (unsigned type : {QVStreamType_CommandReceive, QVStreamType_CommandSend, QVStreamType_DataReceive,
                          QVStreamType_DataSend}) {
      int fds[2] = {-1, -1};
      // A pair that could not be made is skipped whole: the hub then lacks that stream type and no
      // invalid descriptor reaches far_ends_.
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) continue;
      Put(type, new SocketPairStream(fds[0], nullptr));
      far_ends_.push_back(fds[1]);
    }
  }
  ~ServiceStreamHub() override {
    // Only the far ends are closed here; each near descriptor was handed to its SocketPairStream.
    for (int fd : far_ends_) close(fd);
  }
  // The peer hangs up: the session's blocked reads end, as they do when a
  // real peer leaves. (Closing the near end does not wake a poll.)
  void HangUp() {
    // shutdown leaves the descriptors open, so the destructor still closes each of them exactly
    // once.
    for (int fd : far_ends_) shutdown(fd, SHUT_RDWR);
  }

 private:
  std::vector<int> far_ends_;
};

class QVPlayerHostTest : public ::testing::Test {
 protected:
  QVPlayerHostTest()
      : desktop_("QVTest_HostDesktop", FacilityType_DesktopFeature),
        camera_("QVTest_HostCam", FacilityType_CameraFeature),
        push_desktop_("QV_Feature_PushDesktop", FacilityType_DesktopFeature),
        checkpoints_({QVPlayer::kCheckPointsNotification}) {
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    // Not fixed for the life of the player: the credentials test changes the account between
    // checks without a new Init.
    SetAccount(kUser, kPassword);
    execution_.Start();
    player_.Init(&execution_);
  }
  ~QVPlayerHostTest() override {
    // The thread stops before the options are put back and before the members go, so no message
    // runs against a half-dismantled fixture.
    execution_.Stop();
    SetAccount("", "");
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
  }

  // The two options are posted one after the other, so call this only while no credential check is
  // running.
  static void SetAccount(const std::string& user, const std::string& password) {
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(user));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(password));
  }

  // The codes used in these tests are 1 for desktop_, 2 for camera_ and 4 for push_desktop_. Codes
  // 1 and 4 lead to the same facility kind, so they compete for one place. All of 0xFFFF is asked
  // for, which leaves it to the check to cut the options down.
  static AuthRequest Request(uint32_t feature) {
    AuthRequest request;
    Broker_MSG_Auth::SetText(request.UserName, kUser);
    Broker_MSG_Auth::SetText(request.Password, talk_base::MessageDigest::Md5Hex(kPassword));
    request.RequestFeature = feature;
    request.Options = 0xFFFF;
    return request;
  }

  // Both checks and the serving, as the broker runs them; ok is the verdict.
  bool Serve(AuthRequest* request, AuthResponse* response) {
    bool ok = false;
    player_.OnCheckCredentials(request, &ok);
    // Each step runs only after the one before it agreed; a request refused here has not yet
    // created or registered a feature.
    if (!ok) return false;
    player_.OnPeerRequestCheck(request, response, &ok);
    if (!ok) return false;
    // The verdict waits for the feature's Init but not for its streams. A caller that gets true
    // must still Drain() before it looks at the hub, the state or the feature count.
    player_.OnPeerAuthRequest(&domain_, request, response, &ok);
    return ok;
  }

  // One pass covers what was queued before it. Work that those messages post in turn lands behind
  // the barrier, which is why tests that end a feature drain twice.
  bool Drain() { return barrier_.PassThrough(&execution_); }

  // The tests look for value 3: it is expected once when an accepted feature ends, also when its
  // streams never came, and not at all when Init failed.
  int CountCheckPoints(int32_t value) {
    int count = 0;
    for (QVObjMap& post : checkpoints_.PostsNamed(QVPlayer::kCheckPointsNotification)) {
      if (post["CHECKPOINT"].GetInt() == value) ++count;
    }
    return count;
  }

  TestFeatureFactory desktop_;
  TestFeatureFactory camera_;
  TestFeatureFactory push_desktop_;
  RecordingReceiver checkpoints_;
  // Outlives the player, whose end still closes the host sessions.
  FakeDataStreamHub hub_;
  ServiceStreamHub first_session_hub_;
  ServiceStreamHub second_session_hub_;
  HostDomain domain_;
  // Members are destroyed from the bottom up, so player_ goes before the thread, the domain and
  // the hubs it was given pointers to. Keep player_ below them.
  talk_base::Thread execution_;
  QVPlayer player_;
  PostBarrier barrier_;
};

TEST_F(QVPlayerHostTest, CredentialsPassOnlyForTheConfiguredAccount) {
  struct Case {
    const char* account_user;
    const char* account_password;
    std::string user;
    std::string password;
    bool passes;
  };
  // The password is accepted both as plain text and as its MD5 hex digest.
  const Case cases[] = {
      {kUser, kPassword, kUser, kPassword, true},
      {kUser, kPassword, kUser, talk_base::MessageDigest::Md5Hex(kPassword), true},
      {kUser, kPassword, kUser, "wrong", false},
      {kUser, kPassword, "someone-else", kPassword, false},
      {kUser, kPassword, "", "", false},
      // No account configured: nobody is served, not even with empty texts.
      {"", "", "", "", false},
      {"", "", "", talk_base::MessageDigest::Md5Hex(""), false},
      {kUser, "", kUser, "", false},
  };
  for (const Case& c : cases) {
    SetAccount(c.account_user, c.account_password);
    AuthRequest request;
    Broker_MSG_Auth::SetText(request.UserName, c.user);
    Broker_MSG_Auth::SetText(request.Password, c.password);
    // Starts as the opposite of the expected verdict, so a check that never writes its answer
    // fails in the passing and the refused rows alike.
    bool ok = !c.passes;
    player_.OnCheckCredentials(&request, &ok);
    EXPECT_EQ(c.passes, ok) << "user '" << c.user << "' password '" << c.password << "'";
  }
}

TEST_F(QVPlayerHostTest, AcceptedCheckRegistersTheFeatureAndFillsTheResponse) {
  AuthRequest request = Request(1);
  request.Default = 1;
  request.UsingServerVideoDim = 1;
  AuthResponse response;
  bool ok = false;
  // Only the check runs, without the serving step, so the feature it creates stays registered and
  // belongs to nobody who would end it.
  player_.OnPeerRequestCheck(&request, &response, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(0u, response.Accept);
  EXPECT_EQ(1u, response.Unnamed1);
  EXPECT_EQ(0u, response.Unnamed2);
  EXPECT_EQ(2u, response.Options);
  EXPECT_EQ(2u, request.Options);  // the defaults are what will be served
  // The width sits in the upper 16 bits and the height in the lower 16; 640 by 480 would read
  // 0x028001E0. The request named no size and asked for the host's own, so the feature's size is
  // expected.
  EXPECT_EQ((uint32_t(TestFeature::kWidth) << 16) | TestFeature::kHeight, response.VideoSize);
  // The registry hands back an untyped pointer to the QVPlayerFeature part of the object.
  // Converting to that base first matters, because its address may differ from that of the whole
  // TestFeature.
  EXPECT_EQ(static_cast<void*>(static_cast<QVPlayerFeature*>(desktop_.last())),
            FacilityRegistry::Instance()->GetObject(FacilityType_DesktopFeature));
  // Nobody serves it here: take it back as the broker's refusal path would.
  FacilityRegistry::Instance()->UnregisterObject(FacilityType_DesktopFeature, "QVTest_HostDesktop");
  // Deleted only after it left the registry, which would otherwise go on handing out a dangling
  // pointer.
  delete desktop_.last();
}

TEST_F(QVPlayerHostTest, OptionsAreCutToTheSupportedOnes) {
  AuthRequest request = Request(2);
  request.Options = 0xFFFFFFFF;
  AuthResponse response;
  bool ok = false;
  player_.OnPeerRequestCheck(&request, &response, &ok);
  ASSERT_TRUE(ok);
  // Every bit was asked for and six remain: 256 + 32 + 16 + 4 + 2 + 1 = 311. The request is
  // rewritten to the same value, so the peer is told exactly what will be served.
  EXPECT_EQ(311u, response.Options);
  EXPECT_EQ(311u, request.Options);
  FacilityRegistry::Instance()->UnregisterObject(FacilityType_CameraFeature, "QVTest_HostCam");
  delete camera_.last();
}

TEST_F(QVPlayerHostTest, RefusedChecksLeaveNothingRegistered) {
  struct Case {
    const char* what;
    uint32_t feature;
    int width;
    int height;
    unsigned peer_requirement;
  };
  // Each row is refused for its own reason. A picture size needs both sides, so 640 by 0 fails,
  // and the two size rows use the first value above the limit.
  const Case cases[] = {
      {"unknown feature code", 3, 0, 0, 0},
      {"image cast has no factory", 16, 0, 0, 0},
      {"height missing", 1, 640, 0, 0},
      {"picture too wide", 1, QVPlayer::kMaxPeerPictureSide + 1, 480, 0},
      {"picture too high", 2, 640, QVPlayer::kMaxPeerPictureSide + 1, 0},
      {"requirements disagree", 1, 0, 0, 0x10},
  };
  // Set against the 0x10 of the last row, the only one in which the peer states a requirement.
  desktop_.log().own_requirement = 0x20;
  for (const Case& c : cases) {
    // The logs count over the whole test, so each row is judged by the difference it makes.
    const int destroyed_before = desktop_.log().destroyed + camera_.log().destroyed;
    const int created_before = desktop_.log().created + camera_.log().created;
    AuthRequest request = Request(c.feature);
    // The field has 16 bits: a value of 65536 would wrap to 0 here, so the limit plus one must
    // stay below that for the size rows to test what they say.
    request.VideoWidth = static_cast<uint16_t>(c.width);
    request.VideoHeight = static_cast<uint16_t>(c.height);
    request.Requirements = c.peer_requirement;
    AuthResponse response;
    bool ok = true;
    player_.OnPeerRequestCheck(&request, &response, &ok);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(FacilityType_DesktopFeature)) << c.what;
    EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(FacilityType_CameraFeature)) << c.what;
    EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(FacilityType_ImageCastFeature)) << c.what;
    const int created = desktop_.log().created + camera_.log().created - created_before;
    const int destroyed = desktop_.log().destroyed + camera_.log().destroyed - destroyed_before;
    // Holds for both ways of refusing: 0 and 0 when no feature was made, 1 and 1 when one was made
    // and then dropped.
    EXPECT_EQ(created, destroyed) << c.what;
  }
}

TEST_F(QVPlayerHostTest, ServedFeatureRunsOnTheSessionHubUntilItEnds) {
  domain_.hub = &hub_;
  AuthRequest request = Request(1);
  request.VideoWidth = 800;
  request.VideoHeight = 600;
  AuthResponse response;
  ASSERT_TRUE(Serve(&request, &response));
  // Serve() returned once Init was done; the hub is attached and the feature counted only after
  // this pass.
  ASSERT_TRUE(Drain());
  TestFeature* feature = desktop_.last();
  ASSERT_NE(nullptr, feature);
  EXPECT_EQ(1u, player_.CountHostFeatures());
  EXPECT_EQ(QVPlayerFeature::kStateRunning, feature->state());
  EXPECT_EQ(static_cast<QVStreamHub*>(&hub_), feature->GetStreamHub());
  // The size the peer asked for, not the feature's own, must reach the board, and it must be there
  // before Init runs.
  EXPECT_EQ(800u, feature->board().m_Width);
  EXPECT_EQ(600u, feature->board().m_Height);
  EXPECT_TRUE(desktop_.log().board_seen_during_init);
  // The host side leaves the client session alone.
  EXPECT_FALSE(player_.IsPlaying());

  feature->EndPipeline();
  ASSERT_TRUE(Drain());
  ASSERT_TRUE(Drain());
  EXPECT_EQ(0u, player_.CountHostFeatures());
  EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(FacilityType_DesktopFeature));
  EXPECT_EQ(1, desktop_.log().destroyed.load());
  EXPECT_EQ(1, CountCheckPoints(3));
}

TEST_F(QVPlayerHostTest, SecondRequestForABusyKindIsRefused) {
  domain_.hub = &hub_;
  AuthRequest first = Request(1);
  AuthResponse first_response;
  ASSERT_TRUE(Serve(&first, &first_response));
  ASSERT_TRUE(Drain());

  // Code 4 names another feature than the one running, but of the same kind, so it has to be
  // refused just like a second code 1.
  for (uint32_t code : {1u, 4u}) {
    AuthRequest second = Request(code);
    AuthResponse response;
    EXPECT_FALSE(Serve(&second, &response)) << "feature " << code;
  }
  EXPECT_EQ(0, push_desktop_.log().created.load());  // nothing made for a busy kind
  // The other kind is free.
  AuthRequest camera = Request(2);
  AuthResponse camera_response;
  EXPECT_TRUE(Serve(&camera, &camera_response));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(2u, player_.CountHostFeatures());
}

TEST_F(QVPlayerHostTest, FailedInitRefusesWithoutACheckPoint) {
  desktop_.log().init_ok = false;
  AuthRequest request = Request(1);
  AuthResponse response;
  EXPECT_FALSE(Serve(&request, &response));
  ASSERT_TRUE(Drain());
  // Init comes before the channels: when it fails, the domain is not asked for any.
  EXPECT_EQ(0, domain_.host_channels_asked.load());
  EXPECT_EQ(1, desktop_.log().destroyed.load());
  EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(FacilityType_DesktopFeature));
  // The peer was refused, so no session began whose end would have to be announced.
  EXPECT_EQ(0, CountCheckPoints(3));
}

TEST_F(QVPlayerHostTest, NoHostStreamsEndTheFeatureWithACheckPoint) {
  AuthRequest request = Request(2);
  AuthResponse response;
  // Init succeeded, so the peer is answered; the streams never come.
  EXPECT_TRUE(Serve(&request, &response));
  ASSERT_TRUE(Drain());
  // Neither hub nor hubs is set, so this one request came back with null and the feature was
  // ended.
  EXPECT_EQ(1, domain_.host_channels_asked.load());
  EXPECT_EQ(1, camera_.log().destroyed.load());
  EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(FacilityType_CameraFeature));
  EXPECT_EQ(1, CountCheckPoints(3));
}

// The managers carry one session's channels: a second session neither
// takes them nor, when it ends, removes them.
TEST_F(QVPlayerHostTest, SecondSessionLeavesTheFirstSessionsChannels) {
  // Handed out by order of asking. The first session is drained before the second is requested, so
  // the desktop gets the first hub and the camera the second.
  domain_.hubs = {&first_session_hub_, &second_session_hub_};
  AuthRequest desktop = Request(1);
  AuthResponse desktop_response;
  ASSERT_TRUE(Serve(&desktop, &desktop_response));
  ASSERT_TRUE(Drain());
  CommandManager* commands = player_.GetCommandManager();
  // Establishes that the first session did take the channels; without this the checks at the end
  // would prove nothing.
  ASSERT_TRUE(commands->CanSendCommand());
  ASSERT_NE(nullptr, player_.GetDataManager()->GetDataService(&first_session_hub_));

  AuthRequest camera = Request(2);
  AuthResponse camera_response;
  ASSERT_TRUE(Serve(&camera, &camera_response));
  ASSERT_TRUE(Drain());
  camera_.last()->EndPipeline();
  ASSERT_TRUE(Drain());
  ASSERT_TRUE(Drain());
  ASSERT_EQ(1u, player_.CountHostFeatures());

  EXPECT_TRUE(commands->CanSendCommand());
  EXPECT_TRUE(commands->CanReceiveCommand());
  EXPECT_NE(nullptr, player_.GetDataManager()->GetDataService(&first_session_hub_));
  // The desktop session is still up when the test ends. Hanging up ends its blocked reads before
  // the fixture takes the player down.
  first_session_hub_.HangUp();
}

// Two reception threads at once: each request hears its own answer.
TEST_F(QVPlayerHostTest, ConcurrentRequestsEachHearTheirOwnAnswer) {
  domain_.hub = &hub_;
  // One request must succeed and the other fail, so answers delivered to the wrong thread show up
  // as wrong verdicts on both sides.
  camera_.log().init_ok = false;
  for (int round = 0; round < 20; ++round) {
    // Both flags start as the opposite of what is expected, so an answer that never arrives is
    // noticed too.
    std::atomic<bool> desktop_ok{false};
    std::atomic<bool> camera_ok{true};
    std::thread desktop([&] {
      AuthRequest request = Request(1);
      AuthResponse response;
      desktop_ok = Serve(&request, &response);
    });
    std::thread camera([&] {
      AuthRequest request = Request(2);
      AuthResponse response;
      camera_ok = Serve(&request, &response);
    });
    // Both threads write to locals of this round by reference, so they have to be joined before
    // the flags are read or go out of scope.
    desktop.join();
    camera.join();
    ASSERT_TRUE(desktop_ok) << "round " << round;
    ASSERT_FALSE(camera_ok) << "round " << round;
    ASSERT_TRUE(Drain());
    // Frees the desktop kind; otherwise the next round's desktop request would be refused as busy.
    desktop_.last()->EndPipeline();
    ASSERT_TRUE(Drain());
    ASSERT_TRUE(Drain());
    ASSERT_EQ(0u, player_.CountHostFeatures()) << "round " << round;
  }
}

// Two peers racing for one kind under two names (desktop and pushed
// desktop): exactly one gets it.
TEST_F(QVPlayerHostTest, RacingChecksForOneKindRegisterOnlyOne) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> accepted{0};
    std::vector<std::thread> peers;
    for (uint32_t code : {1u, 4u}) {
      // The code is captured by value, because the loop variable changes while the thread is
      // already running.
      peers.emplace_back([this, code, &accepted] {
        AuthRequest request = Request(code);
        AuthResponse response;
        bool ok = false;
        player_.OnPeerRequestCheck(&request, &response, &ok);
        if (ok) ++accepted;
      });
    }
    for (std::thread& peer : peers) peer.join();
    ASSERT_EQ(1, accepted.load()) << "round " << round;
    // Created minus destroyed, over both factories and all rounds so far. In the first round it is
    // 2 - 1 = 1 if the loser's feature was made and dropped, or 1 - 0 = 1 if it was never made.
    // The delete at the end of each round brings it back to 0.
    const int alive = desktop_.log().created + push_desktop_.log().created - desktop_.log().destroyed -
                      push_desktop_.log().destroyed;
    ASSERT_EQ(1, alive) << "round " << round;
    auto* registered = static_cast<QVPlayerFeature*>(
        FacilityRegistry::Instance()->GetObject(FacilityType_DesktopFeature));
    ASSERT_NE(nullptr, registered);
    // Either peer may have won, so the name comes from the object itself, and it has to be read
    // before the object is deleted.
    FacilityRegistry::Instance()->UnregisterObject(FacilityType_DesktopFeature, registered->GetFacilityName());
    delete registered;
  }
}

// Records what the command handler was asked.
class RecordingHandler : public QVCommandHandler {
 public:
  // Passes the argument "Value" back as the result "Echo", so a single reply shows that both the
  // arguments and the results survived the trip.
  void OnCommand(const std::string& name, QVObjMap& arguments, QVObjMap* results) override {
    names.push_back(name);
    (*results)["Echo"] = arguments["Value"];
  }
  std::vector<std::string> names;
};

// Adds up the children listed for each thread of this process, since Linux lists a child under the
// thread that started it and the player may act on any thread. Returns -1 when the thread list
// cannot be opened.
int CountChildProcesses() {
  const std::string path = "/proc/self/task";
  int children = 0;
  DIR* tasks = opendir(path.c_str());
  if (!tasks) return -1;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    FILE* file = fopen((path + "/" + task->d_name + "/children").c_str(), "r");
    // A thread may end between the listing and the open; it is passed over.
    if (!file) continue;
    int pid = 0;
    while (fscanf(file, "%d", &pid) == 1) ++children;
    fclose(file);
  }
  closedir(tasks);
  return children;
}

class QVPlayerAuthorizedCommandTest : public QVPlayerHostTest {
 protected:
  QVPlayerAuthorizedCommandTest() {
    player_.GetCommandManager()->AddCommandHandler("QVTest_Echo", &handler_);
  }
  ~QVPlayerAuthorizedCommandTest() override {
    // handler_ belongs to this class and is destroyed before the player in the base class, so the
    // command manager must let go of it here.
    player_.GetCommandManager()->RemoveCommandHandler("QVTest_Echo", &handler_);
  }

  // The reply's results, as the issuer reads them; the header type checked.
  QVObjMap Ask(const std::vector<uint8_t>& payload) {
    Broker_MSG_Auth::HeaderType header;
    header.type = Broker_MSG_Auth::HeaderType::kTypeCommand;
    std::vector<uint8_t> reply;
    // The header goes both ways: it enters as a command and comes back describing the reply, with
    // the new type and the reply's length.
    player_.OnPeerAuthorizedCommand(header, payload.data(), payload.size(), &reply);
    EXPECT_EQ(Broker_MSG_Auth::HeaderType::kTypeCommandReturn, header.type);
    EXPECT_EQ(reply.size(), header.length);
    std::string name;
    QVObjMap results;
    bool want_return = false;
    EXPECT_TRUE(translator()->Parse(CommandMsgTranslator::kReturn, reply.data(), reply.size(), &name,
                                    &results, &want_return));
    return results;
  }

  // The password goes into the payload just as given, so a caller that wants to be accepted passes
  // the digest or the plain text itself.
  std::vector<uint8_t> Command(const std::string& name, const std::string& user,
                               const std::string& password) {
    QVObjMap arguments;
    arguments["Value"] = QVObj(int32_t(42));
    std::vector<uint8_t> payload;
    EXPECT_GT(translator()->SerializeAuthorized(CommandMsgTranslator::kCommand, name, arguments, false,
                                                &payload, user, password),
              0);
    return payload;
  }

  CommandMsgTranslator* translator() { return player_.GetCommandManager()->GetTranslator(); }

  RecordingHandler handler_;
};

TEST_F(QVPlayerAuthorizedCommandTest, AnswersWithTheHandlersResultsOrAnErrorCode) {
  const std::string digest = talk_base::MessageDigest::Md5Hex(kPassword);
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    const char* key;
    int32_t value;
  };
  const std::string garbage = "<not a command";
  // The refusals are told apart by code: 4 for credentials, 5 for a command without a handler, 6
  // for bytes that cannot be parsed. The garbage row holds no credentials at all and still gets a
  // well-formed reply.
  const Case cases[] = {
      {"authorised", Command("QVTest_Echo", kUser, digest), "Echo", 42},
      {"wrong password", Command("QVTest_Echo", kUser, "0123"), "ErrorCode", 4},
      {"empty credentials", Command("QVTest_Echo", "", ""), "ErrorCode", 4},
      {"no handler", Command("QVTest_Nobody", kUser, digest), "ErrorCode", 5},
      {"undecodable", std::vector<uint8_t>(garbage.begin(), garbage.end()), "ErrorCode", 6},
  };
  for (const Case& c : cases) {
    QVObjMap results = Ask(c.payload);
    // The key is looked for first, so a reply of the wrong sort is reported as such rather than as
    // a wrong value.
    ASSERT_EQ(1u, results.count(c.key)) << c.what;
    EXPECT_EQ(c.value, results[c.key].GetInt()) << c.what;
  }
  // Only the authorised one reached the handler.
  EXPECT_EQ(std::vector<std::string>{"QVTest_Echo"}, handler_.names);
}

TEST_F(QVPlayerAuthorizedCommandTest, LaunchCommandStartsNoProgram) {
  const int children_before = CountChildProcesses();
  // Without this, two failed counts of -1 would compare equal below and the test would pass
  // without having looked.
  ASSERT_GE(children_before, 0);
  // The credentials are valid, so a refusal cannot be the reason why no program starts.
  QVObjMap results = Ask(Command(QVPlayer::kLaunchIperfCommand, kUser,
                                 talk_base::MessageDigest::Md5Hex(kPassword)));
  // Handled (no ErrorCode 5), yet nothing was started.
  EXPECT_EQ(0u, results.count("ErrorCode"));
  EXPECT_EQ(children_before, CountChildProcesses());
}

}  // namespace
