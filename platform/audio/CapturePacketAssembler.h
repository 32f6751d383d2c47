#ifndef PLATFORM_AUDIO_CAPTUREPACKETASSEMBLER_H_
#define PLATFORM_AUDIO_CAPTUREPACKETASSEMBLER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio/AudioCaptureFormat.h"
#include "platform/audio/AudioCaptureStream.h"

namespace qvplatform {

// Cuts interleaved stereo float frames, arriving in pieces of any length,
// into non-interleaved packets of exactly framesPerPacket frames, each with
// the instant its first frame was recorded. The buffers are made by Reset; appending
// allocates nothing.
class CapturePacketAssembler {
 public:
  // Sizes the buffers for framesPerPacket frames at sampleRate and drops a
  // partial packet.
  void Reset(uint32_t framesPerPacket, uint32_t sampleRate);

  // Adds frames whose first was recorded at firstFrameRecordedUs (see
  // AudioPacket); calls onPacket for every packet they complete.
  void Append(const float* interleaved, size_t frames, int64_t firstFrameRecordedUs,
              const AudioPacketCallback& onPacket);
  // Adds frames the server had no sound for (zeros).
  void AppendGap(size_t frames, int64_t firstFrameRecordedUs, const AudioPacketCallback& onPacket);

 private:
  template <typename CopyFrames>
  void Fill(size_t frames, bool gap, int64_t firstFrameRecordedUs, const AudioPacketCallback& onPacket,
            CopyFrames copy);
  void Emit(int64_t recordedUs, const AudioPacketCallback& onPacket);
  int64_t DurationUs(size_t frames) const;

  std::vector<float> samples_[kCaptureChannels];
  const float* channels_[kCaptureChannels] = {};
  uint32_t framesPerPacket_ = 0;
  uint32_t sampleRate_ = 1;
  uint32_t filled_ = 0;
  uint32_t soundFrames_ = 0;  // frames of the current packet that were not a gap
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_CAPTUREPACKETASSEMBLER_H_
