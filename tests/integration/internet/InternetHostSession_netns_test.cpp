// A whole session over the internet domain. Test host 1 runs a private
// XMPP server, a private relay with its allocation host, and a player that
// serves its host side to the account (it captures a private Xorg screen
// and PulseAudio loopback). A second client of the same account on test
// host 2 (HostSessionClient) finds it through its presence, authenticates
// over the call's control channel and asks for the desktop: the pictures
// come over the reliable "rvideo" channel, the sound over RTP. What arrives
// on host 2 is judged by ffprobe. Both sides gather relayed candidates
// through the private relay as well as their own addresses; with the relay
// forced, host 2's packet filter lets no UDP pass between it and host 1
// but to and from the relay's own port (and none over IPv6), so the only
// path between the two players goes through the relay.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVDesktop/DesktopDisplayServices.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVPeerTracer.h"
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
#include "tests/QVPlayer/host/SessionPeerSupport.h"
#include "tests/platform/display/XrandrReport.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/CoturnFixture.h"
#include "tests/support/H264Probe.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/ProsodyFixture.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/RelayAllocationServer.h"
#include "tests/support/XServerFixture.h"
#include "tests/QVVideoStream/VideoStreamProducer/SoundAnalysis.h"

namespace {

const char kAccountUser[] = "alice";
const char kAccountPassword[] = "alice-secret";
const char kHostUser[] = "desk-user";
const char kHostPassword[] = "desk-secret";
const char kRelayToken[] = "relay-token-e2e";
const char kDomainStatus[] = "QV_Notification_InternetSessionTest_Jingle_Status";
constexpr int kDesktopFeature = 1;
constexpr uint32_t kPushDesktopKind = 4;
constexpr int kDesktopOptions = 2;
constexpr int kWaitMs = 60000;
constexpr int kClientWaitMs = 180000;
constexpr int kHoldMs = 60000;
// A stop ends a play that waits for the receiver's answer at once, not at
// the end of the channel's 5 s of silence.
constexpr double kCutShortBoundSeconds = 0.5;
constexpr int kRed = 0x30, kGreen = 0x90, kBlue = 0xD0;
constexpr double kColourTolerance = 24.0;

using hosttest::ReadFile;
using hosttest::Reported;

template <class Condition>
bool WaitUntil(Condition condition, int timeout_ms = kWaitMs) {
  return sessionpeer::WaitUntil(condition, timeout_ms);
}

std::string Account() { return std::string(kAccountUser) + "@" + qvtest::kXmppTestDomain; }

class InternetHostSessionNetnsTest : public qvtest::PulseAudioFixture {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    PulseAudioFixture::SetUp();
    const std::string host1 = qvtest::Peer(1).address;
    relay_ = std::make_unique<qvtest::CoturnServer>(host1);
    allocations_ = std::make_unique<qvtest::RelayAllocationServer>(*relay_, kRelayToken);
    xmpp_ = std::make_unique<qvtest::ProsodyServer>(qvtest::kXmppTestDomain, "", XmppGlobalConfig(),
                                                    "  modules_enabled = { \"qv_jingleinfo\" }\n", host1);
    ASSERT_TRUE(xmpp_->Register(kAccountUser, kAccountPassword));

    xserver_ = qvtest::XServer::StartXorgDummy();
    std::shared_ptr<qvplatform::DisplayServices> services =
        qvplatform::X11DisplayServices::Open(xserver_->Display());
    ASSERT_NE(services, nullptr);
    DesktopDisplayServices::Install(services);
    int status = -1;
    xserver_->Run("xsetroot -solid '#3090D0'", &status);
    ASSERT_EQ(0, status) << "xsetroot failed";

