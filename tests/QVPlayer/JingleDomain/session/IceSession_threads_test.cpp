// Sessions whose transports are libnice agents on worker threads of their
// own: the candidates and credentials the session stanzas carry let ICE
// connect over 127.0.0.1, and packets pass both ways.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/QVJingleMediaSession.h"
#include "QVPlayer/JingleDomain/channels/CompositeMediaEngine.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/session/NiceSessionTransport.h"
#include "base/GlibSocketServer.h"
#include "base/xml/XmlElement.h"
#include "base/Thread.h"
#include "tests/QVPlayer/JingleDomain/SessionTestNetwork.h"
#include "tests/support/ThreadTasks.h"

namespace {

using cricket::Session;
using cricket::TransportChannel;
using qvtest::SessionTestClient;
using qvtest::SessionTestNetwork;

// Two clients call each other over an in-memory signalling network while their transports run on
// separate worker threads. The test thread pumps stanzas, channel work is handed to the worker
// that owns it, and results come back through locked state. One test follows channels until they
// are writable and passes packets; the other reads the sent stanzas to see which candidates went
// out under which content.
const char kA[] = "alice@qv.test/peermedia-a";
const char kB[] = "alice@qv.test/peermedia-b";

// A worker thread whose GLib context runs the agents.
struct Worker {
  Worker() {
    thread.SetName("ice-worker", this);
    thread.Start();
  }
  ~Worker() { thread.Stop(); }
  // Send returns after the task has run on the worker, so the task can live on this stack and
  // callers' lambdas may capture locals by reference.
  void Run(const std::function<void()>& body) {
    qvtest::PostedTask task(body);
    thread.Send(&task);
  }
  // Must stay ahead of the thread: members are built in this order and destroyed in reverse, so
  // the thread never outlives the server it points to.
  talk_base::GlibSocketServer server;
  talk_base::Thread thread{&server};
};

// What the channels of one side saw, from the worker thread.
class ChannelWatch : public sigslot::has_slots<> {
 public:
  void Watch(TransportChannel* channel) {
    channel->SignalWritableState.connect(this, &ChannelWatch::OnWritable);
    channel->SignalReadPacket.connect(this, &ChannelWatch::OnPacket);
    // Records the present state after connecting, since a channel that is already writable might
    // not signal again.
    OnWritable(channel);
  }
  void OnWritable(TransportChannel* channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by content and channel name, so repeated signals overwrite one entry and a channel
    // that stops being writable is counted out again.
    writable_[channel->content_name() + "/" + channel->name()] = channel->writable();
    changed_.notify_all();
  }
  void OnPacket(TransportChannel* channel, const char* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back(channel->content_name() + "/" + channel->name() + ":" +
                       std::string(data, length));
    changed_.notify_all();
  }
  // Called from the test thread while the worker may be updating the map, hence the lock.
  size_t WritableCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (const auto& [name, writable] : writable_) count += writable ? 1 : 0;
    return count;
  }
  // Returns a copy, so the caller can examine it after the lock is released.
  std::vector<std::string> Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, bool> writable_;
  std::vector<std::string> packets_;
};

// The worker is captured by pointer and must outlive every transport made here. Thread::Current()
// is evaluated when the factory is called, so the signalling thread is the one on which the
// session asks for its transport.
cricket::SessionTransportFactory NiceFactory(Worker* worker) {
  return [worker](bool controlling) -> std::unique_ptr<cricket::SessionTransport> {
    cricket::IceServers servers;
    // Limits gathering to loopback, which keeps the candidates the same whatever network
    // interfaces the machine has.
    servers.local_addresses = {"127.0.0.1"};
    return std::make_unique<cricket::NiceSessionTransport>(
        talk_base::Thread::Current(), &worker->thread, worker->server.context(), controlling,
        servers);
  };
}

// Pumps the signalling thread until `done` or 30 s.
template <class Done>
bool PumpUntil(SessionTestNetwork* network, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Both steps are needed: Pump moves stanzas between the clients, and ProcessMessages runs what
    // the workers post back to this thread.
    network->Pump();
    network->thread()->ProcessMessages(10);
  }
  return true;
}

