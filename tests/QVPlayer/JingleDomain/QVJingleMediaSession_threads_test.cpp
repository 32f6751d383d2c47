// The media session over two in-process session stacks whose transports
// are in-memory channels the test makes writable by hand: the channels it
// makes per content, readiness, a failing engine, removal and the call's
// self-destruction, and the session client's part in them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/channels/ChannelManager.h"
#include "QVPlayer/JingleDomain/ChannelReadiness.h"
#include "QVPlayer/JingleDomain/channels/CompositeMediaEngine.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/channels/ControlMediaChannel.h"
#include "QVPlayer/JingleDomain/QVJingleMediaSession.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "base/GlibSocketServer.h"
#include "base/Thread.h"
#include "tests/QVPlayer/JingleDomain/SessionTestNetwork.h"
#include "tests/support/ThreadTasks.h"

namespace {

using qvjingle::ChannelReadiness;
using qvjingle::QVJingleMediaSession;
using qvjingle::QVJingleStreamHub;

const char kA[] = "alice@qv.test/peermedia-a";
const char kB[] = "alice@qv.test/peermedia-b";
constexpr std::chrono::milliseconds kLong{10000};
// The transport channels of a call without video, each named after the
// session content it travels in (the common content carries "data").
const std::set<std::string> kCallTransports = {"audio/rtp", "control/control", "rvideo/rvideo", "Common/data"};
// Only for waits that must answer false.
constexpr std::chrono::milliseconds kShort{100};

class WritableChannel : public qvtest::DeadTransportChannel {
 public:
  using qvtest::DeadTransportChannel::DeadTransportChannel;
  using cricket::TransportChannel::set_writable;
};

// Fake transports whose channels the test can make writable (on the worker).
class WritableTransport : public qvtest::FakeSessionTransport {
 public:
  using qvtest::FakeSessionTransport::FakeSessionTransport;
  cricket::TransportChannel* CreateChannel(const std::string& content,
                                           const std::string& channel) override {
    auto& slot = channels_[{content, channel}];
    if (!slot) slot = std::make_unique<WritableChannel>(content, channel);
    return slot.get();
  }
  cricket::TransportChannel* GetChannel(const std::string& content,
                                        const std::string& channel) override {
    auto it = channels_.find({content, channel});
    return it == channels_.end() ? nullptr : it->second.get();
  }
  void DestroyChannel(const std::string& content, const std::string& channel) override {
    channels_.erase({content, channel});
  }
  WritableChannel* Find(const std::string& content, const std::string& channel) {
    auto it = channels_.find({content, channel});
    return it == channels_.end() ? nullptr : it->second.get();
  }
  // "content/channel" of every channel asked for.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : channels_) names.insert(entry.first.first + "/" + entry.first.second);
    return names;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::unique_ptr<WritableChannel>> channels_;
};

// A hub whose n-th create (counting from 1, 0 for never) makes nothing,
// and which remembers the reliable media channels it made.
class ScriptedHub : public QVJingleStreamHub {
 public:
  explicit ScriptedHub(int fail_at) : QVJingleStreamHub(nullptr, false), fail_at_(fail_at) {}

  qvjingle::SoundMediaChannel* CreateSoundChannel() override {
    return Fails() ? nullptr : QVJingleStreamHub::CreateSoundChannel();
  }
  qvjingle::VideoMediaChannel* CreateVideoChannel(qvjingle::SoundMediaChannel* sound) override {
    return Fails() ? nullptr : QVJingleStreamHub::CreateVideoChannel(sound);
  }
  qvjingle::ControlMediaChannel* CreateControlChannel(const std::string& name) override {
    if (Fails()) return nullptr;
    qvjingle::ControlMediaChannel* made = QVJingleStreamHub::CreateControlChannel(name);
    std::lock_guard<std::mutex> lock(mutex_);
    reliable_[name] = made;
    return made;
  }
  qvjingle::ControlMediaChannel* Reliable(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = reliable_.find(name);
    return it == reliable_.end() ? nullptr : it->second;
  }

 private:
  bool Fails() { return ++creates_ == fail_at_; }
  const int fail_at_;
  std::atomic<int> creates_{0};
  std::mutex mutex_;
  std::map<std::string, qvjingle::ControlMediaChannel*> reliable_;
};

class ScriptedMediaSession : public QVJingleMediaSession {
 public:
  ScriptedMediaSession(qvjingle::QVJingleSessionManager* client, int fail_at)
      : QVJingleMediaSession(client, false), fail_at_(fail_at) {}
  ScriptedHub* scripted_hub() { return static_cast<ScriptedHub*>(hub()); }

