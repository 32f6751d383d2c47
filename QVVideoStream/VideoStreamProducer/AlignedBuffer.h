#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ALIGNEDBUFFER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ALIGNEDBUFFER_H_

#include <cstddef>
#include <cstdint>

// Memory for pictures and picture work, 64-byte aligned for vector loads.
// Made at configuration time and reused from picture to picture.
class AlignedBuffer {
 public:
  static constexpr size_t kAlignment = 64;

  AlignedBuffer() = default;
  ~AlignedBuffer();
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  // Makes room for at least `size` bytes, keeping the memory it has when that
  // is big enough (the content is not kept when it grows). False, with the
  // buffer empty, when the memory cannot be had.
  bool Reserve(size_t size);
  void Release();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t capacity() const { return capacity_; }

  // Aligned memory that the caller frees with std::free; null on failure.
  static uint8_t* Allocate(size_t size);

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ALIGNEDBUFFER_H_