TEST(IceSessionTest, ChannelsOfBothSidesBecomeWritableAndCarryPackets) {
  SessionTestNetwork network;
  // Workers and watches are declared outside the inner block so that they outlive the clients,
  // whose channels and transports refer to them.
  Worker worker_a, worker_b;
  ChannelWatch watch_a, watch_b;
  {
    SessionTestClient a(&network, kA, NiceFactory(&worker_a), &worker_a.thread);
    SessionTestClient b(&network, kB, NiceFactory(&worker_b), &worker_b.thread);
    network.Join(&a);
    network.Join(&b);
    Session* call = a.Call(kB);
    network.Pump();
    Session* received = b.manager().GetSession(call->id());
    ASSERT_NE(received, nullptr);
    ASSERT_EQ(call->state(), cricket::BaseSession::STATE_RECEIVEDACCEPT);

    const std::vector<std::pair<std::string, std::string>> channels = {
        {"audio", "rtp"}, {"audio", "rtcp"}, {"control", "control"}};
    TransportChannel* a_rtp = nullptr;
    TransportChannel* b_control = nullptr;
    // Channels are created and watched on their own worker, where their signals are also raised.
    worker_a.Run([&] {
      for (const auto& [content, name] : channels) watch_a.Watch(call->CreateChannel(content, name));
      a_rtp = call->GetChannel("audio", "rtp");
    });
    worker_b.Run([&] {
      for (const auto& [content, name] : channels)
        watch_b.Watch(received->CreateChannel(content, name));
      b_control = received->GetChannel("control", "control");
    });
    // Ready when all three channels are writable on both sides; the counts are printed if time
    // runs out.
    ASSERT_TRUE(PumpUntil(&network, [&] {
      return watch_a.WritableCount() == channels.size() && watch_b.WritableCount() == channels.size();
    })) << watch_a.WritableCount() << " " << watch_b.WritableCount();

    // SendPacket returns the number of bytes taken, here 4. It runs on the worker, like the
    // channel's other calls.
    worker_a.Run([&] { EXPECT_EQ(a_rtp->SendPacket("to-b", 4), 4); });
    worker_b.Run([&] { EXPECT_EQ(b_control->SendPacket("to-a", 4), 4); });
    ASSERT_TRUE(PumpUntil(&network, [&] {
      return !watch_a.Packets().empty() && !watch_b.Packets().empty();
    }));
    EXPECT_EQ(watch_b.Packets().front(), "audio/rtp:to-b");
    EXPECT_EQ(watch_a.Packets().front(), "control/control:to-a");

    // Ending the session tears the agents down on their workers.
    call->Terminate();
    ASSERT_TRUE(PumpUntil(&network, [&] {
      return a.manager().session_count() == 0 && b.manager().session_count() == 0;
    }));
  }
  // Done after both clients are destroyed but while the workers still run, so that work left over
  // from the teardown can finish.
  EXPECT_TRUE(qvtest::DrainThread(&worker_a.thread));
  EXPECT_TRUE(qvtest::DrainThread(&worker_b.thread));
}

// The components of the candidates that each content's transport-info
// stanzas carried, by content name.
std::map<std::string, std::set<std::string>> CandidateComponents(const std::vector<std::string>& sent) {
  std::map<std::string, std::set<std::string>> found;
  for (const std::string& text : sent) {
    std::unique_ptr<buzz::XmlElement> iq(buzz::XmlElement::ForStr(text));
    // Text that does not parse, or a stanza without a child, is skipped instead of failing the
    // test.
    const buzz::XmlElement* jingle = iq ? iq->FirstElement() : nullptr;
    if (!jingle || jingle->Attr(buzz::QName("", "action")) != "transport-info") continue;
    for (const buzz::XmlElement* content = jingle->FirstElement(); content; content = content->NextElement()) {
      // Indexing creates the entry even if no candidate follows, so an unexpected content name
      // shows up with an empty set and spoils the comparison.
      std::set<std::string>& components = found[content->Attr(buzz::QName("", "name"))];
      for (const buzz::XmlElement* transport = content->FirstElement(); transport;
           transport = transport->NextElement()) {
        for (const buzz::XmlElement* candidate = transport->FirstElement(); candidate;
             candidate = candidate->NextElement())
          components.insert(candidate->Attr(buzz::QName("", "component")));
      }
    }
  }
  return found;
}

// A call as the media session makes it, over libnice agents: each
// content's candidates travel under the content's own name (the common
// content's "data" channel under "Common"), and the sound, whose channel is
// made without RTCP, gathers one component.
TEST(IceSessionTest, EachContentsCandidatesTravelUnderItsNameWithItsComponents) {
  SessionTestNetwork network;
  Worker worker_a, worker_b;
  {
    SessionTestClient a(&network, kA, NiceFactory(&worker_a), &worker_a.thread, new qvjingle::NullMediaEngine());
    SessionTestClient b(&network, kB, NiceFactory(&worker_b), &worker_b.thread, new qvjingle::NullMediaEngine());
    network.Join(&a);
    network.Join(&b);
    qvjingle::QVJingleMediaSession* call = a.client().CreateMediaSession(false);
    call->set_remote_jid(kB);
    Session* session = call->InitiateSession(kB, qvjingle::kContentTypeRtp);
    ASSERT_NE(session, nullptr);
    // Component 1 alone for each content. Were the sound's channel made with RTCP, a second
    // component would be expected, giving "audio" two entries.
    const std::map<std::string, std::set<std::string>> expected = {
        {"audio", {"1"}}, {"control", {"1"}}, {"rvideo", {"1"}}, {"Common", {"1"}}};
    // Every content's host candidate on 127.0.0.1 comes within moments of
    // the accept; what comes later is checked along with it.
    EXPECT_TRUE(PumpUntil(&network, [&] {
      return CandidateComponents(a.sent) == expected && CandidateComponents(b.sent) == expected;
    }));
    // Repeats the comparison so that a failure prints the maps of both sides, which the wait above
    // cannot do.
    EXPECT_EQ(CandidateComponents(a.sent), expected);
    EXPECT_EQ(CandidateComponents(b.sent), expected);
    call->TerminateSession(session);
    ASSERT_TRUE(PumpUntil(&network, [&] {
      return a.manager().session_count() == 0 && b.manager().session_count() == 0;
    }));
  }
  EXPECT_TRUE(qvtest::DrainThread(&worker_a.thread));
  EXPECT_TRUE(qvtest::DrainThread(&worker_b.thread));
}

}  // namespace