 protected:
  QVJingleStreamHub* MakeHub(bool) override { return new ScriptedHub(fail_at_); }

 private:
  const int fail_at_;
};

class MediaSessionTest : public testing::Test {
 protected:
  MediaSessionTest() : worker_(&glib_) {
    worker_.SetName("worker", nullptr);
    worker_.Start();
    a_ = MakeClient(kA, &a_transports_);
    b_ = MakeClient(kB, &b_transports_);
  }
  ~MediaSessionTest() override {
    a_.reset();
    b_.reset();
    worker_.Stop();
  }

  std::unique_ptr<qvtest::SessionTestClient> MakeClient(const char* jid,
                                                        std::vector<WritableTransport*>* made) {
    auto factory = [made](bool controlling) -> std::unique_ptr<cricket::SessionTransport> {
      auto transport = std::make_unique<WritableTransport>(controlling);
      made->push_back(transport.get());
      return transport;
    };
    auto client = std::make_unique<qvtest::SessionTestClient>(&network_, jid, factory, &worker_,
                                                              new qvjingle::NullMediaEngine());
    network_.Join(client.get());
    return client;
  }

  void OnWorker(std::function<void()> body) {
    qvtest::PostedTask task(std::move(body));
    worker_.Send(&task);
  }
  void MakeSoundWritable(WritableTransport* transport) {
    OnWorker([transport] { transport->Find(qvjingle::kContentNameAudio, "rtp")->set_writable(true); });
  }
  static void ReportWritable(qvjingle::ControlMediaChannel* channel) {
    ASSERT_NE(channel, nullptr);
    channel->SignalWritable(channel);
  }
  qvjingle::ChannelManager* channels(qvtest::SessionTestClient* client) {
    return client->client().channel_manager();
  }

  qvtest::SessionTestNetwork network_;
  talk_base::GlibSocketServer glib_;  // the reliable channels' pseudo-TCP runs on its context
  talk_base::Thread worker_;
  std::vector<WritableTransport*> a_transports_, b_transports_;
  std::unique_ptr<qvtest::SessionTestClient> a_, b_;
};

TEST(MediaSessionContentType, ChannelNameIsWhatFollowsTheFirstColon) {
  struct Case {
    std::string content_type, type, channel;
  } cases[] = {
      {"Common session:files", "Common session", "files"},
      {"Common session", "Common session", ""},
      {"x Common session:a:b", "Common session", "a:b"},
      {"urn:xmpp:jingle:apps:rtp:1", "urn:xmpp:jingle:apps:rtp:1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    std::string type, channel;
    QVJingleMediaSession::SplitContentType(c.content_type, &type, &channel);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(channel, c.channel);
  }
}

TEST(ChannelReadinessTest, AnswersByInclusionOfTheMask) {
  using R = ChannelReadiness;
  struct Case {
    int ready;
    int mask;
    bool answer;
  } cases[] = {
      {R::kControl, R::kControlOnly, true},
      {R::kControl | R::kRVideo, R::kControlOnly, true},  // 0x85 holds 0x04
      {R::kRVideo, R::kControlOnly, false},
      {R::kSound | R::kControl, R::kHub, false},
      {R::kSound | R::kControl | R::kRVideo, R::kHub, true},
      {0x80, R::kRVideo, false},  // rvideo is both of its bits
      {0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.ready << " for " << c.mask);
    ChannelReadiness readiness;
    readiness.SetJid(kB);
    readiness.Add(c.ready);
    EXPECT_EQ(readiness.Wait(kB, c.mask, c.answer ? kLong : kShort), c.answer);
    EXPECT_FALSE(readiness.Wait(kA, c.mask, kLong)) << "another JID answers false at once";
  }
}

TEST(ChannelReadinessTest, WaiterIsWokenByTheBitsAndByClose) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "ready");
    auto readiness = std::make_shared<ChannelReadiness>();
    readiness->SetJid(kB);
    std::atomic<int> answer{-1};
    std::thread waiter([&answer, held = readiness] {
      answer = held->Wait(kB, ChannelReadiness::kHub, std::chrono::milliseconds(60000));
    });
    if (close) {
      readiness->Close();
      readiness.reset();  // the waiter's copy keeps it whole
    } else {
      readiness->Add(ChannelReadiness::kSound);
      readiness->Add(ChannelReadiness::kControl | ChannelReadiness::kRVideo);
    }
    waiter.join();
    EXPECT_EQ(answer.load(), close ? 0 : 1);
  }
}

// Which channels of a call report writable, and what the waits answer.
TEST_F(MediaSessionTest, ReadinessOfTheCallsChannels) {
  struct Case {
    bool sound, control, rvideo;
    int mask;
    bool answer;
  } cases[] = {
      {false, true, false, ChannelReadiness::kControlOnly, true},
      {false, true, true, ChannelReadiness::kControlOnly, true},
      {false, false, true, ChannelReadiness::kControlOnly, false},
      {true, true, true, ChannelReadiness::kHub, true},
      {false, true, true, ChannelReadiness::kHub, false},
      {true, false, false, ChannelReadiness::kSound, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sound << c.control << c.rvideo << " mask " << c.mask);
    a_transports_.clear();
    ScriptedMediaSession call(&a_->client(), 0);
    cricket::Session* session = call.InitiateSession(kB, qvjingle::kContentTypeRtp);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(call.sessions().size(), 1u);
    ASSERT_EQ(a_transports_.size(), 1u);
    EXPECT_FALSE(call.WaitChannelsReady(kB, c.mask, kShort)) << "nothing is ready yet";
    // The peer accepts: the reliable channels start and the sound channel
    // is enabled, so that it reports once its transport is writable.
    network_.Pump();
    ASSERT_EQ(session->state(), cricket::BaseSession::STATE_RECEIVEDACCEPT);
    if (c.sound) MakeSoundWritable(a_transports_[0]);
    if (c.control) ReportWritable(call.scripted_hub()->Reliable(qvjingle::kContentNameControl));
    if (c.rvideo) ReportWritable(call.scripted_hub()->Reliable(qvjingle::kContentNameRVideo));
    EXPECT_EQ(call.WaitChannelsReady(kB, c.mask, c.answer ? kLong : kShort), c.answer);
    EXPECT_FALSE(call.WaitChannelsReady(kA, 0, kLong)) << "only the channels' JID is answered";
    // The data channel's readiness is no bit of the call's.
    ReportWritable(call.scripted_hub()->Reliable("data"));
    EXPECT_EQ(call.readiness()->flags() & ~(ChannelReadiness::kHub), 0);
    call.RemoveSession(session);
    a_->manager().DestroySession(session);
  }
  network_.Pump();
}

// Creates counted in the order the offer asks for them: sound, control,
// rvideo, data. Whichever fails, nothing stays made and the session is not
// the call's; it is initiated all the same.
TEST_F(MediaSessionTest, FailedCreationLeavesNoChannels) {
  for (int fail_at : {1, 2, 3, 4, 0}) {
    SCOPED_TRACE(fail_at);
    ScriptedMediaSession call(&a_->client(), fail_at);
    cricket::Session* session = call.InitiateSession(kB, qvjingle::kContentTypeRtp);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->state(), cricket::BaseSession::STATE_SENTINITIATE);
    const bool failed = fail_at != 0;
    EXPECT_EQ(call.sessions().size(), failed ? 0u : 1u);
    EXPECT_EQ(channels(a_.get())->sound_channel_count(), failed ? 0u : 1u);
    EXPECT_EQ(channels(a_.get())->control_channel_count(), failed ? 0u : 3u);
    EXPECT_EQ(call.hub()->WaitUntilNoChannels(std::chrono::milliseconds(0)), failed);
    call.RemoveSession(session);
    EXPECT_EQ(channels(a_.get())->control_channel_count(), 0u);
    EXPECT_EQ(channels(a_.get())->sound_channel_count(), 0u);
    EXPECT_TRUE(call.hub()->WaitUntilNoChannels(kLong));
    a_->manager().DestroySession(session);
  }
  network_.Pump();
}

class CallWatcher : public sigslot::has_slots<> {
 public:
  void Watch(qvjingle::QVJingleSessionManager* client) {
    client->SignalMediaSessionCreate.connect(this, &CallWatcher::OnCreate);
    client->SignalMediaSessionDestroy.connect(this, &CallWatcher::OnDestroy);
  }
  void OnCreate(QVJingleMediaSession* call) {
    created.insert(call);
    call->SignalSessionState.connect(this, &CallWatcher::OnState);
  }
  void OnDestroy(QVJingleMediaSession* call) { destroyed.insert(call); }
  void OnState(QVJingleMediaSession*, cricket::Session*, cricket::BaseSession::State state) {
    states.push_back(state);
  }
  std::set<QVJingleMediaSession*> created, destroyed;
  std::vector<cricket::BaseSession::State> states;
};

// An outgoing call through the session client, admitted on the other side
// into a media session of its own; terminated from either side, each call
// loses its channels and destroys itself, and the peer is let go.
TEST_F(MediaSessionTest, CallsEndWithTheirSessionsOnBothSides) {
  for (bool from_initiator : {true, false}) {
    SCOPED_TRACE(from_initiator ? "terminated by the initiator" : "by the responder");
    CallWatcher watch_a, watch_b;
    watch_a.Watch(&a_->client());
    watch_b.Watch(&b_->client());
    b_->auto_accept = false;
    QVJingleMediaSession* outgoing = a_->client().CreateMediaSession(false);
    outgoing->set_remote_jid(kB);
    cricket::Session* session = outgoing->InitiateSession(kB, qvjingle::kContentTypeRtp);
    ASSERT_NE(session, nullptr);
    const std::string sid = session->id();
    network_.Pump();

    QVJingleMediaSession* incoming = b_->client().current_media_session();
    ASSERT_NE(incoming, nullptr);
    EXPECT_TRUE(incoming->incoming());
    EXPECT_EQ(b_->client().peer_jid(), kA);
    cricket::Session* received = b_->manager().GetSession(sid);
    ASSERT_TRUE(incoming->HasSession(received));
    EXPECT_EQ(channels(b_.get())->sound_channel_count(), 1u);
    EXPECT_EQ(channels(b_.get())->control_channel_count(), 3u);
    // The incoming call's reliable channels are connected at once.
    ASSERT_EQ(b_transports_.size(), 1u);
    EXPECT_EQ(b_transports_[0]->Names(), kCallTransports);
    EXPECT_EQ(watch_b.states, std::vector<cricket::BaseSession::State>{
                                  cricket::BaseSession::STATE_RECEIVEDINITIATE});

    incoming->AcceptSession(received);
    network_.Pump();
    EXPECT_EQ(session->state(), cricket::BaseSession::STATE_RECEIVEDACCEPT);
    // On accept the outgoing side connects every reliable channel too.
    ASSERT_EQ(a_transports_.size(), 1u);
    EXPECT_EQ(a_transports_[0]->Names(), kCallTransports);
    // A session of another call is not this call's to end.
    outgoing->TerminateSession(received);
    EXPECT_TRUE(incoming->HasSession(received));

    (from_initiator ? outgoing : incoming)->TerminateSession(from_initiator ? session : received);
    network_.Pump();
    EXPECT_EQ(watch_a.destroyed.count(outgoing), 1u);
    EXPECT_EQ(watch_b.destroyed.count(incoming), 1u);
    EXPECT_EQ(a_->client().media_session_count(), 0u);
    EXPECT_EQ(b_->client().media_session_count(), 0u);
    for (auto* side : {a_.get(), b_.get()}) {
      EXPECT_EQ(channels(side)->sound_channel_count(), 0u);
      EXPECT_EQ(channels(side)->control_channel_count(), 0u);
    }
    EXPECT_EQ(b_->client().peer_jid(), "");
    a_transports_.clear();
    b_transports_.clear();
  }
}

// Message 1 destroys the call only once no session is left.
TEST_F(MediaSessionTest, CallStaysWhileASessionRemains) {
  QVJingleMediaSession* call = a_->client().CreateMediaSession(false);
  const uint32_t id = call->GetId();
  cricket::Session* first = call->InitiateSession(kB, qvjingle::kContentTypeRtp);
  cricket::Session* second = call->InitiateSession(kB, qvjingle::kContentTypeRtp);
  ASSERT_TRUE(first && second);
  call->RemoveSession(first);
  a_->manager().DestroySession(first);
  network_.Pump();
  ASSERT_EQ(a_->client().FindMediaSession(id), call);
  EXPECT_EQ(channels(a_.get())->sound_channel_count(), 1u);
  a_->manager().DestroySession(second);  // the client removes it from the call
  network_.Pump();
  EXPECT_EQ(a_->client().FindMediaSession(id), nullptr);
  EXPECT_EQ(channels(a_.get())->sound_channel_count(), 0u);
}

// TerminateAll ends every session and returns with the hub empty, on the
// signalling thread that the sessions' removal needs.
TEST_F(MediaSessionTest, TerminateAllEmptiesTheHub) {
  b_->auto_accept = true;
  QVJingleMediaSession* call = a_->client().CreateMediaSession(false);
  const uint32_t id = call->GetId();
  for (int i = 0; i < 2; ++i) ASSERT_NE(call->InitiateSession(kB, qvjingle::kContentTypeRtp), nullptr);
  network_.Pump();
  EXPECT_TRUE(call->TerminateAll());
  EXPECT_TRUE(call->sessions().empty());
  EXPECT_EQ(channels(a_.get())->control_channel_count(), 0u);
  network_.Pump();
  EXPECT_EQ(a_->client().FindMediaSession(id), nullptr);
  EXPECT_EQ(b_->client().media_session_count(), 0u);
}

}  // namespace
