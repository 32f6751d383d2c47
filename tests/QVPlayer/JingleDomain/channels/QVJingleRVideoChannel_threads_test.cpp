#include "QVPlayer/JingleDomain/channels/QVJingleRVideoChannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "tests/QVPlayer/JingleDomain/channels/DataChannelPair.h"

namespace {

using qvjingle::QVJingleDataChannel;
using qvjingle::QVJingleRVideoChannel;
using qvjingle::RVideoFrameHeader;
using talk_base::SR_ERROR;
using talk_base::SR_SUCCESS;

// A media frame as the streaming gate writes it: payload length and time
// stamp (little-endian), then the payload.
std::vector<char> MediaFrame(uint32_t payload_length, uint32_t time_stamp, char fill) {
  std::vector<char> frame(8 + payload_length, fill);
  talk_base::PutLittleEndian32(reinterpret_cast<uint8_t*>(frame.data()), payload_length);
  talk_base::PutLittleEndian32(reinterpret_cast<uint8_t*>(frame.data()) + 4, time_stamp);
  for (uint32_t i = 0; i < payload_length; ++i) frame[8 + i] = static_cast<char>(fill + i % 7);
  return frame;
}

// Side 0 writes through `Writer`, side 1 reads through `Reader`.
template <class Writer, class Reader>
struct Pair {
  Pair()
      : sessions(31),
        writer(new Writer("rvideo", 1, &owner, true)),
        reader(new Reader("rvideo", 1, &owner, false)) {}
  ~Pair() {
    writer.reset();
    reader.reset();
  }
  qvtest::LinkedSessions sessions;
  qvtest::RecordingOwner owner;
  std::unique_ptr<Writer> writer;
  std::unique_ptr<Reader> reader;
};

// A plain data channel with the RVideo channel's constructor, to see and
// make the raw bytes on the wire.
class RawChannel : public QVJingleDataChannel {
 public:
  RawChannel(const std::string& content, int value, qvjingle::JingleChannelOwner* owner, bool)
      : QVJingleDataChannel(content, value, owner) {}
  ~RawChannel() override { Shutdown(); }
};

std::string ReadExactly(QVJingleDataChannel* channel, size_t length) {
  std::string bytes(length, '\0');
  size_t read = 0;
  EXPECT_EQ(SR_SUCCESS, channel->ReadAll(&bytes[0], length, &read, nullptr, 0));
  bytes.resize(read);
  return bytes;
}

// The bytes on the wire, written by hand: header {n, length, 0, 0} in
// little-endian words, then the payload; the time stamp is not sent.
TEST(QVJingleRVideoChannelTest, FramesGoOutBehindTheirHeader) {
  Pair<QVJingleRVideoChannel, RawChannel> pair;
  ASSERT_TRUE(qvtest::ConnectPair(&pair.sessions, pair.writer.get(), pair.reader.get(), "rvideo"));
  for (uint32_t length : {5u, 0u}) {
    const std::vector<char> frame = MediaFrame(length, 0xDEADBEEF, 'a');
    size_t written = 0;
    ASSERT_EQ(SR_SUCCESS, pair.writer->WriteAll(frame.data(), frame.size(), &written, nullptr));
    EXPECT_EQ(frame.size(), written);
  }
  const std::string expected = std::string("\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16) +
                               "abcde" +
                               std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16);
  EXPECT_EQ(expected, ReadExactly(pair.reader.get(), expected.size()));
}

struct ReadCase {
  const char* name;
  std::vector<uint32_t> payloads;
  // Sizes of the reader's reads, repeated until every byte is read; 0 stands
  // for "the rest of the current payload".
  std::vector<size_t> reads;
};

class RVideoReadTest : public ::testing::TestWithParam<ReadCase> {};

// Whatever the sizes of the reads, the reader sees each frame as
// {payload length, 0} followed by the payload, frame after frame; a
// payload of four bytes is a payload, not a header.
TEST_P(RVideoReadTest, ReaderSeesMediaHeaderThenPayload) {
  Pair<QVJingleRVideoChannel, QVJingleRVideoChannel> pair;
  ASSERT_TRUE(qvtest::ConnectPair(&pair.sessions, pair.writer.get(), pair.reader.get(), "rvideo"));
  std::string expected;
  char fill = 'A';
  for (uint32_t length : GetParam().payloads) {
    std::vector<char> frame = MediaFrame(length, 77, fill++);
    size_t written = 0;
    ASSERT_EQ(SR_SUCCESS, pair.writer->WriteAll(frame.data(), frame.size(), &written, nullptr));
    talk_base::PutLittleEndian32(reinterpret_cast<uint8_t*>(frame.data()) + 4, 0);
    expected.append(frame.begin(), frame.end());
  }
  std::string seen;
  size_t next = 0;
  while (seen.size() < expected.size()) {
    size_t size = GetParam().reads[next++ % GetParam().reads.size()];
    if (size == 0) {
      // The rest of the payload the last header announced.
      const size_t frame_start = seen.size() - 8;
      size = talk_base::GetLittleEndian32(reinterpret_cast<const uint8_t*>(seen.data()) + frame_start);
      if (size == 0) continue;
    }
    size = std::min(size, expected.size() - seen.size());
    seen += ReadExactly(pair.reader.get(), size);
  }
  EXPECT_EQ(expected, seen);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, RVideoReadTest,
    ::testing::Values(ReadCase{"TwoWordsThenPayload", {5, 4, 0, 1000}, {4, 4, 0}},
                      ReadCase{"WholeHeaderThenPayload", {4, 4, 3}, {8, 0}},
                      ReadCase{"ByteByByte", {6, 0, 4}, {1}},
                      ReadCase{"AcrossFrames", {10, 20, 30}, {13}},
                      ReadCase{"LargestPayload", {RVideoFrameHeader::kMaxPayload}, {4, 4, 0}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  size_t length;          // what the caller says it passes
  uint32_t payload_word;  // what the frame's header says
};

class RVideoRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// A frame whose header disagrees with the caller's length, or whose payload
// passes the limit, is refused and nothing is sent or counted.
TEST_P(RVideoRefusedTest, WriteIsRefused) {
  Pair<QVJingleRVideoChannel, RawChannel> pair;
  ASSERT_TRUE(qvtest::ConnectPair(&pair.sessions, pair.writer.get(), pair.reader.get(), "rvideo"));
  std::vector<char> frame(std::max<size_t>(GetParam().length, 8), 'z');
  talk_base::PutLittleEndian32(reinterpret_cast<uint8_t*>(frame.data()), GetParam().payload_word);
  size_t written = 99;
  EXPECT_EQ(SR_ERROR, pair.writer->WriteAll(frame.data(), GetParam().length, &written, nullptr));
  EXPECT_EQ(0u, written);
  // The next good frame is frame 0.
  const std::vector<char> good = MediaFrame(1, 0, 'q');
  ASSERT_EQ(SR_SUCCESS, pair.writer->WriteAll(good.data(), good.size(), &written, nullptr));
  EXPECT_EQ(std::string("\0\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0q", 17), ReadExactly(pair.reader.get(), 17));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RVideoRefusedTest,
    ::testing::Values(RefusedCase{"ShorterThanHeader", 7, 0},
                      RefusedCase{"PayloadLongerThanGiven", 8 + 10, 11},
                      RefusedCase{"PayloadShorterThanGiven", 8 + 10, 9},
                      RefusedCase{"PayloadOverLimit", 8 + RVideoFrameHeader::kMaxPayload + 1,
                                  RVideoFrameHeader::kMaxPayload + 1}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A peer's frame header announcing more than a frame can hold ends the
// stream for the reader instead of being taken as a length.
TEST(QVJingleRVideoChannelTest, HostileFrameHeaderIsAnError) {
  Pair<RawChannel, QVJingleRVideoChannel> pair;
  ASSERT_TRUE(qvtest::ConnectPair(&pair.sessions, pair.writer.get(), pair.reader.get(), "rvideo"));
  uint8_t header[RVideoFrameHeader::kSize] = {};
  talk_base::PutLittleEndian32(header + 4, RVideoFrameHeader::kMaxPayload + 1);
  ASSERT_EQ(static_cast<int>(sizeof(header)),
            pair.writer->SendData(reinterpret_cast<const char*>(header), sizeof(header)));
  char word[4];
  size_t read = 0;
  EXPECT_EQ(SR_ERROR, pair.reader->ReadAll(word, sizeof(word), &read, nullptr, 0));
  EXPECT_EQ(SR_ERROR, pair.reader->ReadAll(word, sizeof(word), &read, nullptr, 0));
}

}  // namespace
