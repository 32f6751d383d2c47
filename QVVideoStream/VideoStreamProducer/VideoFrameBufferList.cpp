/*
 * Owns a ring of equally sized frame buffers and the cursor that walks it. Create fills the ring
 * completely or leaves it empty; a count of 0 succeeds, and Current then gives null.
 */
#include "QVVideoStream/VideoStreamProducer/VideoFrameBufferList.h"

#include <new>

void VideoFrameBufferList::Clear() {
  m_Buffers.clear();
  m_Count = 0;
  m_Index = 0;
}

bool VideoFrameBufferList::Create(int count, QVSRect nominal, QVSRect capture) {
  Clear();
  if (count <= 0) return true;
  try {
    m_Buffers.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<VideoFrameBuffer> buffer(new (std::nothrow) VideoFrameBuffer);
    if (!buffer || !buffer->Create(nominal.width, nominal.height, capture.width, capture.height)) {
      Clear();
      return false;
    }
    m_Buffers.push_back(std::move(buffer));
  }
  m_Count = count;
  return true;
}

VSFrameBuffer* VideoFrameBufferList::First() {
  m_Index = 0;
  return Current();
}

VSFrameBuffer* VideoFrameBufferList::Current() {
  return m_Count > 0 ? m_Buffers[m_Index].get() : nullptr;
}

// Returns 1 when the cursor wraps, else 0: with 3 buffers, index 2 makes next 3, so the index
// becomes 0.
int VideoFrameBufferList::Next() {
  if (m_Count <= 0) return 0;
  const int next = m_Index + 1;
  m_Index = next % m_Count;
  return next / m_Count;
}
