#include "platform/audio/CapturePacketAssembler.h"

#include <algorithm>

namespace qvplatform {

void CapturePacketAssembler::Reset(uint32_t framesPerPacket) {
  framesPerPacket_ = framesPerPacket;
  for (uint32_t c = 0; c < kCaptureChannels; ++c) {
    samples_[c].assign(framesPerPacket, 0.0f);
    channels_[c] = samples_[c].data();
  }
  filled_ = 0;
  soundFrames_ = 0;
}

void CapturePacketAssembler::Append(const float* interleaved, size_t frames,
                                    const AudioPacketCallback& onPacket) {
  Fill(frames, false, onPacket, [&](uint32_t at, size_t from, uint32_t count) {
    const float* in = interleaved + from * kCaptureChannels;
    float* left = samples_[0].data() + at;
    float* right = samples_[1].data() + at;
    for (uint32_t i = 0; i < count; ++i) {
      left[i] = in[2 * i];
      right[i] = in[2 * i + 1];
    }
  });
}

void CapturePacketAssembler::AppendGap(size_t frames, const AudioPacketCallback& onPacket) {
  Fill(frames, true, onPacket, [&](uint32_t at, size_t, uint32_t count) {
    for (auto& channel : samples_) std::fill_n(channel.data() + at, count, 0.0f);
  });
}

template <typename CopyFrames>
void CapturePacketAssembler::Fill(size_t frames, bool gap, const AudioPacketCallback& onPacket,
                                  CopyFrames copy) {
  if (framesPerPacket_ == 0) return;
  size_t done = 0;
  while (done < frames) {
    const uint32_t count =
        static_cast<uint32_t>(std::min<size_t>(frames - done, framesPerPacket_ - filled_));
    copy(filled_, done, count);
    filled_ += count;
    if (!gap) soundFrames_ += count;
    done += count;
    if (filled_ == framesPerPacket_) Emit(onPacket);
  }
}

void CapturePacketAssembler::Emit(const AudioPacketCallback& onPacket) {
  AudioPacket packet;
  packet.channels = channels_;
  packet.channelCount = kCaptureChannels;
  packet.frames = framesPerPacket_;
  packet.silent = soundFrames_ == 0;
  filled_ = 0;
  soundFrames_ = 0;
  if (onPacket) onPacket(packet);
}

}  // namespace qvplatform
