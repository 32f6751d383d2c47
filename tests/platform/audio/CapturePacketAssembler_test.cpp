#include "platform/audio/CapturePacketAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvplatform {
namespace {

struct Piece {
  size_t frames;
  bool gap;
};

struct SplitCase {
  std::string name;
  uint32_t framesPerPacket;
  std::vector<Piece> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

struct ReceivedPacket {
  std::vector<float> left;
  std::vector<float> right;
  bool silent;
  int64_t recordedAtFrame;  // the index of its first frame, by its recording instant
};

// One frame a millisecond: a frame's position in the stream is the
// millisecond it was recorded.
constexpr uint32_t kRate = 1000;

// Sound frame n (counting sound frames only) is (n + 1, -(n + 1)), so a
// packet shows where each of its frames came from.
std::vector<float> InterleavedFrames(size_t first, size_t count) {
  std::vector<float> frames;
  for (size_t n = first; n < first + count; ++n) {
    frames.push_back(static_cast<float>(n + 1));
    frames.push_back(-static_cast<float>(n + 1));
  }
  return frames;
}

// The same pieces laid end to end and cut into whole packets.
std::vector<ReceivedPacket> ExpectedPackets(const SplitCase& c) {
  std::vector<float> left, right;
  std::vector<bool> gap;
  size_t sound = 0;
  for (const Piece& piece : c.pieces) {
    for (size_t i = 0; i < piece.frames; ++i) {
      const float value = piece.gap ? 0.0f : static_cast<float>(++sound);
      left.push_back(value);
      right.push_back(-value);
      gap.push_back(piece.gap);
    }
  }
  std::vector<ReceivedPacket> packets;
  for (size_t at = 0; at + c.framesPerPacket <= left.size(); at += c.framesPerPacket) {
    ReceivedPacket packet{{left.begin() + at, left.begin() + at + c.framesPerPacket},
                          {right.begin() + at, right.begin() + at + c.framesPerPacket},
                          true, static_cast<int64_t>(at)};
    for (size_t i = at; i < at + c.framesPerPacket; ++i) packet.silent = packet.silent && gap[i];
    packets.push_back(packet);
  }
  return packets;
}

class CapturePacketAssemblerSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Each piece is handed over with the instant its first frame was recorded;
// a packet's instant, taken from the piece that completes it, must still
// tell when its own first frame was recorded, also when that frame came
// with an earlier piece.
TEST_P(CapturePacketAssemblerSplitTest, CutsPiecesIntoWholeNonInterleavedPackets) {
  const SplitCase& c = GetParam();
  std::vector<ReceivedPacket> received;
  int64_t nextFrame = 0;  // the index of the current piece's first frame
  const AudioPacketCallback collect = [&](const AudioPacket& packet) {
    ASSERT_EQ(packet.channelCount, kCaptureChannels);
    ASSERT_EQ(packet.frames, c.framesPerPacket);
    received.push_back({{packet.channels[0], packet.channels[0] + packet.frames},
                        {packet.channels[1], packet.channels[1] + packet.frames},
                        packet.silent, packet.firstFrameRecordedUs * kRate / 1000000});
  };
  CapturePacketAssembler assembler;
  assembler.Reset(c.framesPerPacket, kRate);
  size_t sound = 0;
  for (const Piece& piece : c.pieces) {
    const int64_t recordedUs = nextFrame * 1000000 / kRate;
    if (piece.gap) {
      assembler.AppendGap(piece.frames, recordedUs, collect);
    } else {
      const std::vector<float> frames = InterleavedFrames(sound, piece.frames);
      assembler.Append(frames.data(), piece.frames, recordedUs, collect);
      sound += piece.frames;
    }
    nextFrame += static_cast<int64_t>(piece.frames);
  }
  const std::vector<ReceivedPacket> expected = ExpectedPackets(c);
  ASSERT_EQ(received.size(), expected.size());
  for (size_t p = 0; p < expected.size(); ++p) {
    EXPECT_EQ(received[p].left, expected[p].left) << "packet " << p;
    EXPECT_EQ(received[p].right, expected[p].right) << "packet " << p;
    EXPECT_EQ(received[p].silent, expected[p].silent) << "packet " << p;
    EXPECT_EQ(received[p].recordedAtFrame, expected[p].recordedAtFrame) << "packet " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Splits, CapturePacketAssemblerSplitTest,
    ::testing::Values(
        SplitCase{"PiecesOfOnePacket", 4, {{4, false}, {4, false}}},
        SplitCase{"SmallPiecesFillAPacketAndLeaveAPartOne", 5, {{2, false}, {2, false}, {1, false}, {2, false}}},
        SplitCase{"OnePieceSpansPackets", 3, {{10, false}}},
        SplitCase{"GapInsideAPacketIsNotSilence", 4, {{2, false}, {2, true}, {4, false}}},
        SplitCase{"WholePacketsOfGapAreSilence", 4, {{4, false}, {8, true}, {1, false}}},
        SplitCase{"GapAcrossPacketBoundaries", 4, {{3, false}, {6, true}, {3, false}}},
        SplitCase{"SingleFramePackets", 1, {{3, false}, {1, true}}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(CapturePacketAssemblerTest, ResetDropsAPartialPacket) {
  CapturePacketAssembler assembler;
  assembler.Reset(4, kRate);
  std::vector<float> firstFrames;
  const AudioPacketCallback collect = [&](const AudioPacket& packet) {
    firstFrames.push_back(packet.channels[0][0]);
  };
  const std::vector<float> stale = InterleavedFrames(100, 3);
  assembler.Append(stale.data(), 3, 0, collect);
  assembler.Reset(4, kRate);
  const std::vector<float> fresh = InterleavedFrames(0, 4);
  assembler.Append(fresh.data(), 4, 0, collect);
  EXPECT_EQ(firstFrames, std::vector<float>{1.0f});
}

}  // namespace
}  // namespace qvplatform
