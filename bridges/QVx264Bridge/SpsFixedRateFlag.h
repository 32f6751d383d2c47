#ifndef BRIDGES_QVX264BRIDGE_SPSFIXEDRATEFLAG_H_
#define BRIDGES_QVX264BRIDGE_SPSFIXEDRATEFLAG_H_

#include <cstddef>
#include <cstdint>
#include <vector>

class RbspBitReader;

// x264 states its stream's rate as fixed unless it takes variable-rate
// input, which holds every picture back until the next one has come. A
// stream whose pictures come as the receiver paces them keeps x264's
// fixed-rate input (no delay) and has fixed_frame_rate_flag cleared in its
// sequence parameter set instead: the timing then gives the nominal rate
// only, and the flag is the one bit that says so.
//
// Keeps its room for the unescaped payload from one unit to the next.
class SpsFixedRateFlag {
 public:
  // `nal` is one NAL unit, its header byte first, no start code. For a
  // sequence parameter set that states its timing, appends the unit with
  // fixed_frame_rate_flag cleared to `out` (emulation prevention made anew)
  // and returns true. Otherwise (another unit, no timing, a unit that does
  // not read to its timing) appends the unit as it was and returns false.
  bool Clear(const uint8_t* nal, size_t size, std::vector<uint8_t>* out);

 private:
  // The payload `data` with every 0x03 that follows two zero bytes taken
  // out, into m_Rbsp.
  void Unescape(const uint8_t* data, size_t size);

  // The bit offset of fixed_frame_rate_flag in the payload `rbsp`, or -1.
  static long FlagPosition(const std::vector<uint8_t>& rbsp);
  static void SkipScalingLists(int chromaFormat, RbspBitReader* reader);
  static void SkipPictureOrderCount(RbspBitReader* reader);
  // Up to the timing's flag; false when there is no timing.
  static bool ReadVuiToTiming(RbspBitReader* reader);

  std::vector<uint8_t> m_Rbsp;
};

#endif  // BRIDGES_QVX264BRIDGE_SPSFIXEDRATEFLAG_H_
