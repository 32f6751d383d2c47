#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOFRAGMENTER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOFRAGMENTER_H_

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qvjingle {

// Cuts a video frame into RTP payloads that each end with the fragment
// trailer the receiving side reassembles from. A payload and its 12-byte
// RTP header stay within the 2048 bytes a channel carries.
//
// Threads: one writer at a time.
class VideoFragmenter {
 public:
  static constexpr size_t kRtpHeaderSize = 12;
  static constexpr size_t kMaxPacketSize = 2048;
  static constexpr size_t kMaxPayload = kMaxPacketSize - kRtpHeaderSize;
  static constexpr size_t kMaxFragmentData = kMaxPayload - 20;
  // The receiver's slot size: a longer frame could never be assembled.
  static constexpr size_t kMaxFrameLength = 1048576;

  // Takes one payload; false when it could not be sent.
  using PayloadSink = std::function<bool(const uint8_t* payload, size_t length)>;

  // Sends the frame as numbered fragments; false (and the frame number is
  // spent) when one fragment failed, or without sending anything when the
  // frame is empty or longer than a slot.
  bool SendFrame(const uint8_t* frame, size_t length, uint32_t attribute, const PayloadSink& sink);

  uint32_t last_frame_number() const { return frame_number_; }

 private:
  uint32_t frame_number_ = 0;
  uint32_t sequence_ = 0;
  uint8_t payload_[kMaxPayload] = {};
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOFRAGMENTER_H_
