// Video fragments with their 20-byte trailer (five little-endian words:
// sequence, frame number, frame length, attribute, offset), laid out by
// hand, reassembled into frames; and our own fragmenter read back.

#include "QVPlayer/JingleDomain/channels/VideoFrameSlots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/channels/VideoFragmentTrailer.h"
#include "QVPlayer/JingleDomain/channels/VideoFragmenter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qvjingle::VideoFrameDescriptor;
using qvjingle::VideoFrameSlots;

// Writes the low byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void PutWord(Bytes* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// The words go out in trailer order, which is not the parameter order: offset is passed before
// attribute but written last. The defaults give each fragment sequence 7, so the reassembly tests
// using this helper do not depend on rising sequence numbers.
Bytes Fragment(const std::string& data, uint32_t frame, uint32_t frame_length, uint32_t offset,
               uint32_t attribute = 0xa0b0c0d0, uint32_t sequence = 7) {
  Bytes payload(data.begin(), data.end());
  PutWord(&payload, sequence);
  PutWord(&payload, frame);
  PutWord(&payload, frame_length);
  PutWord(&payload, attribute);
  PutWord(&payload, offset);
  return payload;
}

// Makes a copy of exactly frame_length bytes, as the data has no terminator.
std::string Text(const VideoFrameDescriptor& frame) {
  return std::string(reinterpret_cast<const char*>(frame.data), frame.frame_length);
}

// These tests feed all fragments on the reading thread first, so a read has nothing to wait for.
constexpr std::chrono::milliseconds kNoWait(0);

TEST(VideoFragmentTrailerTest, ReadsTheLastTwentyBytes) {
  const Bytes payload = {'d',  'a',  't',  'a',                           // data
                         0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // sequence, frame
                         0x00, 0x10, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12,  // length 4096, attribute
                         0xe8, 0x03, 0x00, 0x00};                         // offset 1000
  qvjingle::VideoFragmentTrailer trailer;
  ASSERT_TRUE(qvjingle::VideoFragmentTrailer::Read(payload.data(), payload.size(), &trailer));
  EXPECT_EQ(trailer.sequence, 1u);
  EXPECT_EQ(trailer.frame_number, 2u);
  EXPECT_EQ(trailer.frame_length, 4096u);
  EXPECT_EQ(trailer.attribute, 0x12345678u);
  EXPECT_EQ(trailer.offset, 1000u);
  // Writing the parsed trailer back must give the same 20 bytes that follow the four data bytes.
  Bytes written(20);
  trailer.Write(written.data());
  EXPECT_EQ(written, Bytes(payload.begin() + 4, payload.end()));
  // One byte short of a trailer is refused.
  EXPECT_FALSE(qvjingle::VideoFragmentTrailer::Read(payload.data(), 19, &trailer));
}

TEST(VideoFrameSlotsTest, AFrameIsHandedOverWhenTheNextOneStarts) {
  VideoFrameSlots slots;
  const std::string first(1000, 'a');
  const std::string second(500, 'b');
  Bytes f = Fragment(first, 1, 1500, 0);
  slots.OnFragment(f.data(), f.size());
  f = Fragment(second, 1, 1500, 1000);
  slots.OnFragment(f.data(), f.size());
  VideoFrameDescriptor frame;
  // All 1500 bytes are there (1000 + 500), yet nothing is handed over, because no later frame has
  // started.
  EXPECT_FALSE(slots.ReadFrame(&frame, kNoWait));

  f = Fragment("xy", 2, 2, 0);
  slots.OnFragment(f.data(), f.size());
  ASSERT_TRUE(slots.ReadFrame(&frame, kNoWait));
  EXPECT_EQ(frame.frame_number, 1);
  EXPECT_EQ(frame.frame_length, 1500);
  EXPECT_EQ(frame.attribute, 0xa0b0c0d0u);
  EXPECT_EQ(Text(frame), first + second);
  // Frame 2 is whole but waits for frame 3.
  EXPECT_FALSE(slots.ReadFrame(&frame, kNoWait));
  f = Fragment("z", 3, 1, 0);
  slots.OnFragment(f.data(), f.size());
  ASSERT_TRUE(slots.ReadFrame(&frame, kNoWait));
  EXPECT_EQ(frame.frame_number, 2);
  EXPECT_EQ(Text(frame), "xy");
}

