// Two players on two test hosts: the player on host 1 serves its host side
// (account set, LAN domain logged in, host service on) and captures a
// private Xorg screen and PulseAudio loopback; the requesting player on
// host 2 (HostSessionClient) asks it for the desktop, or sends it
// authorised commands. What arrives is judged by ffprobe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVDesktop/DesktopDisplayServices.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "QVPlayer/QVPlayerFeature.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/FacilityType.h"
#include "platform/display/X11DisplayServices.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/host/HostClientReport.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/XServerFixture.h"
#include "tests/support/H264Probe.h"

namespace {

// Runs a real player as the host and drives it with client processes on the second test host. The
// fixture brings up the display, the options, the player's thread and the player in that order,
// and starts the host service only after the LAN login. Each test then starts clients, which write
// their reports to files in the fixture's directory, and compares the reported keys with the
// expected outcome. Where it matters, the host's own count of running features is checked as well.
const char kLanUser[] = "alice";
const char kLanPassword[] = "secret";
const char kHostUser[] = "desk-user";
const char kHostPassword[] = "desk-secret";
const char kDomainStatus[] = "QV_Notification_HostSessionTest_Lan_Status";
constexpr int kLoggedIn = 1;
// Goes to the client as the options it asks for and into DesktopStreamMask, so the two must keep
// using one value.
constexpr int kDesktopOptions = 2;
// Bounds each wait on a client separately: one WaitForReport and one Finish may each take this
// long.
constexpr int kClientWaitMs = 60000;
// The host's screen colour; loose, as pictures go through 4:2:0 and a lossy
// encoder.
constexpr int kRed = 0x30, kGreen = 0x90, kBlue = 0xD0;
// Applies to each channel on its own: red 0x30 is 48, so a mean from 24 to 72 passes.
constexpr double kColourTolerance = 24.0;

using hosttest::ReadFile;
using hosttest::Reported;

using qvtest::ProbedVideo;

// One run of the requesting player on host 2.
class Client {
 public:
  // The process runs from construction on. The name forms the output file's name, so clients of
  // one test need different names or they would share a report.
  Client(const std::string& dir, const std::string& name, std::vector<std::string> arguments)
      : output_path_(dir + "/" + name + ".out") {
    std::vector<std::string> argv = {HOST_SESSION_CLIENT, "--host", qvtest::Peer(1).address};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_ = std::make_unique<qvtest::PeerProcess>(2, argv, output_path_);
  }
  // The report once the client has ended by itself.
  std::string Finish() {
    // Only a client that never ended fails here; its other exit statuses are not judged, since a
    // refused client is an expected result. The report is returned in either case.
    const int status = process_->WaitForExit(kClientWaitMs);
    EXPECT_NE(-1, status) << "the client did not end:\n" << ReadFile(output_path_);
    return ReadFile(output_path_);
  }
  // Waits until the client reports the key (it keeps running).
  bool WaitForReport(const std::string& key) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientWaitMs);
    while (std::chrono::steady_clock::now() < end && process_->Running()) {
      if (!Reported(ReadFile(output_path_), key).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
    }
    // One last read, for a key written between the latest poll and the client's exit.
    return !Reported(ReadFile(output_path_), key).empty();
  }
  std::string Output() const { return ReadFile(output_path_); }

 private:
  const std::string output_path_;
  // Dropping this is how TearDown gets rid of a client that is still holding its session.
  std::unique_ptr<qvtest::PeerProcess> process_;
};

class HostSessionNetnsTest : public qvtest::PulseAudioFixture {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    PulseAudioFixture::SetUp();
    xserver_ = qvtest::XServer::StartXorgDummy();
    std::shared_ptr<qvplatform::DisplayServices> services =
        qvplatform::X11DisplayServices::Open(xserver_->Display());
    // googletest still runs TearDown after a fatal failure in SetUp, so whatever TearDown touches
    // has to cope with a partial setup from here on.
    ASSERT_NE(services, nullptr);
    DesktopDisplayServices::Install(services);
    // Starts as a failure, so a command that never sets it cannot pass the check. The colour in
    // the command must match kRed, kGreen and kBlue.
    int status = -1;
    xserver_->Run("xsetroot -solid '#3090D0'", &status);
    ASSERT_EQ(0, status) << "xsetroot failed";

