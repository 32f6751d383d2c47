// The channel manager and its sound and video channels over a session
// without signalling whose transport channels are linked in memory; the
// manager's worker is a thread of its own, the test thread is the caller.

#include "QVPlayer/JingleDomain/channels/ChannelManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/channels/CompositeMediaEngine.h"
#include "QVPlayer/JingleDomain/channels/ControlChannel.h"
#include "QVPlayer/JingleDomain/channels/SoundChannel.h"
#include "QVPlayer/JingleDomain/channels/VideoChannel.h"
#include "QVPlayer/JingleDomain/session/SessionDescription.h"
#include "base/Thread.h"
#include "tests/QVPlayer/JingleDomain/channels/ChannelTestSupport.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "tests/support/FakeBaseSession.h"
#include "tests/support/ThreadTasks.h"

namespace {

using qvjingle::BaseChannel;
using qvjingle::ChannelManager;
using qvjingle::SoundChannel;
using qvjingle::VideoChannel;
using qvtest::CallLog;
using qvtest::LinkedTransportChannel;

// Checks that a caller on one thread gets finished results from a manager whose work runs on
// another. The fixture starts the worker, builds a fake session whose factory makes linked
// transports and notes their pointers, and puts the manager over an engine that writes its calls
// into calls_. Tests create channels from the test thread, change or read transports through
// OnWorker, then compare the recorded calls and the captured log text. The worker has to be
// running before Init and has to outlive the manager.
class ChannelManagerTest : public ::testing::Test {
 protected:
  ChannelManagerTest() {
    worker_.SetName("channel-worker", this);
    worker_.Start();
    session_ = std::make_unique<qvtest::FakeBaseSession>(
        talk_base::Thread::Current(), &worker_,
        [this](const std::string& content, const std::string& name) {
          auto channel = std::make_unique<LinkedTransportChannel>(content, name);
          // The raw pointer is kept before the return hands ownership to the session. Entries
          // stand in creation order, which a later test compares with the expected names.
          transports_.push_back(channel.get());
          return channel;
        });
    manager_ = std::make_unique<ChannelManager>(new qvtest::RecordingEngine(&calls_), &worker_);
  }
  ~ChannelManagerTest() override {
    // The manager goes while the worker still runs. Left to the member destructors, it would go
    // only after Stop, when nothing handles work sent to that thread.
    manager_.reset();
    worker_.Stop();
  }

  // Blocks until the body has run. The task lives in this stack frame and the bodies capture
  // locals by reference, so posting without waiting would leave both dangling.
  void OnWorker(const std::function<void()>& body) {
    qvtest::PostedTask task(body);
    worker_.Send(&task);
  }
  // Looks the transport up on the worker, where the factory fills the list. Gives null when
  // nothing matches, and the later entry when several do.
  LinkedTransportChannel* Transport(const std::string& name) {
    LinkedTransportChannel* found = nullptr;
    OnWorker([&] {
      for (LinkedTransportChannel* t : transports_)
        if (session_->GetChannel(t->content_name(), t->name()) == t && t->name() == name) found = t;
    });
    return found;
  }
  // Returns after the worker has handled the change, so a test can read the log straight away. The
  // ASSERT leaves only this helper: the calling test goes on after a missing transport.
  void SetWritable(const std::string& name, bool writable) {
    LinkedTransportChannel* transport = Transport(name);
    ASSERT_NE(transport, nullptr) << name;
    OnWorker([&] { transport->SetWritable(writable); });
  }
  size_t LiveTransports() {
    size_t live = 0;
    OnWorker([&] { live = session_->live_channels(); });
    return live;
  }

