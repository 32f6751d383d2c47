// The sound a receiver got, and where the tones in it begin: for each onset
// the frame that carries it and its place in that frame.
//
// AAC frames are decoded by libavcodec and each onset is found by sample.
// CELT frames cannot be decoded here at the sender's frame sizes (Debian's
// libopus decoder asserts on the band count of its 512- and 1024-sample
// modes), so an onset is the first frame of sound after frames of digital
// silence, which the encoder codes in a few bytes; it is placed in the
// middle of that frame, within half a frame of the truth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lipsync {

class DecodedSound {
 public:
  enum class Codec { kCelt, kAac };

  struct Onset {
    size_t frame;
    int64_t withinFrame;  // samples from the frame's first
  };

  // Reads the frames of `dumpPath` (the payloads one after the other, of the
  // lengths given); false with `error` set when AAC does not decode.
  bool Decode(Codec codec, const std::string& dumpPath, const std::vector<uint32_t>& lengths, int frameSize,
              std::string* error);

  // Tones that start after a tenth of a second of quiet.
  std::vector<Onset> Onsets(float level, int rate) const;
  // Samples of one channel that a frame carries.
  int64_t FrameSamples(size_t frame) const;

 private:
  bool DecodeAac(const std::string& bytes, const std::vector<uint32_t>& lengths, std::string* error);
  std::vector<Onset> OnsetsBySample(float level, int rate) const;
  std::vector<Onset> OnsetsByFrameSize(int rate) const;

  Codec m_Codec = Codec::kCelt;
  int m_FrameSize = 0;
  std::vector<uint32_t> m_Lengths;
  // AAC: the left channel, and where each frame's samples begin in it.
  std::vector<float> m_Left;
  std::vector<size_t> m_FrameStarts;
};

}  // namespace lipsync
