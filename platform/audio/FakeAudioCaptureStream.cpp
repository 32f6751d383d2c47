/*
 * Lets a test push frames in and receive packets on its own thread. A feed turns the given age
 * into a clock instant and passes the frames to assembler_, which calls onPacket_ while
 * deliveryMutex_ is held, so the callback must not call methods of this stream that lock it. The
 * destructor reports to set_, which therefore has to outlive the stream.
 */
#include "platform/audio/FakeAudioCaptureStream.h"

#include <utility>

#include "platform/audio/FakeAudioDeviceSet.h"

namespace qvplatform {

FakeAudioCaptureStream::FakeAudioCaptureStream(FakeAudioDeviceSet& set, std::string deviceId,
                                               const AudioCaptureFormat& format,
                                               AudioPacketCallback onPacket)
    : set_(set), deviceId_(std::move(deviceId)), format_(format), onPacket_(std::move(onPacket)) {}

FakeAudioCaptureStream::~FakeAudioCaptureStream() {
  Stop();
  set_.Forget(this);
}

bool FakeAudioCaptureStream::Prepare() {
  if (format_.framesPerPacket == 0 || !set_.HasDevice(AudioDirection::Input, deviceId_)) return false;
  // Read before deliveryMutex_ is taken, so the set's lock and this one are not held together.
  const int changes = set_.DefaultChanges(AudioDirection::Input) + set_.DefaultChanges(AudioDirection::Output);
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  // Only the first opening counts: two switches before Prepare and one more before Start leave 2.
  if (defaultChangesWhenOpened_ < 0) defaultChangesWhenOpened_ = changes;
  return true;
}

bool FakeAudioCaptureStream::Start() {
  if (!Prepare()) return false;
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  // A second Start while running keeps the partly filled packet.
  if (!started_) assembler_.Reset(format_.framesPerPacket, format_.sampleRate);
  started_ = true;
  return true;
}

void FakeAudioCaptureStream::Stop() {
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  started_ = false;
}

bool FakeAudioCaptureStream::started() const {
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  return started_;
}

int FakeAudioCaptureStream::DefaultChangesWhenOpened() const {
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  return defaultChangesWhenOpened_;
}

bool FakeAudioCaptureStream::Feed(const float* interleaved, size_t frames, int64_t firstFrameAgeUs) {
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  if (!started_) return false;
  // An age of 20000 at clock 1000000 gives 980000; a negative age gives a later instant.
  assembler_.Append(interleaved, frames, AudioClockNowUs() - firstFrameAgeUs, onPacket_);
  return true;
}

bool FakeAudioCaptureStream::FeedGap(size_t frames, int64_t firstFrameAgeUs) {
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  if (!started_) return false;
  assembler_.AppendGap(frames, AudioClockNowUs() - firstFrameAgeUs, onPacket_);
  return true;
}

}  // namespace qvplatform