  // Declared first so that it is destroyed last: the session and the manager both hold its
  // address. The call log likewise outlives the engine that writes to it.
  talk_base::Thread worker_;
  CallLog calls_;
  std::vector<LinkedTransportChannel*> transports_;  // made on the worker; may dangle once destroyed
  std::unique_ptr<qvtest::FakeBaseSession> session_;
  std::unique_ptr<ChannelManager> manager_;
};

TEST_F(ChannelManagerTest, InitAnswersOnceAndCreatesWaitForIt) {
  // A create before Init is refused before the session is touched, hence the zero requests on the
  // next line.
  EXPECT_EQ(manager_->CreateSoundChannel(session_.get(), "audio", false), nullptr);
  EXPECT_EQ(session_->create_requests(), 0);
  EXPECT_TRUE(manager_->Init());
  // A second Init answers false but does not undo the first, as the next line checks.
  EXPECT_FALSE(manager_->Init());
  EXPECT_TRUE(manager_->initialized());
}

// A renderer given before Init reaches the engine at Init; afterwards at once.
TEST_F(ChannelManagerTest, TheLocalRendererReachesTheEngineOnceInitialised) {
  // A made-up address that must not be dereferenced. It serves because the recording engine
  // ignores the argument and logs only that it was called.
  auto* renderer = reinterpret_cast<qvjingle::VideoRenderer*>(0x1);
  // True here means the renderer was accepted for later; the empty call list shows that the engine
  // has not heard of it yet.
  EXPECT_TRUE(manager_->SetLocalRenderer(renderer));
  EXPECT_EQ(calls_.Lines(), std::vector<std::string>{});
  ASSERT_TRUE(manager_->Init());
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"engine init", "engine renderer"}));
  EXPECT_TRUE(manager_->SetLocalRenderer(nullptr));
  // The third line is the null renderer: clearing it also goes to the engine at once.
  EXPECT_EQ(calls_.Lines().size(), 3u);
}

TEST(ChannelManagerStandaloneTest, NoWorkerOrAStoppedOneMeansNoInit) {
  ChannelManager without_worker(new qvjingle::NullMediaEngine, nullptr);
  EXPECT_FALSE(without_worker.Init());
  // Constructed but not started, so Init has to notice that the thread is not running rather than
  // wait on it.
  talk_base::Thread never_started;
  ChannelManager stopped_worker(new qvjingle::NullMediaEngine, &never_started);
  EXPECT_FALSE(stopped_worker.Init());
}

// Init succeeds with this engine, yet each create gives null. The request count staying at zero
// pins the order: the media channel must exist before the session is asked for transports, so a
// refusal leaves none behind.
TEST(ChannelManagerStandaloneTest, TheNullEngineMakesNoChannel) {
  talk_base::Thread worker;
  worker.Start();
  int requests = 0;
  qvtest::FakeBaseSession session(talk_base::Thread::Current(), &worker,
                                  [&](const std::string& c, const std::string& n) {
                                    ++requests;
                                    return std::make_unique<LinkedTransportChannel>(c, n);
                                  });
  {
    // The inner scope ends the manager before the worker is stopped and before the session goes.
    ChannelManager manager(new qvjingle::NullMediaEngine, &worker);
    ASSERT_TRUE(manager.Init());
    EXPECT_EQ(manager.CreateSoundChannel(&session, "audio", true), nullptr);
    EXPECT_EQ(manager.CreateVideoChannel(&session, "video", true, nullptr), nullptr);
    EXPECT_EQ(manager.CreateControlChannel(&session, "control"), nullptr);
    EXPECT_EQ(manager.sound_channel_count() + manager.video_channel_count(), 0u);
  }
  EXPECT_EQ(requests, 0);
  worker.Stop();
}

// Each kind and RTCP choice asks the session for its own transport
// channels, and destruction gives every one of them back.
TEST_F(ChannelManagerTest, ChannelsTakeAndGiveBackTheirTransportChannels) {
  struct Case {
    bool video;
    bool rtcp;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {false, false, {"rtp"}},
      {false, true, {"rtp", "rtcp"}},
      {true, false, {"video_rtp"}},
      {true, true, {"video_rtp", "video_rtcp"}},
  };
  ASSERT_TRUE(manager_->Init());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    LogCapture log;
    // Entries of the previous round point to destroyed transports, and the name comparison below
    // needs to start from an empty list.
    transports_.clear();
    calls_.Clear();
    BaseChannel* channel = nullptr;
    if (c.video) {
      channel = manager_->CreateVideoChannel(session_.get(), "video", c.rtcp, nullptr);
    } else {
      channel = manager_->CreateSoundChannel(session_.get(), "audio", c.rtcp);
    }
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(log.Contains("Created channel"));
    std::vector<std::string> names;
    // Order counts as well as content: the RTP transport has to be requested before the RTCP one.
    for (LinkedTransportChannel* t : transports_) names.push_back(t->name());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(LiveTransports(), c.names.size());

    if (c.video) {
      manager_->DestroyVideoChannel(static_cast<VideoChannel*>(channel));
    } else {
      manager_->DestroySoundChannel(static_cast<SoundChannel*>(channel));
    }
    EXPECT_EQ(LiveTransports(), 0u);
    EXPECT_TRUE(log.Contains("Destroyed channel"));
    const std::vector<std::string> lines = calls_.Lines();
    // One destroy per media channel, not per transport: the cases with two transports also expect
    // a single line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "engine destroy"), 1);
  }
  EXPECT_EQ(manager_->sound_channel_count() + manager_->video_channel_count(), 0u);
}

// Packets up to 2048 bytes pass either way; one byte more is dropped with
// its line, and RTCP without an RTCP transport goes nowhere.
TEST_F(ChannelManagerTest, PacketSizesAtTheLimit) {
  ASSERT_TRUE(manager_->Init());
  SoundChannel* sound = manager_->CreateSoundChannel(session_.get(), "audio", true);
  VideoChannel* video = manager_->CreateVideoChannel(session_.get(), "video", false, sound);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->sound_channel(), sound);
  // An unwritable linked transport answers -1 too, which would look the same as a packet refused
  // for its size.
  for (const char* name : {"rtp", "rtcp", "video_rtp"}) SetWritable(name, true);

  struct Case {
    BaseChannel* channel;
    bool rtcp;
    size_t size;
    int answer;
    std::string line;
  };
  // The last case has a small packet on a channel made without RTCP, so its -1 comes from the
  // missing transport and not from the limit.
  const std::vector<Case> cases = {
      {sound, false, 2048, 2048, ""},
      {sound, false, 2049, -1, "Dropping outgoing large RTP packet, size 2049"},
      {sound, true, 2048, 2048, ""},
      {sound, true, 2049, -1, "Dropping outgoing large RTCP packet, size 2049"},
      {video, false, 2048, 2048, ""},
      {video, true, 100, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.rtcp ? " rtcp" : " rtp"));
    LogCapture log;
    const std::string packet(c.size, 'p');
    int answer = 0;
    OnWorker([&] {
      answer = c.rtcp ? c.channel->SendRtcp(packet.data(), packet.size())
                      : c.channel->SendPacket(packet.data(), packet.size());
    });
    EXPECT_EQ(answer, c.answer);
    // An empty line means that the log is not checked for this case, not that it must be empty.
    if (!c.line.empty()) {
      EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    }
  }

  struct Incoming {
    std::string transport;
    size_t size;
    std::string call;
    std::string line;
  };
  // The recorder writes kind, length and at most the first 8 bytes, so 2048 times 'p' on the RTP
  // transport becomes "rtp 2048 pppppppp".
  const std::vector<Incoming> incoming = {
      {"rtp", 2048, "rtp 2048 pppppppp", ""},
      {"rtcp", 2048, "rtcp 2048 pppppppp", ""},
      {"rtp", 2049, "", "Dropping incoming large RTP packet, size 2049"},
      {"rtcp", 2049, "", "Dropping incoming large RTCP packet, size 2049"},
  };
  for (const Incoming& c : incoming) {
    SCOPED_TRACE(c.transport + " " + std::to_string(c.size));
    LogCapture log;
    // Drops what creation and the writable changes recorded, so that only the delivered packet can
    // show up.
    calls_.Clear();
    LinkedTransportChannel* transport = Transport(c.transport);
    OnWorker([&] { transport->Deliver(std::string(c.size, 'p')); });
    const std::vector<std::string> lines = calls_.Lines();
    // An oversized packet must leave no trace in the media channel, only the log line.
    if (c.call.empty()) {
      EXPECT_TRUE(lines.empty());
      EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.call});
    }
  }
}

class ReadyCounter : public sigslot::has_slots<> {
 public:
  void OnReady(SoundChannel*) { ++count; }
  // Atomic because the signal may be raised on the worker while the test thread reads the count.
  std::atomic<int> count{0};
};

