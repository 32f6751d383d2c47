#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSFRAMEBUFFERLIST_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSFRAMEBUFFERLIST_H_

#include "QVVideoStream/VideoStreamProducer/QVSRect.h"

class VSFrameBuffer;

// A ring of captured picture buffers: the capture reader draws into the
// current one while the encoder still reads the previous one.
class VSFrameBufferList {
 public:
  VSFrameBufferList() = default;
  VSFrameBufferList(const VSFrameBufferList&) = delete;
  VSFrameBufferList& operator=(const VSFrameBufferList&) = delete;
  virtual ~VSFrameBufferList() = default;

  virtual bool Init() = 0;
  // Replaces the ring by `count` buffers that hold a picture of the nominal
  // size drawn from a capture of the capture size.
  virtual bool Create(int count, QVSRect nominal, QVSRect capture) = 0;
  // Back to the first buffer, which is returned.
  virtual VSFrameBuffer* First() = 0;
  virtual VSFrameBuffer* Current() = 0;
  // Moves to the next buffer; 1 when the ring wrapped round to the first.
  virtual int Next() = 0;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSFRAMEBUFFERLIST_H_
