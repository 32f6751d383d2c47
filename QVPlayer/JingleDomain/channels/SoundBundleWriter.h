#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDBUNDLEWRITER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDBUNDLEWRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvjingle {

// The sound channel's RTP payload on the sending side: up to two frames,
// each a 32-bit little-endian length followed by that many bytes. Nothing
// is appended past the capacity.
//
// Threads: one writer at a time (the streaming gate's thread).
class SoundBundleWriter {
 public:
  static constexpr size_t kLengthSize = 4;
  static constexpr size_t kFramesPerBundle = 2;

  explicit SoundBundleWriter(size_t capacity) : buffer_(capacity) {}

  // Whether a frame of `length` payload bytes fits after what is held.
  bool Fits(size_t length) const {
    return position_ + kLengthSize <= buffer_.size() &&
           length <= buffer_.size() - position_ - kLengthSize;
  }
  // Whether it would fit in an empty bundle.
  bool FitsAlone(size_t length) const { return length + kLengthSize <= buffer_.size(); }
  // Appends one frame; false (and nothing appended) when it does not fit.
  bool Append(const uint8_t* payload, uint32_t length);
  void Reset() {
    position_ = 0;
    count_ = 0;
  }

  bool full() const { return count_ >= kFramesPerBundle; }
  size_t count() const { return count_; }
  const uint8_t* data() const { return buffer_.data(); }
  size_t size() const { return position_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
  size_t count_ = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDBUNDLEWRITER_H_
