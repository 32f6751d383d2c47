#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_MACVIDEOFRAMEBUFFERLIST_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_MACVIDEOFRAMEBUFFERLIST_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSFrameBufferList.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBuffer.h"

// The ring of VideoFrameBuffers that a capture reader owns. All its buffers
// are made by Create, at configuration time, never per picture.
class MacVideoFrameBufferList : public VSFrameBufferList {
 public:
  bool Init() override { return true; }
  // A count of 0 leaves the ring empty. When one buffer cannot be made the
  // ring is left empty and the result is false.
  bool Create(int count, QVSRect nominal, QVSRect capture) override;
  // On an empty ring these return null and 0.
  VSFrameBuffer* First() override;
  VSFrameBuffer* Current() override;
  int Next() override;

  int GetCount() const { return m_Count; }
  int GetIndex() const { return m_Index; }
  MacVideoFrameBuffer* GetBuffer(int index) { return m_Buffers[index].get(); }

 private:
  void Clear();

  std::vector<std::unique_ptr<MacVideoFrameBuffer>> m_Buffers;
  int32_t m_Count = 0;
  int32_t m_Index = 0;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_MACVIDEOFRAMEBUFFERLIST_H_
