/*
 * Sound and gaps share one loop, Fill, which copies as many frames as the current packet still
 * lacks and hands the packet on as soon as it is full. Only the copy step differs: Append
 * de-interleaves, AppendGap writes zeros. A remainder waits in samples_ until later calls complete
 * it, so Reset has to come before the first frames.
 */
#include "platform/audio/CapturePacketAssembler.h"

#include <algorithm>

namespace qvplatform {

void CapturePacketAssembler::Reset(uint32_t framesPerPacket, uint32_t sampleRate) {
  framesPerPacket_ = framesPerPacket;
  // DurationUs divides by the rate, so zero is replaced by 1.
  sampleRate_ = sampleRate > 0 ? sampleRate : 1;
  for (uint32_t c = 0; c < kCaptureChannels; ++c) {
    samples_[c].assign(framesPerPacket, 0.0f);
    channels_[c] = samples_[c].data();
  }
  filled_ = 0;
  soundFrames_ = 0;
}

void CapturePacketAssembler::Append(const float* interleaved, size_t frames, int64_t firstFrameRecordedUs,
                                    const AudioPacketCallback& onPacket) {
  Fill(frames, false, firstFrameRecordedUs, onPacket, [&](uint32_t at, size_t from, uint32_t count) {
    const float* in = interleaved + from * kCaptureChannels;
    float* left = samples_[0].data() + at;
    float* right = samples_[1].data() + at;
    for (uint32_t i = 0; i < count; ++i) {
      left[i] = in[2 * i];
      right[i] = in[2 * i + 1];
    }
  });
}

void CapturePacketAssembler::AppendGap(size_t frames, int64_t firstFrameRecordedUs, const AudioPacketCallback& onPacket) {
  Fill(frames, true, firstFrameRecordedUs, onPacket, [&](uint32_t at, size_t, uint32_t count) {
    for (auto& channel : samples_) std::fill_n(channel.data() + at, count, 0.0f);
  });
}

template <typename CopyFrames>
void CapturePacketAssembler::Fill(size_t frames, bool gap, int64_t firstFrameRecordedUs,
                                  const AudioPacketCallback& onPacket, CopyFrames copy) {
  // With a packet size of zero, count would stay 0 and the loop would never end.
  if (framesPerPacket_ == 0) return;
  size_t done = 0;
  while (done < frames) {
    // The packet began filled_ frames before the frame at `done`.
    const int64_t packetRecordedUs = firstFrameRecordedUs + DurationUs(done) - DurationUs(filled_);
    // With 480-frame packets, 300 frames held and 1000 arriving, the counts are 180, 480 and 340:
    // two packets go out and 340 frames wait.
    const uint32_t count =
        static_cast<uint32_t>(std::min<size_t>(frames - done, framesPerPacket_ - filled_));
    copy(filled_, done, count);
    filled_ += count;
    if (!gap) soundFrames_ += count;
    done += count;
    if (filled_ == framesPerPacket_) Emit(packetRecordedUs, onPacket);
  }
}

int64_t CapturePacketAssembler::DurationUs(size_t frames) const {
  // Multiplying first keeps the precision: 480 frames at 44100 Hz give 10884 us.
  return static_cast<int64_t>(frames) * 1000000 / sampleRate_;
}

void CapturePacketAssembler::Emit(int64_t recordedUs, const AudioPacketCallback& onPacket) {
  AudioPacket packet;
  // The packet points into the assembler's own buffers, which the next frames overwrite.
  packet.channels = channels_;
  packet.channelCount = kCaptureChannels;
  packet.frames = framesPerPacket_;
  // Recorded zeros count as sound; a packet is silent only when gaps filled all of it.
  packet.silent = soundFrames_ == 0;
  packet.firstFrameRecordedUs = recordedUs;
  filled_ = 0;
  soundFrames_ = 0;
  if (onPacket) onPacket(packet);
}

}  // namespace qvplatform
