#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOFRAGMENTTRAILER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOFRAGMENTTRAILER_H_

#include <cstddef>
#include <cstdint>

namespace qvjingle {

// The last 20 bytes of every video RTP payload: five little-endian 32-bit
// words that place the fragment's data (the bytes before them) in its
// frame.
struct VideoFragmentTrailer {
  static constexpr size_t kSize = 20;

  uint32_t sequence = 0;      // fragment number, counted across frames
  uint32_t frame_number = 0;  // frames are numbered upward from 1
  uint32_t frame_length = 0;  // the whole frame, in bytes
  uint32_t attribute = 0;     // passed to the reader unchanged
  uint32_t offset = 0;        // of this fragment's data in the frame

  // Reads the trailer of a payload; false when it is shorter than one.
  static bool Read(const uint8_t* payload, size_t length, VideoFragmentTrailer* trailer);
  void Write(uint8_t* out) const;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOFRAGMENTTRAILER_H_
