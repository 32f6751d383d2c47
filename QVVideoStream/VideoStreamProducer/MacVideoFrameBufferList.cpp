/*
 * Builds a fixed set of frame buffers and walks round it with one index. Create replaces the whole
 * ring, so pointers handed out earlier become invalid.
 */
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBufferList.h"

#include <new>

void MacVideoFrameBufferList::Clear() {
  m_Buffers.clear();
  m_Count = 0;
  m_Index = 0;
}

bool MacVideoFrameBufferList::Create(int count, QVSRect nominal, QVSRect capture) {
  Clear();
  if (count <= 0) return true;
  try {
    m_Buffers.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<MacVideoFrameBuffer> buffer(new (std::nothrow) MacVideoFrameBuffer);
    if (!buffer || !buffer->Create(nominal.width, nominal.height, capture.width, capture.height)) {
      Clear();
      return false;
    }
    // Space was reserved above, so this cannot reallocate.
    m_Buffers.push_back(std::move(buffer));
  }
  // Set last: until here the ring counts as empty.
  m_Count = count;
  return true;
}

VSFrameBuffer* MacVideoFrameBufferList::First() {
  m_Index = 0;
  return Current();
}

VSFrameBuffer* MacVideoFrameBufferList::Current() {
  return m_Count > 0 ? m_Buffers[m_Index].get() : nullptr;
}

int MacVideoFrameBufferList::Next() {
  if (m_Count <= 0) return 0;
  const int next = m_Index + 1;
  m_Index = next % m_Count;
  // 1 when the step wraps, else 0: with 3 buffers, index 2 moves to 0 and gives 3 / 3 = 1.
  return next / m_Count;
}