    dir_ = landisc::MakeTempDir();
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    // The host's credentials are set before the player starts serving; requests meant to succeed
    // send the same pair.
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(kHostUser));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(kHostPassword));
    ASSERT_TRUE(execution_.Start());
    player_->Init(&execution_);
    // Listens before the login begins, otherwise a quick login post could be missed and
    // WaitForLogin would run out of time.
    statuses_ = std::make_unique<RecordingReceiver>(std::vector<std::string>{kDomainStatus});
    ASSERT_NE(nullptr, player_->GetDomain("LiveDomain_Lan", kDomainStatus));
    player_->LoginDomain("LiveDomain_Lan", kLanUser, kLanPassword, kDomainStatus);
    ASSERT_TRUE(WaitForLogin()) << "the LAN domain never reported a login";
    player_->Start();
    // Lets the player's thread get through what Start queued before the service state is read.
    ASSERT_TRUE(barrier_.PassThrough(&execution_));
    ASSERT_TRUE(player_->IsHostServiceRunning());
  }

  void TearDown() override {
    clients_.clear();
    // The peers are gone: their sessions end by themselves.
    EXPECT_TRUE(WaitUntilNoHostFeature());
    // False when SetUp stopped before starting the thread; then there is nothing to stop or to
    // drain.
    if (execution_.started()) {
      player_->Stop();
      // Work queued by Stop gets its turn before the thread itself ends.
      barrier_.PassThrough(&execution_);
      execution_.Stop();
    }
    // The player goes before the display services and the X server that its capture uses.
    player_.reset();
    statuses_.reset();
    DesktopDisplayServices::Uninstall();
    xserver_.reset();
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(""));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(""));
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
    PulseAudioFixture::TearDown();
  }

  bool WaitForLogin() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(landisc::kEventWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      for (QVObjMap& post : statuses_->PostsNamed(kDomainStatus)) {
        // Looks through all recorded posts, not just the latest, so a later status cannot hide the
        // login. The type is tested first because STATE may be absent or not an integer.
        if (post["STATE"].GetType() == QVObj::TYPE_INT32 && post["STATE"].GetInt() == kLoggedIn) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
    }
    return false;
  }

  // The stream types the host's desktop opens for the options agreed, so the
  // client connects the same streams in the same order.
  static unsigned DesktopStreamMask() {
    // A throwaway feature, owned here, that is only asked for its streams and never started.
    std::unique_ptr<QVPlayerFeature> probe(
        static_cast<QVPlayerFeature*>(FacilityRegistry::Instance()->Create(FacilityType_DesktopFeature)));
    if (!probe) return 0;
    // Keeps only options the feature supports: with supported options 3, 2 & 3 gives 2; with 1 it
    // gives 0.
    probe->SetOptions(kDesktopOptions & probe->GetSupportedOptions());
    unsigned mask = 0;
    probe->QueryStreamFlags(&mask);
    return mask;
  }

  Client& StartClient(const std::string& name, std::vector<std::string> arguments) {
    clients_.push_back(std::make_unique<Client>(dir_, name, std::move(arguments)));
    // The reference stays valid while more clients are added, because the vector holds pointers;
    // it ends when TearDown clears them.
    return *clients_.back();
  }

  // The mask is the desktop's whatever feature number is asked for.
  std::vector<std::string> DesktopRequest(const std::string& user, const std::string& password,
                                          int feature = 1) {
    return {"--user", user, "--password", password, "--feature", std::to_string(feature), "--options",
            std::to_string(kDesktopOptions), "--mask", std::to_string(DesktopStreamMask())};
  }

  bool WaitUntilNoHostFeature() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(landisc::kEventWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      // Returns at once when no feature is running, so it also suits tests whose requests were all
      // refused.
      if (player_->CountHostFeatures() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
    }
    return false;
  }

  std::unique_ptr<qvtest::XServer> xserver_;
  talk_base::Thread execution_;
  // Ends before the X server, so no capture outlives the display.
  std::unique_ptr<QVPlayer> player_ = std::make_unique<QVPlayer>();
  std::unique_ptr<RecordingReceiver> statuses_;
  PostBarrier barrier_;
  std::string dir_;
  // Declared last, so clients would be destroyed before the player they talk to.
  std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(HostSessionNetnsTest, AuthorisedPeerReceivesTheHostScreenAsH264) {
  const std::string video = dir_ + "/video.h264";
  std::vector<std::string> arguments = DesktopRequest(kHostUser, kHostPassword);
  arguments.insert(arguments.end(), {"--pictures", "10", "--out", video});
  const std::string report = StartClient("desktop", arguments).Finish();
  ASSERT_EQ("0", Reported(report, "auth")) << report;
  ASSERT_EQ("1", Reported(report, "channels")) << report;
  EXPECT_EQ("10", Reported(report, "pictures")) << report;

  const ProbedVideo probed = qvtest::ProbeH264(video);
  // Must be fatal: the last picture's index, frames - 1, would be -1 with nothing decoded.
  ASSERT_GT(probed.frames, 0) << "ffprobe decoded nothing of " << video;
  // Looser than the ten pictures the client counted, as ffprobe may decode fewer frames from the
  // file.
  EXPECT_GE(probed.frames, 5);
  EXPECT_EQ(Reported(report, "video_size"), std::to_string(probed.width) + "x" + std::to_string(probed.height));
  const qvtest::MeanColour mean = qvtest::MeanColourOfPicture(video, probed, probed.frames - 1);
  EXPECT_NEAR(kRed, mean.red, kColourTolerance);
  EXPECT_NEAR(kGreen, mean.green, kColourTolerance);
  EXPECT_NEAR(kBlue, mean.blue, kColourTolerance);
  // The peer left: the host's feature ends and its kind is free again.
  EXPECT_TRUE(WaitUntilNoHostFeature());
}

