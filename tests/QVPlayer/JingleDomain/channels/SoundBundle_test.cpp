// The two-frame sound payload, written and read against bytes laid out by
// hand: each frame a little-endian 32-bit length and its payload.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/channels/SoundBundleReader.h"
#include "QVPlayer/JingleDomain/channels/SoundBundleWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qvjingle::SoundBundleReader;
using qvjingle::SoundBundleWriter;

// Copies only the size() bytes written so far, not the whole buffer, so comparing the result
// checks length and content together.
Bytes Frames(const SoundBundleWriter& writer) {
  return Bytes(writer.data(), writer.data() + writer.size());
}

TEST(SoundBundleWriterTest, TwoFramesLaidOutAsLengthThenPayload) {
  SoundBundleWriter writer(1500);
  const Bytes first = {'a', 'b', 'c'};
  const Bytes second = {0x01, 0x02, 0x03, 0x04, 0x05};
  ASSERT_TRUE(writer.Append(first.data(), 3));
  // Being full is a matter of frame count, not of space: after the second frame only 4 + 3 + 4 + 5
  // = 16 of the 1500 bytes are used.
  EXPECT_FALSE(writer.full());
  ASSERT_TRUE(writer.Append(second.data(), 5));
  EXPECT_TRUE(writer.full());
  const Bytes expected = {0x03, 0x00, 0x00, 0x00, 'a',  'b',  'c',  0x05, 0x00, 0x00,
                          0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_EQ(Frames(writer), expected);
  // A third frame waits for the next bundle.
  EXPECT_FALSE(writer.Append(first.data(), 3));
  writer.Reset();
  EXPECT_EQ(writer.size(), 0u);
}

TEST(SoundBundleWriterTest, NothingIsWrittenPastTheBuffer) {
  // Each frame costs its payload plus 4 bytes. 746 + 746 gives exactly 1500, and one byte more
  // gives 1501. An empty second frame still needs its length word, which just fits after 1492. A
  // first frame of 1496 fills the buffer alone, so nothing can follow it.
  struct Case {
    size_t first;
    size_t second;
    bool second_fits;
  };
  // 1500 bytes hold two length words and 1492 payload bytes in all.
  const std::vector<Case> cases = {
      {746, 746, true},
      {746, 747, false},
      {1492, 0, true},
      {1496, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.second));
    SoundBundleWriter writer(1500);
    const Bytes payload(1500, 0x55);
    ASSERT_TRUE(writer.Append(payload.data(), static_cast<uint32_t>(c.first)));
    // Fits must predict what Append then does; the size check after them holds for a refused frame
    // too.
    EXPECT_EQ(writer.Fits(c.second), c.second_fits);
    EXPECT_EQ(writer.Append(payload.data(), static_cast<uint32_t>(c.second)), c.second_fits);
    EXPECT_LE(writer.size(), 1500u);
  }
  SoundBundleWriter writer(1500);
  // A lone frame pays for one length word only: 4 + 1496 = 1500.
  EXPECT_TRUE(writer.FitsAlone(1496));
  EXPECT_FALSE(writer.FitsAlone(1497));
}

// What a reader takes from bundles a peer may send, hostile ones included.
TEST(SoundBundleReaderTest, FramesAreCheckedAgainstWhatArrived) {
  // The frames listed are those handed out before the reader stops; a bad frame does not take back
  // the good ones before it.
  struct Case {
    std::string name;
    Bytes packet;
    std::vector<std::string> frames;
  };
  // A length is held against the bytes left: "second runs past the end" claims 9 with one byte
  // remaining, so only "a" comes out. The huge length guards against overflow, as 0xffffffff + 4
  // in 32 bits would wrap to 3 and seem to fit.
  const std::vector<Case> cases = {
      {"two frames", {0x02, 0, 0, 0, 'h', 'i', 0x03, 0, 0, 0, 'y', 'o', 'u'}, {"hi", "you"}},
      {"one frame", {0x02, 0, 0, 0, 'h', 'i'}, {"hi"}},
      {"empty frame", {0, 0, 0, 0, 0x01, 0, 0, 0, 'x'}, {"", "x"}},
      {"second runs past the end", {0x01, 0, 0, 0, 'a', 0x09, 0, 0, 0, 'b'}, {"a"}},
      {"first runs past the end", {0x05, 0, 0, 0, 'a', 'b'}, {}},
      {"huge length", {0xff, 0xff, 0xff, 0xff, 'a'}, {}},
      {"length cut short", {0x01, 0, 0, 0, 'a', 0x01, 0}, {"a"}},
      {"nothing", {}, {}},
      {"three bytes", {0x01, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundBundleReader reader(2048);
    reader.Load(c.packet.data(), c.packet.size());
    std::vector<std::string> frames;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    // An empty frame makes Next return true with length 0, so the end is told by the return value
    // and not by the length.
    while (reader.Next(&payload, &length))
      frames.emplace_back(reinterpret_cast<const char*>(payload), length);
    EXPECT_EQ(frames, c.frames);
    // Holds for malformed packets too: a tail that cannot be parsed counts as used up, so a caller
    // does not wait on it.
    EXPECT_TRUE(reader.exhausted());
  }
}

// Eight of the ten bytes are kept: the length word, which says 6, and "abcd". The frame now claims
// more than is there, so it is refused rather than handed out short.
TEST(SoundBundleReaderTest, APacketLargerThanTheBufferIsCutToIt) {
  SoundBundleReader reader(8);
  const Bytes packet = {0x06, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f'};
  reader.Load(packet.data(), packet.size());
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  EXPECT_FALSE(reader.Next(&payload, &length));
}

TEST(SoundBundleTest, WhatTheWriterBundlesTheReaderTakesApart) {
  SoundBundleWriter writer(1500);
  const std::string first(40, 'f');
  const std::string second(60, 's');
  writer.Append(reinterpret_cast<const uint8_t*>(first.data()), 40);
  writer.Append(reinterpret_cast<const uint8_t*>(second.data()), 60);
  // 4 + 40 + 4 + 60 bytes.
  EXPECT_EQ(writer.size(), 108u);
  SoundBundleReader reader(2048);
  reader.Load(writer.data(), writer.size());
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(reader.Next(&payload, &length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), length), first);
  ASSERT_TRUE(reader.Next(&payload, &length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), length), second);
  EXPECT_FALSE(reader.Next(&payload, &length));
}

}  // namespace
