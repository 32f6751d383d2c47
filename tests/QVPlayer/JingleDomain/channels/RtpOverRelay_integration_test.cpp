// Sound RTP between two ICE agents that may use relay candidates only:
// every packet goes through a coturn server on 127.0.0.1, whose log shows
// the allocations for both sides.

#include <gtest/gtest.h>
#include <nice/agent.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/channels/ChannelManager.h"
#include "QVPlayer/JingleDomain/channels/CompositeMediaEngine.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "QVPlayer/JingleDomain/channels/SoundChannel.h"
#include "base/ByteOrder.h"
#include "tests/QVPlayer/JingleDomain/channels/RtpChannelTestSupport.h"
#include "tests/support/CoturnFixture.h"
#include "tests/support/FakeBaseSession.h"
#include "tests/support/NiceAgentPair.h"

namespace {

// Matches may overlap, because each search resumes one character after the last hit: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(RtpOverRelayTest, SoundGoesThroughTheRelayAllocations) {
  // The relay on a port free for both its listeners, serving before the
  // agents start (a port that was merely free for UDP could leave it
  // retrying a TCP listener that another process holds).
  qvtest::CoturnServer turn;
  // The pair is declared after the relay and so is destroyed before it: the server is still there
  // while the agents shut down, also when a failed assertion leaves the test early.
  qvtest::NiceAgentPair pair(
      1, qvtest::TurnRelay{"127.0.0.1", static_cast<unsigned>(turn.Port()), turn.User(), turn.Password()});

  // The hub is reference counted by hand and sound is only borrowed from the manager. Members are
  // destroyed in reverse order, so on an early return the manager goes before the session its
  // channel was created with.
  struct Side {
    qvjingle::QVJingleStreamHub* hub = nullptr;
    std::unique_ptr<qvtest::FakeBaseSession> session;
    std::unique_ptr<qvjingle::ChannelManager> manager;
    qvjingle::SoundChannel* sound = nullptr;
  };
  Side sides[2];
  for (int index = 0; index < 2; ++index) {
    Side& side = sides[index];
    // Exactly one side, index 0, gets true here and in Init, so the two hubs take opposite roles.
    side.hub = new qvjingle::QVJingleStreamHub(nullptr, index == 0);
    side.hub->AddRef();
    side.hub->Init(index == 0);
    // The index is captured by value because the session may call this after the loop variable has
    // changed; pair is captured by reference and outlives both sides.
    side.session = std::make_unique<qvtest::FakeBaseSession>(
        talk_base::Thread::Current(), pair.worker(index),
        [&pair, index](const std::string& content, const std::string& name)
            -> std::unique_ptr<cricket::TransportChannel> {
          // Any channel name other than "rtp" gets null, so sound has this one transport to travel
          // on.
          if (name != "rtp") return nullptr;
          return pair.MakeChannel(index, 1, content, name);
        });
    side.manager = std::make_unique<qvjingle::ChannelManager>(new qvjingle::NullMediaEngine,
                                                              pair.worker(index));
    ASSERT_TRUE(side.manager->Init());
    side.sound = side.manager->CreateSoundChannel(side.session.get(), "audio", false, side.hub);
    ASSERT_NE(side.sound, nullptr);
    side.sound->Enable(true);
  }
  // Both sound channels exist and are enabled before the agents connect.
  ASSERT_TRUE(pair.Connect());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The loop ends when both sides are writable or after 60 seconds. The assertion below checks the
  // flags again, so a timeout fails there and prints the relay's log.
  while (!(sides[0].sound->writable() && sides[1].sound->writable()) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(sides[0].sound->writable() && sides[1].sound->writable()) << turn.Log();

  // Both sides talk through relayed candidates.
  for (int index = 0; index < 2; ++index) {
    // HOST is a value the check below rejects, so an agent with no selected pair fails the test
    // instead of passing unnoticed.
    NiceCandidateType type = NICE_CANDIDATE_TYPE_HOST;
    // The lambda writes to type by reference and type is read right after, so this relies on RunOn
    // returning only when the lambda has run.
    pair.RunOn(index, [&] {
      NiceCandidate* local = nullptr;
      NiceCandidate* remote = nullptr;
      // Only the local candidate is looked at; asking both agents in turn covers both ends of the
      // path.
      if (nice_agent_get_selected_pair(pair.agent(index), pair.stream_id(index), 1, &local, &remote))
        type = local->type;
    });
    EXPECT_EQ(type, NICE_CANDIDATE_TYPE_RELAYED) << "side " << index;
  }

  // Both ends open the same stream number, 2: side 0 writes to it and side 1 reads from it.
  QVStreamRef out = sides[0].hub->GetStream(2);
  QVStreamRef in = sides[1].hub->GetStream(2);
  ASSERT_TRUE(out && in);
  std::vector<std::string> sent;
  // Six payloads of 80 to 85 bytes, filled with 'k' to 'p'. As each differs in length and letter,
  // a lost, repeated or swapped one shows in the final comparison.
  for (int i = 0; i < 6; ++i) sent.push_back(std::string(80 + i, static_cast<char>('k' + i)));
  std::thread writer([&] {
    size_t written = 0;
    int error = 0;
    for (const std::string& payload : sent) {
      const std::string frame = qvtest::GateFrame(payload);
      EXPECT_EQ(out->WriteAll(frame.data(), frame.size(), &written, &error), talk_base::SR_SUCCESS);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::vector<std::string> heard;
  const auto read_end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (heard.size() < sent.size() && std::chrono::steady_clock::now() < read_end) {
    uint8_t header[8];
    size_t read = 0;
    int error = 0;
    const talk_base::StreamResult result = in->ReadAll(header, 8, &read, &error, 1);
    // Nothing has arrived yet, so try again until the deadline; any other result than success ends
    // the test.
    if (result == talk_base::SR_BLOCK) continue;
    ASSERT_EQ(result, talk_base::SR_SUCCESS);
    // The first four header bytes hold the payload length, low byte first; the other four are read
    // past but not checked.
    std::string payload(talk_base::GetLittleEndian32(header), '\0');
    // Once a header has come, its payload must follow in full: a blocked read is not retried here.
    ASSERT_EQ(in->ReadAll(&payload[0], payload.size(), &read, &error, 1), talk_base::SR_SUCCESS);
    heard.push_back(payload);
  }
  // The writer uses out and sent by reference, so it has to end before the streams are let go
  // below.
  writer.join();
  EXPECT_EQ(heard, sent);
  const std::string log = turn.Log();
  // One successful allocation per side makes two; the relay may log more, so this is a lower
  // bound.
  EXPECT_GE(Count(log, "ALLOCATE processed, success"), 2u) << log;

  // Teardown runs from user to used: first the streams, then each manager with its channel, and
  // last the hub reference, since the channel was created with the hub pointer.
  out = QVStreamRef();
  in = QVStreamRef();
  for (Side& side : sides) {
    side.manager.reset();
    side.hub->ReleaseRef();
  }
}

}  // namespace