    dir_ = landisc::MakeTempDir();
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(kHostUser));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(kHostPassword));
    PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj(host1));
    PostOption(QVJingleDomainConfiguration::kServerPortKey, QVObj(int32_t(xmpp_->Port())));
    PostOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(xmpp_->CaPath()));
    ASSERT_TRUE(execution_.Start());
    player_->Init(&execution_);
    domain_ = player_->GetDomain(QVJingleDomain::kFacilityName, kDomainStatus);
    ASSERT_NE(nullptr, domain_);
    player_->LoginDomain(QVJingleDomain::kFacilityName, Account(), kAccountPassword, kDomainStatus);
    ASSERT_TRUE(WaitUntil([&] { return domain_->GetStatus() == QVDomainStatus_LoggedIn; }))
        << "the internet domain never logged in";
    player_->Start();
    ASSERT_TRUE(barrier_.PassThrough(&execution_));
    ASSERT_TRUE(player_->IsHostServiceRunning());
    // Calls made from now on gather a relayed candidate too.
    ASSERT_TRUE(WaitUntil([&] { return service() && service()->relay_known(); }))
        << "no relay from the allocation host:\n" << allocations_->RequestLog();
  }

  void TearDown() override {
    client_.reset();
    if (execution_.started()) {
      player_->Stop();
      barrier_.PassThrough(&execution_);
      execution_.Stop();
    }
    player_.reset();
    DesktopDisplayServices::Uninstall();
    xserver_.reset();
    if (HasFailure()) {
      if (xmpp_) std::fprintf(stderr, "--- XMPP server log ---\n%s\n", xmpp_->Log().c_str());
      if (relay_) std::fprintf(stderr, "--- relay log ---\n%s\n", relay_->Log().c_str());
    }
    xmpp_.reset();
    allocations_.reset();
    relay_.reset();
    for (const char* key : {QVJingleDomainConfiguration::kServerHostKey, QVJingleDomainConfiguration::kCaFileKey})
      PostOption(key, QVObj(""));
    PostOption(QVJingleDomainConfiguration::kServerPortKey,
               QVObj(int32_t(QVJingleDomainConfiguration::kDefaultServerPort)));
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(""));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(""));
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
    PulseAudioFixture::TearDown();
  }

  // jingle-info names the relay as the STUN server and its allocation host
  // as the relay host.
  std::string XmppGlobalConfig() const {
    return "plugin_paths = { \"" QV_SOURCE_DIR "/tests/support/prosody-modules\" }\n"
           "qv_jingleinfo_stun_host = \"" + relay_->Address() + "\"\n"
           "qv_jingleinfo_stun_port = \"" + std::to_string(relay_->Port()) + "\"\n"
           "qv_jingleinfo_relay_host = \"" + allocations_->Address() + ":" + std::to_string(allocations_->Port()) +
           "\"\n"
           "qv_jingleinfo_relay_token = \"" + kRelayToken + "\"\n";
  }

  // Kept alive by the domain while it is logged in.
  QVJinglePeerService* service() { return static_cast<QVJinglePeerService*>(domain_->GetPeerReception().get()); }

  // The receiving client on host 2, for a push of this side's desktop,
  // with `more` options; once it is ready to serve, `peer` is its record.
  void StartReceiver(const std::vector<std::string>& more, BelongingsRecord* peer) {
    sessionpeer::PeerWaiter finder;
    domain_->GetPeerTracer()->SignalPeer.connect(&finder, &sessionpeer::PeerWaiter::OnPeer);
    std::vector<std::string> argv = {INTERNET_RECEIVER, "--xmpp-server", qvtest::Peer(1).address, "--xmpp-port",
                                     std::to_string(xmpp_->Port()), "--ca-file", xmpp_->CaPath(), "--account",
                                     Account(), "--account-password", kAccountPassword};
    argv.insert(argv.end(), more.begin(), more.end());
    client_output_ = dir_ + "/receiver.out";
    client_ = std::make_unique<qvtest::PeerProcess>(2, argv, client_output_);
    ASSERT_TRUE(WaitForClientReport("ready")) << ClientOutput();
    ASSERT_TRUE(WaitUntil([&] { return finder.Take(peer); })) << "the receiver's presence never came";
    domain_->GetPeerTracer()->SignalPeer.disconnect(&finder);
    peer->m_WantedFeature = kPushDesktopKind;
    peer->DomainHandle = domain_;
  }

  // True when this side has no call.
  bool NoCall() {
    QVStreamHub* hub = service()->GetCurrentStreamHub();
    if (hub) static_cast<qvjingle::QVJingleStreamHub*>(hub)->ReleaseRef();
    return hub == nullptr;
  }

  // Host 2's packet filter: UDP with host 1 only to and from the relay's
  // port, no UDP over IPv6 (the hosts' link-local addresses would be a
  // direct path).
  void ForceTheRelay() {
    const std::string host1 = qvtest::Peer(1).address;
    const std::string port = std::to_string(relay_->Port());
    const std::string rules = "table inet qvtest_relay_only {\n"
                              "  chain out {\n"
                              "    type filter hook output priority 0; policy accept;\n"
                              "    ip daddr " + host1 + " udp dport != " + port + " drop\n"
                              "    meta nfproto ipv6 meta l4proto udp drop\n"
                              "  }\n"
                              "  chain in {\n"
                              "    type filter hook input priority 0; policy accept;\n"
                              "    ip saddr " + host1 + " udp sport != " + port + " drop\n"
                              "    meta nfproto ipv6 meta l4proto udp drop\n"
                              "  }\n"
                              "}\n";
    const std::string path = dir_ + "/relay-only.nft";
    std::ofstream(path) << rules;
    int status = -1;
    const std::string output =
        qvtest::CommandOutput("ip netns exec " + qvtest::Peer(2).ns + " nft -f " + path + " 2>&1", &status);
    ASSERT_EQ(0, status) << "nft: " << output;
  }

  static unsigned DesktopStreamMask() {
    std::unique_ptr<QVPlayerFeature> probe(
        static_cast<QVPlayerFeature*>(FacilityRegistry::Instance()->Create(FacilityType_DesktopFeature)));
    if (!probe) return 0;
    probe->SetOptions(kDesktopOptions & probe->GetSupportedOptions());
    unsigned mask = 0;
    probe->QueryStreamFlags(&mask);
    return mask;
  }

  void StartClient(const std::string& video_path, const std::string& password = kHostPassword) {
    const std::vector<std::string> argv = {
        HOST_SESSION_CLIENT, "--domain", "jingle", "--xmpp-server", qvtest::Peer(1).address, "--xmpp-port",
        std::to_string(xmpp_->Port()), "--ca-file", xmpp_->CaPath(), "--account", Account(), "--account-password",
        kAccountPassword, "--wait-relay", "1", "--user", kHostUser, "--password", password, "--feature",
        std::to_string(kDesktopFeature), "--options", std::to_string(kDesktopOptions), "--mask",
        std::to_string(DesktopStreamMask()), "--pictures", "10", "--out", video_path, "--sound-frames", "1", "--sound-wait-ms", "20000",
        "--hold-ms", std::to_string(kHoldMs), "--hold-until", ReleasePath()};
    client_output_ = dir_ + "/client.out";
    client_ = std::make_unique<qvtest::PeerProcess>(2, argv, client_output_);
  }

  std::string ClientOutput() const { return ReadFile(client_output_); }
  std::string ReleasePath() const { return dir_ + "/release"; }

  bool WaitForClientReport(const std::string& key) {
    return WaitUntil([&] { return !Reported(ClientOutput(), key).empty() || !client_->Running(); }, kClientWaitMs) &&
           !Reported(ClientOutput(), key).empty();
  }

  // The whole session, from the client's login to the end of the call on
  // both sides.
  void PlayTheDesktopToTheOtherClient() {
    const qvplatform::XrandrOutput before = qvplatform::QueryXrandrOutput(*xserver_, "DUMMY0");
    const std::string video = dir_ + "/video.h264";
    StartClient(video);
    ASSERT_TRUE(WaitForClientReport("holding")) << ClientOutput();
    const std::string report = ClientOutput();
    ASSERT_EQ("0", Reported(report, "auth")) << report;
    ASSERT_EQ("1", Reported(report, "channels")) << report;
    EXPECT_EQ("10", Reported(report, "pictures")) << report;
    EXPECT_EQ("some", Reported(report, "sound_bytes")) << report;
    EXPECT_EQ(1u, player_->CountHostFeatures());

    // This side's hub of the call, to see its channels end with the call.
    QVStreamHub* hub = service()->GetCurrentStreamHub();
    ASSERT_NE(nullptr, hub) << "the host side has no call with its channels ready";
    auto* host_hub = static_cast<qvjingle::QVJingleStreamHub*>(hub);

    // The client gives its hub back: the call ends on both sides.
    std::ofstream(ReleasePath()).put('1');
    const int exit_status = client_->WaitForExit(kClientWaitMs);
    EXPECT_NE(-1, exit_status) << "the client did not end:\n" << ClientOutput();
    EXPECT_EQ("0", Reported(ClientOutput(), "channels_left")) << ClientOutput();
    EXPECT_TRUE(host_hub->WaitUntilNoChannels(std::chrono::milliseconds(kWaitMs)))
        << "the host side's channels outlived the call";
    host_hub->ReleaseRef();
    EXPECT_TRUE(WaitUntil([&] { return player_->CountHostFeatures() == 0; })) << "the host feature never ended";

    ExpectThePaintedScreen(video, Reported(report, "video_size"));
    ExpectTheScreenModeOf(before);
  }

  // The pictures in `video` decode at `agreed_size` ("WxH") and show the
  // painted colour.
  static void ExpectThePaintedScreen(const std::string& video, const std::string& agreed_size) {
    const qvtest::ProbedVideo probed = qvtest::ProbeH264(video);
    ASSERT_GT(probed.frames, 0) << "ffprobe decoded nothing of " << video;
    EXPECT_GE(probed.frames, 5);
    EXPECT_EQ(agreed_size, std::to_string(probed.width) + "x" + std::to_string(probed.height));
    const qvtest::MeanColour mean = qvtest::MeanColourOfPicture(video, probed, probed.frames - 1);
    EXPECT_NEAR(kRed, mean.red, kColourTolerance);
    EXPECT_NEAR(kGreen, mean.green, kColourTolerance);
    EXPECT_NEAR(kBlue, mean.blue, kColourTolerance);
  }

  // The AAC frames in `path` decode without an error and carry the 1 kHz
  // tone: judged on the longest stretch that the capture did not fill with
  // silence.
  static void ExpectTheTone(const std::string& path) {
    EXPECT_EQ("aac\n", qvtest::CommandOutput("ffprobe -v error -show_entries stream=codec_name "
                                              "-of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>&1"));
    int status = -1;
    const std::string raw = qvtest::CommandOutput(
        "ffmpeg -nostdin -v error -i '" + path + "' -f f32le -ac 1 -ar 48000 - 2>/dev/null", &status);
    EXPECT_EQ(0, status);
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    const soundanalysis::Stretch heard = soundanalysis::LongestUnbrokenStretch(samples);
    ASSERT_GT(heard.size(), 48000u / 2) << "half a second of sound, of " << samples.size() << " samples";
    const std::vector<float> tone(samples.begin() + heard.begin, samples.begin() + heard.end);
    EXPECT_NEAR(1000.0, soundanalysis::TypicalFrequency(tone, 48000.0), 20.0);
    EXPECT_GT(soundanalysis::Rms(tone), 0.1);
  }

  void ExpectTheScreenModeOf(const qvplatform::XrandrOutput& before) {
    const qvplatform::XrandrOutput after = qvplatform::QueryXrandrOutput(*xserver_, "DUMMY0");
    EXPECT_EQ(before.width, after.width);
    EXPECT_EQ(before.height, after.height);
  }

  std::unique_ptr<qvtest::CoturnServer> relay_;
  std::unique_ptr<qvtest::RelayAllocationServer> allocations_;
  std::unique_ptr<qvtest::ProsodyServer> xmpp_;
  std::unique_ptr<qvtest::XServer> xserver_;
  talk_base::Thread execution_;
  // Ends before the X server, so no capture outlives the display.
  std::unique_ptr<QVPlayer> player_ = std::make_unique<QVPlayer>();
  QVLiveDomain* domain_ = nullptr;
  PostBarrier barrier_;
  std::string dir_;
  std::string client_output_;
  std::unique_ptr<qvtest::PeerProcess> client_;
};