// Each case feeds frame 1's fragments (it is 8 bytes long), then starts
// frame 2, and says what the reader gets of frame 1.
TEST(VideoFrameSlotsTest, HostileOrIncompleteFragmentsNeverMakeAMixedFrame) {
  struct Case {
    std::string name;
    std::vector<Bytes> fragments;
    std::string frame;  // empty: frame 1 is dropped
  };
  // In the overlap case "XXXXX" covers bytes 3 to 7 and byte 3 is already filled, so it is dropped
  // whole and "efgh" still fits. With offset 0xffffffff, two bytes would end at 1 in 32-bit
  // arithmetic and look in range. A fragment that disagrees on length or attribute does not fill
  // the hole, so its frame is dropped. 1048577 is one byte more than the largest frame the
  // fragmenter test below sends.
  const std::vector<Case> cases = {
      {"in order", {Fragment("abcd", 1, 8, 0), Fragment("efgh", 1, 8, 4)}, "abcdefgh"},
      {"reordered", {Fragment("efgh", 1, 8, 4), Fragment("abcd", 1, 8, 0)}, "abcdefgh"},
      {"one missing", {Fragment("abcd", 1, 8, 0)}, ""},
      {"duplicate does not fill the hole",
       {Fragment("abcd", 1, 8, 0), Fragment("abcd", 1, 8, 0)}, ""},
      {"overlap is refused",
       {Fragment("abcd", 1, 8, 0), Fragment("XXXXX", 1, 8, 3), Fragment("efgh", 1, 8, 4)},
       "abcdefgh"},
      {"past the frame's end", {Fragment("abcdefgh", 1, 8, 0), Fragment("!", 1, 8, 8)}, "abcdefgh"},
      {"offset wraps", {Fragment("abcdefgh", 1, 8, 0), Fragment("!!", 1, 8, 0xffffffff)},
       "abcdefgh"},
      {"other length later",
       {Fragment("abcd", 1, 8, 0), Fragment("efgh", 1, 9, 4)}, ""},
      {"other attribute later",
       {Fragment("abcd", 1, 8, 0), Fragment("efgh", 1, 8, 4, 1)}, ""},
      {"longer than a slot", {Fragment("abcd", 1, 1048577, 0)}, ""},
      {"frame number 0", {Fragment("abcdefgh", 0, 8, 0)}, ""},
      {"shorter than a trailer", {Bytes(19, 0x01), Fragment("abcdefgh", 1, 8, 0)}, "abcdefgh"},
      {"trailer only", {Fragment("", 1, 8, 0), Fragment("abcdefgh", 1, 8, 0)}, "abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFrameSlots slots;
    for (const Bytes& f : c.fragments) slots.OnFragment(f.data(), f.size());
    // Frame 2 closes frame 1, whole or not; frame 3 further down does the same for frame 2, which
    // makes it readable.
    const Bytes next = Fragment("n", 2, 1, 0);
    slots.OnFragment(next.data(), next.size());
    // A fragment of the earlier frame after frame 2 started is late.
    const Bytes late = Fragment("abcdefgh", 1, 8, 0);
    // This fragment alone would make a whole frame 1. If it were accepted, a dropped frame would
    // come back or a finished one would be read twice.
    slots.OnFragment(late.data(), late.size());
    const Bytes third = Fragment("t", 3, 1, 0);
    slots.OnFragment(third.data(), third.size());

    VideoFrameDescriptor frame;
    ASSERT_TRUE(slots.ReadFrame(&frame, kNoWait));
    // When frame 1 was dropped, the first successful read gives frame 2 straight away, with no
    // empty or partial frame in its place.
    if (c.frame.empty()) {
      EXPECT_EQ(frame.frame_number, 2);
      EXPECT_EQ(Text(frame), "n");
    } else {
      EXPECT_EQ(frame.frame_number, 1);
      EXPECT_EQ(Text(frame), c.frame);
      ASSERT_TRUE(slots.ReadFrame(&frame, kNoWait));
      EXPECT_EQ(frame.frame_number, 2);
    }
    // Frame 3 is whole but no frame 4 has started, so nothing more can be read.
    EXPECT_FALSE(slots.ReadFrame(&frame, kNoWait));
  }
}

TEST(VideoFrameSlotsTest, NoFrameMeansAnEmptyReadAfterTheWait) {
  VideoFrameSlots slots;
  VideoFrameDescriptor frame;
  EXPECT_FALSE(slots.ReadFrame(&frame, std::chrono::milliseconds(20)));
  slots.Close();
  // After Close a read must not sit out its timeout; otherwise this line would hold the test for a
  // minute.
  EXPECT_FALSE(slots.ReadFrame(&frame, std::chrono::seconds(60)));
}

// Our fragmenter's payloads stay within the packet limit, carry the trailer
// the slots read, and make the frame whole again in any order.
TEST(VideoFragmenterTest, FragmentsReassembleIntoTheFrame) {
  // A fragment carries at most 2016 data bytes: with the 20-byte trailer and the 12 bytes added in
  // the check below, that is 2048. So 2017 bytes need two fragments, 300000 need 149 (148 full
  // ones and 1632 bytes), and 1048576 need 521.
  struct Case {
    size_t length;
    size_t fragments;
  };
  const std::vector<Case> cases = {{1, 1}, {2016, 1}, {2017, 2}, {300000, 149}, {1048576, 521}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes frame(c.length);
    // i * 7 alone would repeat every 256 bytes; the i / 251 term shifts the pattern along, so data
    // put at a wrong offset is more likely to show.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 251);
    qvjingle::VideoFragmenter fragmenter;
    std::vector<Bytes> payloads;
    // Each payload is copied, so that they can be replayed in another order after SendFrame
    // returns.
    ASSERT_TRUE(fragmenter.SendFrame(frame.data(), frame.size(), 0x55, [&](const uint8_t* p, size_t n) {
      payloads.emplace_back(p, p + n);
      return true;
    }));
    EXPECT_EQ(payloads.size(), c.fragments);
    for (const Bytes& p : payloads) EXPECT_LE(p.size() + 12, 2048u);
    VideoFrameSlots slots;
    // Last fragment first: the slots must place data by offset and cannot count on the start of a
    // frame arriving first.
    for (auto it = payloads.rbegin(); it != payloads.rend(); ++it) slots.OnFragment(it->data(), it->size());
    // A new fragmenter numbers its first frame 1, so a hand-made frame 2 is what hands it over.
    const Bytes next = Fragment("n", 2, 1, 0);
    slots.OnFragment(next.data(), next.size());
    VideoFrameDescriptor read;
    ASSERT_TRUE(slots.ReadFrame(&read, kNoWait));
    EXPECT_EQ(read.frame_number, 1);
    EXPECT_EQ(read.attribute, 0x55u);
    // An assertion, because the comparison below reads c.length bytes from read.data.
    ASSERT_EQ(read.frame_length, static_cast<int32_t>(c.length));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), read.data));
  }
}

