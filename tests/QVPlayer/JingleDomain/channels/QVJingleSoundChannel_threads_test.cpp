// The sound channel over the real RTP library and its loopback hop: what a
// sending channel puts on its network interface, and what a receiving
// channel makes of the packets handed to it.

#include "QVPlayer/JingleDomain/channels/QVJingleSoundChannel.h"

#include <gtest/gtest.h>
#include <ortp/ortp.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/QVPlayer/JingleDomain/channels/RtpChannelTestSupport.h"
#include "tests/support/HangWatchdog.h"

namespace {

using qvjingle::QVJingleSoundChannel;
using qvtest::DirectInterface;
using qvtest::GateFrame;

// Waits (bounded) until `done` holds.
template <class Condition>
bool WaitFor(Condition done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

talk_base::StreamResult Write(QVJingleSoundChannel* channel, const std::string& frame,
                              size_t* written, int* error) {
  return channel->WriteAll(frame.data(), frame.size(), written, error);
}

TEST(QVJingleSoundChannelTest, TwoFramesMakeOnePacketWithTheTimeStampsAdvancing) {
  QVJingleSoundChannel sender(true);
  ASSERT_TRUE(sender.ok());
  DirectInterface out(nullptr);
  sender.SetInterface(&out);

  size_t written = 99;
  int error = 0;
  // Before SetSend(2) frames are dropped and said to be so.
  EXPECT_EQ(sender.SendFrame("x", 1, true), 0);
  sender.SetSend(1);
  EXPECT_EQ(sender.SendFrame("x", 1, true), 0);
  ASSERT_EQ(Write(&sender, GateFrame(std::string(40, 'a')), &written, &error), talk_base::SR_SUCCESS);
  EXPECT_EQ(Write(&sender, GateFrame(std::string(60, 'b')), &written, &error), talk_base::SR_BLOCK);
  EXPECT_EQ(written, 0u);

  sender.SetSend(2);
  for (int pair = 0; pair < 3; ++pair) {
    ASSERT_EQ(Write(&sender, GateFrame(std::string(40, 'a')), &written, &error), talk_base::SR_SUCCESS);
    EXPECT_EQ(written, 48u);
    ASSERT_EQ(Write(&sender, GateFrame(std::string(60, 'b')), &written, &error), talk_base::SR_SUCCESS);
    EXPECT_EQ(written, 68u);
  }
  // A length word of 0 sends nothing and changes nothing.
  written = 7;
  EXPECT_EQ(Write(&sender, GateFrame(""), &written, &error), talk_base::SR_SUCCESS);
  EXPECT_EQ(written, 7u);
  ASSERT_TRUE(WaitFor([&] { return out.Count() >= 3; }));

  std::vector<qvtest::RtpHeader> headers;
  for (const std::string& packet : out.Packets()) {
    qvtest::RtpHeader header;
    ASSERT_TRUE(qvtest::ParseRtp(packet, &header));
    headers.push_back(header);
  }
  ASSERT_EQ(headers.size(), 3u);
  const std::string bundle = std::string("\x28\0\0\0", 4) + std::string(40, 'a') +
                             std::string("\x3c\0\0\0", 4) + std::string(60, 'b');
  for (size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(headers[i].payload_type, 0);
    EXPECT_EQ(headers[i].time_stamp, 50u * (i + 1));
    EXPECT_EQ(headers[i].sequence, static_cast<uint16_t>(headers[0].sequence + i));
    EXPECT_EQ(headers[i].payload, bundle);
  }
  sender.SetInterface(nullptr);
}

TEST(QVJingleSoundChannelTest, MalformedWritesAreRefusedAndOversizePairsSplit) {
  QVJingleSoundChannel sender(true);
  ASSERT_TRUE(sender.ok());
  DirectInterface out(nullptr);
  sender.SetInterface(&out);
  sender.SetSend(2);
  size_t written = 0;
  int error = 0;

  struct Case {
    std::string name;
    std::string frame;
    talk_base::StreamResult result;
    int error;
  };
  std::string lying = GateFrame("abc");
  lying[0] = 5;  // says 5, carries 3
  const std::vector<Case> cases = {
      {"shorter than a header", std::string(7, '\x01'), talk_base::SR_ERROR, EINVAL},
      {"length word disagrees", lying, talk_base::SR_ERROR, EINVAL},
      {"larger than a bundle", GateFrame(std::string(1497, 'z')), talk_base::SR_ERROR, EMSGSIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    written = 5;
    EXPECT_EQ(Write(&sender, c.frame, &written, &error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(written, 0u);
  }

  // 1000 and 1000 do not fit in 1500: the first goes alone when the second
  // comes, and Close sends the second, which has no pair.
  ASSERT_EQ(Write(&sender, GateFrame(std::string(1000, 'p')), &written, &error), talk_base::SR_SUCCESS);
  ASSERT_EQ(Write(&sender, GateFrame(std::string(1000, 'q')), &written, &error), talk_base::SR_SUCCESS);
  ASSERT_TRUE(WaitFor([&] { return out.Count() >= 1; }));
  sender.Close();
  ASSERT_TRUE(WaitFor([&] { return out.Count() >= 2; }));
  const std::vector<std::string> packets = out.Packets();
  qvtest::RtpHeader first, second;
  ASSERT_TRUE(qvtest::ParseRtp(packets[0], &first));
  ASSERT_TRUE(qvtest::ParseRtp(packets[1], &second));
  EXPECT_EQ(first.payload, std::string("\xe8\x03\0\0", 4) + std::string(1000, 'p'));
  EXPECT_EQ(second.payload, std::string("\xe8\x03\0\0", 4) + std::string(1000, 'q'));
  EXPECT_EQ(Write(&sender, GateFrame("late"), &written, &error), talk_base::SR_ERROR);
  sender.SetInterface(nullptr);
}

// Reads the next frame as a consumer does: header, then payload; retries
// empty header reads for a while.
bool ReadFrame(QVJingleSoundChannel* channel, std::string* payload) {
  uint8_t header[8];
  size_t read = 0;
  int error = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  talk_base::StreamResult result;
  do {
    result = channel->ReadAll(header, 8, &read, &error, 1);
    if (result == talk_base::SR_ERROR || result == talk_base::SR_EOS) return false;
  } while (result != talk_base::SR_SUCCESS && std::chrono::steady_clock::now() < end);
  if (result != talk_base::SR_SUCCESS || read != 8) return false;
  const uint32_t length = talk_base::GetLittleEndian32(header);
  EXPECT_EQ(talk_base::GetLittleEndian32(header + 4), 0u);
  payload->assign(length, '\0');
  if (length == 0) return true;
  if (channel->ReadAll(&(*payload)[0], length, &read, &error, 1) != talk_base::SR_SUCCESS) return false;
  return read == length;
}

TEST(QVJingleSoundChannelTest, FramesCrossTheLoopbackHopsWhole) {
  QVJingleSoundChannel receiver(false);
  ASSERT_TRUE(receiver.ok());
  QVJingleSoundChannel sender(true);
  ASSERT_TRUE(sender.ok());
  DirectInterface out([&](const char* data, size_t length) { receiver.OnPacketReceived(data, length); });
  sender.SetInterface(&out);
  sender.SetSend(2);

  std::vector<std::string> sent;
  for (int i = 0; i < 6; ++i) sent.push_back(std::string(20 + i, static_cast<char>('a' + i)));
  std::thread writer([&] {
    size_t written = 0;
    int error = 0;
    for (const std::string& payload : sent) {
      EXPECT_EQ(Write(&sender, GateFrame(payload), &written, &error), talk_base::SR_SUCCESS);
      // Paced as sound is, so the reader's jitter buffer sees a stream.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::vector<std::string> received;
  std::string payload;
  while (received.size() < sent.size() && ReadFrame(&receiver, &payload)) received.push_back(payload);
  writer.join();
  EXPECT_EQ(received, sent);
  sender.SetInterface(nullptr);
}

// Channels made the wrong way round, as a call's are before its
// authentication says who produces the sound: a receiving channel refuses
// the writer's frames; once each is turned, frames written on the one
// arrive whole from the other.
TEST(QVJingleSoundChannelTest, TurnedChannelsCarryTheSoundTheOtherWay) {
  QVJingleSoundChannel producer(false);
  QVJingleSoundChannel consumer(true);
  producer.SetSend(2);  // enabled and writable, as its SoundChannel says
  size_t written = 0;
  int error = 0;
  EXPECT_EQ(Write(&producer, GateFrame("first"), &written, &error), talk_base::SR_SUCCESS);
  EXPECT_NE(Write(&producer, GateFrame("second"), &written, &error), talk_base::SR_SUCCESS)
      << "a receiving channel sends nothing";

  ASSERT_TRUE(producer.SetSender(true));
  ASSERT_TRUE(consumer.SetSender(false));
  EXPECT_TRUE(producer.sender());
  EXPECT_FALSE(consumer.sender());
  EXPECT_TRUE(producer.SetSender(true)) << "a second turn the same way changes nothing";
  DirectInterface out([&](const char* data, size_t length) { consumer.OnPacketReceived(data, length); });
  producer.SetInterface(&out);
  std::vector<std::string> sent;
  for (int i = 0; i < 6; ++i) sent.push_back(std::string(30 + i, static_cast<char>('k' + i)));
  std::thread writer([&] {
    size_t bytes = 0;
    int failure = 0;
    for (const std::string& payload : sent) {
      EXPECT_EQ(Write(&producer, GateFrame(payload), &bytes, &failure), talk_base::SR_SUCCESS);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::vector<std::string> received;
  std::string payload;
  while (received.size() < sent.size() && ReadFrame(&consumer, &payload)) received.push_back(payload);
  writer.join();
  EXPECT_EQ(received, sent);
  producer.SetInterface(nullptr);
}

TEST(QVJingleSoundChannelTest, TheHopTakesDatagramsFromItsOwnEndAlone) {
  QVJingleSoundChannel receiver(false);
  ASSERT_TRUE(receiver.ok());
  // A stranger on the host sends a well-formed packet to the session's port.
  qvjingle::LoopbackUdpSocket stranger;
  ASSERT_TRUE(stranger.ConnectTo(static_cast<uint16_t>(receiver.receive_port())));
  std::string packet = {'\x80', '\x00', '\x00', '\x01', '\0', '\0', '\0', '\x32',
                        '\x11', '\x22', '\x33', '\x44'};
  packet += std::string("\x02\0\0\0hi", 6);
  for (int i = 0; i < 5; ++i) stranger.Send(packet.data(), packet.size());
  uint8_t header[8];
  size_t read = 0;
  int error = 0;
  for (int attempt = 0; attempt < 40; ++attempt)
    EXPECT_EQ(receiver.ReadAll(header, 8, &read, &error, 1), talk_base::SR_BLOCK);
  // The same packet through the channel's own end arrives.
  receiver.OnPacketReceived(packet.data(), packet.size());
  std::string payload;
  ASSERT_TRUE(ReadFrame(&receiver, &payload));
  EXPECT_EQ(payload, "hi");

  // A sending channel's relay takes only what its own session sends.
  QVJingleSoundChannel sender(true);
  ASSERT_TRUE(sender.ok());
  DirectInterface out(nullptr);
  sender.SetInterface(&out);
  sender.SetSend(2);
  qvjingle::LoopbackUdpSocket intruder;
  ASSERT_TRUE(intruder.ConnectTo(static_cast<uint16_t>(sender.relay_port())));
  for (int i = 0; i < 5; ++i) intruder.Send(packet.data(), packet.size());
  size_t written = 0;
  int write_error = 0;
  Write(&sender, GateFrame("one"), &written, &write_error);
  Write(&sender, GateFrame("two"), &written, &write_error);
  ASSERT_TRUE(WaitFor([&] { return out.Count() >= 1; }));
  // The intruder's datagrams were queued before the session's.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::vector<std::string> relayed = out.Packets();
  ASSERT_EQ(relayed.size(), 1u);
  qvtest::RtpHeader rtp;
  ASSERT_TRUE(qvtest::ParseRtp(relayed[0], &rtp));
  EXPECT_EQ(rtp.payload, std::string("\x03\0\0\0one\x03\0\0\0two", 14));
  sender.SetInterface(nullptr);
}

TEST(QVJingleSoundChannelTest, NotReadyAndClosedChannelsSayWhy) {
  QVJingleSoundChannel receiver(false);
  receiver.SetWritable(false);
  uint8_t header[8];
  size_t read = 9;
  int error = 0;
  EXPECT_EQ(receiver.ReadAll(header, 8, &read, &error, 1), talk_base::SR_ERROR);
  EXPECT_EQ(read, 0u);
  receiver.SetWritable(true);
  receiver.Close();
  EXPECT_EQ(receiver.GetState(), talk_base::SS_CLOSED);
  EXPECT_EQ(receiver.ReadAll(header, 8, &read, &error, 1), talk_base::SR_EOS);

  QVJingleSoundChannel sender(true);
  sender.SetSend(2);
  sender.SetWritable(false);
  size_t written = 3;
  EXPECT_EQ(sender.SendData("abc", 3), -1);
  ASSERT_EQ(Write(&sender, GateFrame("a"), &written, &error), talk_base::SR_SUCCESS);
  EXPECT_EQ(Write(&sender, GateFrame("b"), &written, &error), talk_base::SR_ERROR);
  EXPECT_EQ(written, 0u);
}

// A receiving channel whose RTP session a case may reach, as a subclass
// may, and which counts the reads that have begun to receive (each holds
// the read lock from then on).
class ReachableSoundChannel : public QVJingleSoundChannel {
 public:
  ReachableSoundChannel() : QVJingleSoundChannel(false) {}
  RtpSession* rtp_session() { return session_; }
  int ReceiveData(char* buffer, size_t length) override {
    ++receives_;
    return QVJingleSoundChannel::ReceiveData(buffer, length);
  }
  int receives() const { return receives_.load(); }

 private:
  std::atomic<int> receives_{0};
};

// The library reports a receiving session due at the scheduler time its
// clock gives the next time stamp; moved an hour ahead, the session is not
// reported due again within the case, as when the library never reports it
// again. Each read still ends (with nothing), and so does the channel's end,
// which waits for the read in progress.
TEST(QVJingleSoundChannelTest, ReadsAndTheEndDoNotWaitForAReportThatNeverComes) {
  qvtest::HangWatchdog watchdog("a sound read that the scheduler never reports", std::chrono::seconds(60));
  constexpr int kBoundMs = 10000;
  uint8_t header[8];
  size_t read = 0;
  int error = 0;
  const auto started = std::chrono::steady_clock::now();
  {
    ReachableSoundChannel receiver;
    ASSERT_TRUE(receiver.ok());
    // The first read starts the session's clock.
    EXPECT_EQ(receiver.ReadAll(header, 8, &read, &error, 1), talk_base::SR_BLOCK);
    receiver.rtp_session()->rtp.rcv_time_offset += 3600 * 1000;
    for (int attempt = 0; attempt < 3; ++attempt) {
      EXPECT_EQ(receiver.ReadAll(header, 8, &read, &error, 1), talk_base::SR_BLOCK);
    }
  }
  auto receiver = std::make_unique<ReachableSoundChannel>();
  ASSERT_TRUE(receiver->ok());
  EXPECT_EQ(receiver->ReadAll(header, 8, &read, &error, 1), talk_base::SR_BLOCK);
  receiver->rtp_session()->rtp.rcv_time_offset += 3600 * 1000;
  // Arms the report an hour ahead; the next read waits for it.
  EXPECT_EQ(receiver->ReadAll(header, 8, &read, &error, 1), talk_base::SR_BLOCK);
  ReachableSoundChannel* channel = receiver.get();
  const int before = channel->receives();
  std::thread reader([channel] {
    uint8_t bytes[8];
    size_t count = 0;
    int code = 0;
    channel->ReadAll(bytes, 8, &count, &code, 1);
  });
  ASSERT_TRUE(WaitFor([&] { return channel->receives() > before; }));
  receiver.reset();
  reader.join();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count(),
            kBoundMs);
}

}  // namespace
