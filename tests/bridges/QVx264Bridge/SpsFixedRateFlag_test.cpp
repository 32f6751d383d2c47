// The sequence parameter set's fixed_frame_rate_flag, cleared in vectors
// written from the syntax tables of H.264 (7.3.2.1.1, E.1.1); each vector
// reads back in ffmpeg's trace of the headers as its comment says.
#include "bridges/QVx264Bridge/SpsFixedRateFlag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
  const char* name;
  Bytes in;
  Bytes out;
};

// Baseline, 320x240 (pic_width_in_mbs_minus1 19, pic_height_in_map_units_minus1
// 14), frame_mbs_only, VUI with video signal type 5 and the BT.601 colour
// description (6, 6, 6), timing num_units_in_tick 1, time_scale 70 (35 a
// second), fixed; no HRD, no pic_struct, no bitstream restriction. The
// 32-bit fields' zeros carry emulation prevention bytes.
const Bytes kBaseline = {0x67, 0x42, 0xc0, 0x1e, 0xda, 0x05, 0x07, 0xe9, 0xa8, 0x30, 0x30, 0x32,
                         0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x8d, 0x08};

TEST(SpsFixedRateFlag, TheFlagIsClearedAndNothingElseChanges) {
  const Case cases[] = {
      {"baseline, 35 a second", kBaseline,
       {0x67, 0x42, 0xc0, 0x1e, 0xda, 0x05, 0x07, 0xe9, 0xa8, 0x30, 0x30, 0x32,
        0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x8c, 0x08}},
      // High: chroma_format_idc 1, bit depths 8, a scaling matrix whose first
      // list ends at once (delta_scale -8) and no other list; POC type 1
      // with offsets 1, 0 and two reference frames (-1, 2); fields
      // (frame_mbs_only 0, mb_adaptive 1); cropping (0, 0, 0, 4); an extended
      // SAR of 1:1, overscan info, chroma sample locations; 30 a second.
      {"high, every optional part before the timing",
       {0x67, 0x64, 0x00, 0x28, 0xad, 0x84, 0x40, 0x51, 0x5b, 0x21, 0x40, 0x78, 0x04, 0x4f, 0xcb, 0xff,
        0x80, 0x00, 0x80, 0x00, 0xcf, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x3c, 0x84},
       {0x67, 0x64, 0x00, 0x28, 0xad, 0x84, 0x40, 0x51, 0x5b, 0x21, 0x40, 0x78, 0x04, 0x4f, 0xcb, 0xff,
        0x80, 0x00, 0x80, 0x00, 0xcf, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x3c, 0x04}},
      // 176x96, time_scale 2^19: its 19 low zero bits, the cleared flag and
      // the four zero flags after it make 00 00 01 into 00 00 00 80, which
      // needs an emulation prevention byte of its own.
      {"a cleared flag that makes a start code",
       {0x67, 0x42, 0xc0, 0x1e, 0xda, 0x0b, 0x36, 0x9a, 0x83, 0x03, 0x03, 0x20, 0x00, 0x00, 0x03, 0x00,
        0x20, 0x01, 0x00, 0x00, 0x10, 0x80},
       {0x67, 0x42, 0xc0, 0x1e, 0xda, 0x0b, 0x36, 0x9a, 0x83, 0x03, 0x03, 0x20, 0x00, 0x00, 0x03, 0x00,
        0x20, 0x01, 0x00, 0x00, 0x03, 0x00, 0x80}},
  };
  // One rewriter for all: what a longer unit left in its room is not read.
  SpsFixedRateFlag sps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_TRUE(sps.Clear(c.in.data(), c.in.size(), &out));
    EXPECT_EQ(out, c.out);
    Bytes again;
    EXPECT_TRUE(sps.Clear(out.data(), out.size(), &again));
    EXPECT_EQ(again, c.out) << "a cleared flag stays cleared";
  }
}

// What is not a sequence parameter set stating its timing is left as it is.
TEST(SpsFixedRateFlag, AnythingElseIsLeftAsItIs) {
  const Case cases[] = {
      {"a picture parameter set", {0x68, 0xce, 0x38, 0x80}, {}},
      {"no timing (timing_info_present_flag 0)",
       {0x67, 0x42, 0xc0, 0x1e, 0xda, 0x05, 0x07, 0xe9, 0xa8, 0x30, 0x30, 0x30, 0x10}, {}},
      {"cut off in the time scale", Bytes(kBaseline.begin(), kBaseline.begin() + 18), {}},
      {"cut off after the header", {0x67}, {}},
      {"a prefix of zeros no Exp-Golomb code has",
       {0x67, 0x42, 0xc0, 0x1e, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x01}, {}},
  };
  SpsFixedRateFlag sps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out = {0xAA};
    EXPECT_FALSE(sps.Clear(c.in.data(), c.in.size(), &out));
    Bytes expected = {0xAA};
    expected.insert(expected.end(), c.in.begin(), c.in.end());
    EXPECT_EQ(out, expected) << "appended as it was";
  }
}

}  // namespace