TEST_F(HostSessionNetnsTest, WrongOrEmptyCredentialsAreRefused) {
  struct Case {
    const char* name;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"wrong-password", kHostUser, "guess"},
      {"wrong-user", "intruder", kHostPassword},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    const std::string report = StartClient(c.name, DesktopRequest(c.user, c.password)).Finish();
    EXPECT_EQ(std::to_string(QVBroker::kCredentialsRefused), Reported(report, "auth")) << c.name << "\n"
                                                                                      << report;
  }
  // Every client has ended by now, so a feature left here would have been started by a refused
  // request.
  EXPECT_EQ(0u, player_->CountHostFeatures());
}

TEST_F(HostSessionNetnsTest, SecondRequestForABusyKindIsRefused) {
  std::vector<std::string> holding = DesktopRequest(kHostUser, kHostPassword);
  // The hold keeps the first session alive while both later requests are made; they have to be
  // answered within these 30 seconds.
  holding.insert(holding.end(), {"--pictures", "2", "--hold-ms", "30000"});
  Client& first = StartClient("first", holding);
  ASSERT_TRUE(first.WaitForReport("holding")) << first.Output();
  ASSERT_EQ("0", Reported(first.Output(), "auth"));

  // Feature 4 is refused as well while feature 1 runs, so the two count as the same kind.
  for (int feature : {1, 4}) {
    const std::string report =
        StartClient("second-" + std::to_string(feature), DesktopRequest(kHostUser, kHostPassword, feature))
            .Finish();
    EXPECT_EQ(std::to_string(QVBroker::kRefused), Reported(report, "auth")) << "feature " << feature << "\n"
                                                                            << report;
  }
  // Exactly one: the refusals neither added a feature nor ended the one being held.
  EXPECT_EQ(1u, player_->CountHostFeatures());
}

TEST_F(HostSessionNetnsTest, AuthorisedCommandsAreAnsweredByTheHost) {
  struct Case {
    const char* name;
    const char* command;
    const char* password;
    const char* error_code;
  };
  const Case cases[] = {
      {"handled", QVPlayer::kCalStatisticsCommand, kHostPassword, "none"},
      {"wrong-password", QVPlayer::kCalStatisticsCommand, "guess", "4"},
      {"no-handler", "QVTest_NobodyHandlesThis", kHostPassword, "5"},
  };
  for (const Case& c : cases) {
    const std::string report =
        StartClient(c.name, {"--user", kHostUser, "--password", c.password, "--command", c.command}).Finish();
    EXPECT_EQ(c.error_code, Reported(report, "error_code")) << c.name << "\n" << report;
  }
  // The text breaks off inside an attribute, so it cannot be parsed, yet the host must still
  // answer it with an error. No credentials are passed with it.
  const std::string report = StartClient("undecodable", {"--raw-command", "<QVCommand name="}).Finish();
  EXPECT_EQ("3", Reported(report, "answer_type")) << report;
  EXPECT_EQ("6", Reported(report, "error_code")) << report;
}

}  // namespace
