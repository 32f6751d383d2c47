#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDBUNDLEREADER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDBUNDLEREADER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvjingle {

// The sound channel's RTP payload on the receiving side: the frames of one
// received bundle, in order. Every length comes from the peer, so each is
// checked against the bytes that arrived; a frame that runs past them ends
// the bundle.
//
// Threads: one reader at a time.
class SoundBundleReader {
 public:
  static constexpr size_t kLengthSize = 4;

  explicit SoundBundleReader(size_t capacity) : buffer_(capacity) {}

  // Where a packet is received into, then Load with the count received.
  uint8_t* buffer() { return buffer_.data(); }
  size_t capacity() const { return buffer_.size(); }
  void Load(size_t received) {
    size_ = received < buffer_.size() ? received : buffer_.size();
    position_ = 0;
  }
  // Copies a packet in and loads it (as much as fits).
  void Load(const uint8_t* packet, size_t length);

  // The next whole frame of the bundle; false when none is left.
  bool Next(const uint8_t** payload, uint32_t* length);
  bool exhausted() const { return position_ + kLengthSize > size_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t size_ = 0;
  size_t position_ = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDBUNDLEREADER_H_