TEST_F(InternetHostSessionNetnsTest, AnotherClientOfTheAccountReceivesTheDesktopAndSound) {
  PlayTheDesktopToTheOtherClient();
}

// The other direction: this player pushes its own desktop to a receiving
// client of the account on host 2, whose host side is the system's broker
// (the consumer of a pushed feature is not part of the system: the
// receiver reads the streams itself). The pushed sound travels from this
// side too: the receiver asks for AAC, and ffmpeg hears in what arrived the
// tone played into this host's loopback device.
TEST_F(InternetHostSessionNetnsTest, ThePushedDesktopPlaysToAnotherClientOfTheAccount) {
  const qvplatform::XrandrOutput before = qvplatform::QueryXrandrOutput(*xserver_, "DUMMY0");
  auto tone = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.5f, 120.0);
  const std::string sound = dir_ + "/pushed.aac";
  const std::string video = dir_ + "/pushed.h264";
  BelongingsRecord peer;
  ASSERT_NO_FATAL_FAILURE(StartReceiver({"--pictures", "10", "--out", video, "--answer-requirements",
                                         std::to_string(QVPlayerFeature::kRequirementAAC), "--sound-out", sound,
                                         "--sound-frames", "150", "--sound-wait-ms", "60000"},
                                        &peer));
  ASSERT_EQ(QVPlayer::kPlayOk, player_->PlayMedia(&peer)) << ClientOutput();
  ASSERT_TRUE(WaitForClientReport("sound_frames")) << ClientOutput();
  const std::string report = ClientOutput();
  EXPECT_EQ(std::to_string(kPushDesktopKind), Reported(report, "request_feature")) << report;
  EXPECT_EQ("1", Reported(report, "channels")) << report;
  EXPECT_EQ("10", Reported(report, "pictures")) << report;
  EXPECT_GE(std::atoi(Reported(report, "sound_frames").c_str()), 150) << report;
  ExpectTheTone(sound);

  player_->StopMedia();
  ASSERT_TRUE(barrier_.PassThrough(&execution_));
  ASSERT_TRUE(barrier_.PassThrough(&execution_));
  EXPECT_NE(-1, client_->WaitForExit(kClientWaitMs)) << "the receiver did not end:\n" << ClientOutput();
  EXPECT_EQ("0", Reported(ClientOutput(), "channels_left")) << ClientOutput();
  EXPECT_TRUE(WaitUntil([&] { return NoCall(); })) << "the call is still up on this side";

  ExpectThePaintedScreen(video, Reported(report, "video_size"));
  ExpectTheScreenModeOf(before);
}

// A receiving client that takes the request and never answers it: a stop
// cuts short the play's wait for the answer, and the call goes with the
// play, so that none is left behind to refuse the next one.
TEST_F(InternetHostSessionNetnsTest, AStopCutsShortAPlayWhoseReceiverNeverAnswers) {
  BelongingsRecord peer;
  ASSERT_NO_FATAL_FAILURE(StartReceiver({"--hold-answer-ms", std::to_string(kClientWaitMs)}, &peer));
  std::atomic<bool> returned{false};
  std::atomic<bool> cut{false};
  std::chrono::steady_clock::time_point cut_at;
  std::thread stop([&] {
    WaitUntil([&] { return returned.load() || !Reported(ClientOutput(), "request_feature").empty(); });
    if (returned.load()) return;
    cut_at = std::chrono::steady_clock::now();
    cut = true;
    player_->CancelPlay();
  });
  const int result = player_->PlayMedia(&peer);
  const auto ended_at = std::chrono::steady_clock::now();
  returned = true;
  stop.join();
  ASSERT_TRUE(cut.load()) << "the receiver never took the request:\n" << ClientOutput();
  const double waited = std::chrono::duration<double>(ended_at - cut_at).count();
  std::fprintf(stderr, "the play ended %.3f s after the stop\n", waited);
  EXPECT_EQ(QVPlayer::kPlayUnreachable, result);
  EXPECT_LT(waited, kCutShortBoundSeconds) << "the play waited for the answer";
  EXPECT_TRUE(WaitUntil([&] { return NoCall(); })) << "the cut-short play left its call behind";
}

TEST_F(InternetHostSessionNetnsTest, AWrongPasswordIsRefusedAndTheCallEnds) {
  StartClient(dir_ + "/refused.h264", "guess");
  EXPECT_NE(-1, client_->WaitForExit(kClientWaitMs)) << "the client did not end:\n" << ClientOutput();
  EXPECT_EQ(std::to_string(QVBroker::kCredentialsRefused), Reported(ClientOutput(), "auth"))
      << ClientOutput();
  EXPECT_EQ(0u, player_->CountHostFeatures());
  // The client gave up its call: nothing of it is left here.
  EXPECT_TRUE(WaitUntil([&] { return NoCall(); })) << "the refused call is still up on the host side";
}

TEST_F(InternetHostSessionNetnsTest, WithoutADirectPathTheSessionGoesThroughTheRelay) {
  ASSERT_NO_FATAL_FAILURE(ForceTheRelay());
  PlayTheDesktopToTheOtherClient();
  // The client on host 2 allocated on the relay and had it send to this
  // host's candidates.
  EXPECT_TRUE(relay_->WaitForLog("incoming packet ALLOCATE processed, success"));
  EXPECT_TRUE(relay_->WaitForLog("incoming packet CREATE_PERMISSION processed, success"));
}

}  // namespace
