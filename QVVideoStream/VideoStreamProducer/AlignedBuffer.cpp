/*
 * Owns one aligned heap block, which is replaced rather than extended when a larger size is asked
 * for.
 */
#include "QVVideoStream/VideoStreamProducer/AlignedBuffer.h"

#include <cstdint>
#include <cstdlib>

AlignedBuffer::~AlignedBuffer() { Release(); }

bool AlignedBuffer::Reserve(size_t size) {
  if (size <= capacity_ && data_ != nullptr) return true;
  // Freed first, so a failed allocation leaves null and zero capacity.
  Release();
  data_ = Allocate(size);
  if (data_ == nullptr) return false;
  capacity_ = size;
  return true;
}

void AlignedBuffer::Release() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

uint8_t* AlignedBuffer::Allocate(size_t size) {
  // The upper limit keeps the rounding from wrapping; 100 becomes 128.
  if (size == 0 || size > SIZE_MAX - kAlignment) return nullptr;
  // aligned_alloc wants a multiple of the alignment.
  const size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
  return static_cast<uint8_t*>(std::aligned_alloc(kAlignment, rounded));
}
