#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLERVIDEOCHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLERVIDEOCHANNEL_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "QVPlayer/JingleDomain/channels/QVJingleDataChannel.h"

namespace qvjingle {

// The frame header in front of every picture on the "rvideo" stream, 16
// bytes of 32-bit little-endian words: frame counter (0 for the channel's
// first frame), payload length (header not included), 0, 0.
struct RVideoFrameHeader {
  static constexpr size_t kSize = 16;
  // A frame with its header fills at most this much.
  static constexpr size_t kMaxFrame = 1048576;
  static constexpr uint32_t kMaxPayload = kMaxFrame - kSize;

  uint32_t frame_counter = 0;
  uint32_t payload_length = 0;

  void Write(uint8_t* out) const;
  // False when the payload length is above kMaxPayload.
  static bool Parse(const uint8_t* in, RVideoFrameHeader* header);
};

// The reliable channel that carries pictures. A writer hands it one media
// frame per write, its 8-byte header (payload length, time stamp; the time
// stamp is not sent) and the payload; the channel sends the payload behind
// an RVideoFrameHeader. A reader sees each frame as the 8-byte media header
// {payload length, 0} followed by the payload, in reads of any size.
//
// Threads: as QVJingleDataChannel's; one writer and one reader at a time.
class QVJingleRVideoChannel : public QVJingleDataChannel {
 public:
  // The media frame header a writer puts in front of each payload.
  static constexpr size_t kMediaHeaderSize = 8;

  QVJingleRVideoChannel(const std::string& content_name, int value, JingleChannelOwner* owner,
                        bool sender);
  ~QVJingleRVideoChannel() override;

  bool sender() const { return sender_; }

  // One whole frame: `length` must be the media header plus its payload
  // length, which is at most RVideoFrameHeader::kMaxPayload; anything else is
  // refused (error) with nothing sent. WriteAll waits for room in the
  // queue; WriteWithTimeout as long as its time-out allows (then blocked).
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) override;
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override;
  // The translated view of the frames; a short read (silence, close) keeps
  // its place, so the next read goes on where it stopped. A frame header
  // from the peer that cannot be (length above the limit) ends the stream
  // for the reader: error from then on.
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override;
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int maxTries) override;

 private:
  enum class ReadPhase { kFrameHeader, kMediaHeader, kPayload, kBroken };

  talk_base::StreamResult WriteFrame(const void* data, size_t length, size_t* written,
                                     int* error, int seconds);
  talk_base::StreamResult ReadFrames(void* buffer, size_t length, size_t* read, int* error);

  const bool sender_;

  std::mutex write_mutex_;  // one frame at a time, counted in order
  uint32_t frame_counter_ = 0;

  std::mutex read_mutex_;
  ReadPhase phase_ = ReadPhase::kFrameHeader;
  uint8_t frame_header_[RVideoFrameHeader::kSize] = {};
  size_t frame_header_have_ = 0;
  uint8_t media_header_[kMediaHeaderSize] = {};
  size_t media_header_given_ = 0;
  uint32_t payload_left_ = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLERVIDEOCHANNEL_H_
