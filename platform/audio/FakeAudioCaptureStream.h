#ifndef PLATFORM_AUDIO_FAKEAUDIOCAPTURESTREAM_H_
#define PLATFORM_AUDIO_FAKEAUDIOCAPTURESTREAM_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/audio/AudioCaptureFormat.h"
#include "platform/audio/AudioCaptureStream.h"
#include "platform/audio/CapturePacketAssembler.h"

namespace qvplatform {

class FakeAudioDeviceSet;

// A capture stream fed by the test: Feed plays the part of the server's
// callback thread and delivers packets on the calling thread, cut exactly as
// the real stream cuts them. It remembers how many defaults the set had
// switched when it was opened.
class FakeAudioCaptureStream : public AudioCaptureStream {
 public:
  FakeAudioCaptureStream(FakeAudioDeviceSet& set, std::string deviceId,
                         const AudioCaptureFormat& format, AudioPacketCallback onPacket);
  ~FakeAudioCaptureStream() override;

  // Both fail when the device is not an input device of the set.
  bool Prepare() override;
  bool Start() override;
  void Stop() override;

  const std::string& deviceId() const { return deviceId_; }
  const AudioCaptureFormat& format() const { return format_; }
  bool started() const;
  // The set's successful default switches (both directions) when the stream
  // was first opened; -1 while it never was.
  int DefaultChangesWhenOpened() const;

  // Interleaved stereo frames, the first recorded `firstFrameAgeUs` before
  // this call (negative: that much after it); false (nothing delivered) while
  // not started.
  bool Feed(const float* interleaved, size_t frames, int64_t firstFrameAgeUs = 0);
  // Frames the server had no sound for.
  bool FeedGap(size_t frames, int64_t firstFrameAgeUs = 0);

 private:
  FakeAudioDeviceSet& set_;
  const std::string deviceId_;
  const AudioCaptureFormat format_;
  const AudioPacketCallback onPacket_;
  // Held while a feed delivers packets, so Stop waits for a callback in
  // progress, as the real stream does.
  mutable std::mutex deliveryMutex_;
  CapturePacketAssembler assembler_;
  bool started_ = false;
  int defaultChangesWhenOpened_ = -1;
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_FAKEAUDIOCAPTURESTREAM_H_