TEST_F(ChannelManagerTest, SoundSendsOnlyWhenEnabledAndWritable) {
  ASSERT_TRUE(manager_->Init());
  SoundChannel* sound = manager_->CreateSoundChannel(session_.get(), "audio", true);
  ASSERT_NE(sound, nullptr);
  ReadyCounter ready;
  sound->SignalReady.connect(&ready, &ReadyCounter::OnReady);

  LogCapture log;
  calls_.Clear();
  // RTP alone is not enough while an RTCP transport exists.
  SetWritable("rtp", true);
  EXPECT_FALSE(log.Contains("Channel socket writable"));
  SetWritable("rtcp", true);
  EXPECT_TRUE(log.Contains("Channel socket writable (rtp)"));
  EXPECT_TRUE(log.Contains("Changing voice state, recv=0 send=0"));
  // Becoming writable pushes the state even though the channel is disabled, so both calls arrive
  // with 0 and the ready signal stays silent.
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"playout 0", "send 0"}));
  EXPECT_EQ(ready.count.load(), 0);

  calls_.Clear();
  sound->Enable(true);
  EXPECT_TRUE(log.Contains("Channel enabled"));
  EXPECT_TRUE(log.Contains("Changing voice state, recv=1 send=1"));
  // The log shows send as 0 or 1, but the sound media channel takes an int mode, and sending is
  // passed as 2.
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"playout 1", "send 2"}));
  EXPECT_EQ(ready.count.load(), 1);

  // Enabling an enabled channel changes nothing.
  log.Clear();
  calls_.Clear();
  sound->Enable(true);
  EXPECT_EQ(log.Text(), "");
  EXPECT_TRUE(calls_.Lines().empty());

  // Losing RTCP alone makes the whole channel unwritable. Sending stops while receiving, which
  // depends only on being enabled, goes on.
  SetWritable("rtcp", false);
  EXPECT_TRUE(log.Contains("Channel socket not writable (rtp)"));
  EXPECT_TRUE(log.Contains("Changing voice state, recv=1 send=0"));
  // The signal marks the gain of sending, so losing it must not raise the count.
  EXPECT_EQ(ready.count.load(), 1);

  // Destruction disables first.
  log.Clear();
  manager_->DestroySoundChannel(sound);
  const std::string text = log.Text();
  EXPECT_LT(text.find("Channel disabled"), text.find("Destroyed channel"));
}

TEST_F(ChannelManagerTest, VideoStateFollowsEnableAndWritability) {
  ASSERT_TRUE(manager_->Init());
  VideoChannel* video = manager_->CreateVideoChannel(session_.get(), "video", false, nullptr);
  ASSERT_NE(video, nullptr);
  LogCapture log;
  calls_.Clear();
  video->Enable(true);
  EXPECT_TRUE(log.Contains("Changing video state, recv=1 send=0"));
  SetWritable("video_rtp", true);
  EXPECT_TRUE(log.Contains("Channel socket writable (video_rtp)"));
  EXPECT_TRUE(log.Contains("Changing video state, recv=1 send=1"));
  // Each state change pushes both values, even an unchanged one: enabling gives "render 1", "send
  // 0", and turning writable repeats "render 1" before "send 1".
  EXPECT_EQ(calls_.Lines(),
            (std::vector<std::string>{"render 1", "send 0", "render 1", "send 1"}));
}

// The session's offers and answers reach the channel's worker as the
// description of its own content.
TEST_F(ChannelManagerTest, SessionStatesSetTheMatchingDescription) {
  ASSERT_TRUE(manager_->Init());
  auto local = std::make_unique<cricket::SessionDescription>();
  // Local holds only audio and remote only video, so each state can match one channel. After
  // STATE_SENTINITIATE the sound channel finds "audio" in the local description, while the video
  // channel finds no content of its own and logs nothing.
  local->AddContent("audio", "rtp", nullptr);
  auto remote = std::make_unique<cricket::SessionDescription>();
  remote->AddContent("video", "rtp", nullptr);
  session_->SetDescriptions(std::move(local), std::move(remote));
  SoundChannel* sound = manager_->CreateSoundChannel(session_.get(), "audio", false);
  VideoChannel* video = manager_->CreateVideoChannel(session_.get(), "video", false, sound);
  ASSERT_NE(video, nullptr);

  struct Case {
    cricket::BaseSession::State state;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {cricket::BaseSession::STATE_SENTINITIATE, {"Setting local voice description"}},
      {cricket::BaseSession::STATE_RECEIVEDINITIATE, {"Setting remote video description"}},
      {cricket::BaseSession::STATE_SENTACCEPT, {"Setting local voice description"}},
      {cricket::BaseSession::STATE_RECEIVEDACCEPT, {"Setting remote video description"}},
      {cricket::BaseSession::STATE_INPROGRESS, {}},
  };
  const std::vector<std::string> all = {"Setting local voice description",
                                        "Setting remote voice description",
                                        "Setting local video description",
                                        "Setting remote video description"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    LogCapture log;
    session_->EnterState(c.state);
    // EnterState runs on the test thread and the channels do their part on the worker, so the log
    // is complete only once that queue is empty.
    ASSERT_TRUE(qvtest::DrainThread(&worker_));
    // Checks all four lines each time, so a description applied to the wrong channel or side fails
    // as well as a missing one.
    for (const std::string& line : all) {
      const bool expected = std::find(c.lines.begin(), c.lines.end(), line) != c.lines.end();
      EXPECT_EQ(log.Contains(line), expected) << line;
    }
  }
}

// The relay thread's packets reach the transport channel on the worker.
TEST_F(ChannelManagerTest, PacketsFromAnotherThreadGoOutOnTheWorker) {
  ASSERT_TRUE(manager_->Init());
  SoundChannel* sound = manager_->CreateSoundChannel(session_.get(), "audio", false);
  ASSERT_NE(sound, nullptr);
  std::thread relay([&] {
    EXPECT_EQ(sound->media_channel()->SendThroughInterface("early", 5), -1);
  });
  // Joined before the transport turns writable, which makes the failure of "early" certain rather
  // than a race.
  relay.join();
  SetWritable("rtp", true);
  std::thread writer([&] {
    EXPECT_EQ(sound->media_channel()->SendThroughInterface("packet", 6), 6);
  });
  writer.join();
  // The writer gets its 6 back without waiting for the worker; the packet is in the transport only
  // after the queue has drained.
  ASSERT_TRUE(qvtest::DrainThread(&worker_));
  LinkedTransportChannel* rtp = Transport("rtp");
  std::vector<std::string> sent;
  // Copied on the worker because the transport's list has no lock of its own.
  OnWorker([&] { sent = rtp->sent(); });
  // "early" is absent: a refused packet is not kept for when the transport opens.
  EXPECT_EQ(sent, std::vector<std::string>{"packet"});
}

// Control channels: made for the reliable channels only, reporting to the
// session's signalling thread; the engine makes each by the channel's name,
// its transport is the channel's within the session's content (the common
// content carries "data"); destruction lets the reliable channel finish
// its transport work before the engine gets it back.
TEST_F(ChannelManagerTest, ControlChannelsWrapTheReliableChannels) {
  ASSERT_TRUE(manager_->Init());
  struct Case {
    const char* content;
    const char* channel;
  };
  for (const Case& c : {Case{"control", ""}, Case{"rvideo", ""}, Case{"data", ""}, Case{"Common", "data"}}) {
    SCOPED_TRACE(c.content);
    calls_.Clear();
    qvjingle::ControlChannel* control = manager_->CreateControlChannel(session_.get(), c.content, nullptr, c.channel);
    ASSERT_NE(control, nullptr);
    // An empty channel name falls back to the content name: "control" with "" connects as
    // "control/control", "Common" with "data" as "Common/data".
    const std::string channel = *c.channel ? c.channel : c.content;
    EXPECT_EQ(control->content_name(), c.content);
    EXPECT_EQ(control->channel_name(), channel);
    ASSERT_NE(control->media_channel(), nullptr);
    EXPECT_TRUE(control->Connect());
    manager_->DestroyControlChannel(control);
    // The exact list also shows that destruction does not ask the media channel to release its
    // transport itself.
    EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"connect " + std::string(c.content) + "/" + channel,
                                                         "finish transport work", "engine destroy"}));
  }
  // Without a channel name the engine is asked for "Common", which is not one of its three
  // reliable names.
  EXPECT_EQ(manager_->CreateControlChannel(session_.get(), "Common"), nullptr) << "no reliable channel of that name";
  EXPECT_EQ(manager_->CreateControlChannel(session_.get(), "rvoice"), nullptr);
  // Neither the destroyed channels nor the refused creates may leave an entry behind.
  EXPECT_EQ(manager_->control_channel_count(), 0u);
}

TEST_F(ChannelManagerTest, TerminateDestroysEveryChannel) {
  ASSERT_TRUE(manager_->Init());
  SoundChannel* sound = manager_->CreateSoundChannel(session_.get(), "audio", true);
  manager_->CreateVideoChannel(session_.get(), "video", true, sound);
  manager_->CreateVideoChannel(session_.get(), "pvideo", false, nullptr);
  manager_->CreateControlChannel(session_.get(), "control");
  // Two for sound, two for the first video and one for the second. The control channel adds none,
  // as its recorder opens no transport.
  EXPECT_EQ(LiveTransports(), 5u);
  manager_->Terminate();
  EXPECT_FALSE(manager_->initialized());
  EXPECT_EQ(LiveTransports(), 0u);
  EXPECT_EQ(manager_->sound_channel_count() + manager_->video_channel_count(), 0u);
  const std::vector<std::string> lines = calls_.Lines();
  // One for each media channel: sound, both videos and control.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "engine destroy"), 4);
  EXPECT_EQ(manager_->control_channel_count(), 0u);
  // The engine has to be terminated last, since it is the one that deletes the media channels.
  EXPECT_EQ(lines.back(), "engine terminate");
  // Destroys after Terminate do nothing.
  manager_->DestroySoundChannel(sound);
}

}  // namespace