TEST(VideoFragmenterTest, EmptyOrOversizeFramesAndFailedSendsAreRefused) {
  qvjingle::VideoFragmenter fragmenter;
  int sent = 0;
  // The comma expression counts the call and then reports success.
  auto count = [&](const uint8_t*, size_t) { return ++sent, true; };
  const Bytes big(1048577, 1);
  // Both bad sizes, 0 and 1048577, are turned down before the callback is called once.
  EXPECT_FALSE(fragmenter.SendFrame(big.data(), 0, 0, count));
  EXPECT_FALSE(fragmenter.SendFrame(big.data(), big.size(), 0, count));
  EXPECT_EQ(sent, 0);
  // 5000 bytes would take three fragments. The callback fails on the second, and SendFrame stops
  // there without offering the third.
  EXPECT_FALSE(fragmenter.SendFrame(big.data(), 5000, 0, [&](const uint8_t*, size_t) { return ++sent < 2; }));
  EXPECT_EQ(sent, 2);
  // Frame numbers go on upward from 1.
  EXPECT_EQ(fragmenter.last_frame_number(), 1u);
  // The failed send has used up number 1, while the two refused sizes took none, so this frame
  // gets 2.
  ASSERT_TRUE(fragmenter.SendFrame(big.data(), 10, 0, count));
  EXPECT_EQ(fragmenter.last_frame_number(), 2u);
}

}  // namespace
