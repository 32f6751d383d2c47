#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSFRAMEBUFFER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSFRAMEBUFFER_H_

// A captured picture buffer, owned by a frame reader's list and handed by
// the video reader stage to the video encoder and its filter.
class VSFrameBuffer {
 public:
  VSFrameBuffer() = default;
  VSFrameBuffer(const VSFrameBuffer&) = delete;
  VSFrameBuffer& operator=(const VSFrameBuffer&) = delete;
  virtual ~VSFrameBuffer() = default;

  // The address of the first pixel, or null when there are no pixels.
  virtual void* GetData() = 0;
  // A copy of the picture in `*out`, to be given back to FreeData.
  virtual void CopyData(void** out) {}
  // Frees a copy made by CopyData; null is ignored.
  virtual void FreeData(void* data) {}
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSFRAMEBUFFER_H_
