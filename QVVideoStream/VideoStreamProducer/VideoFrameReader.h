#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOFRAMEREADER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOFRAMEREADER_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "base/sigslot.h"

class PixelBuffer;
class VSFrameBuffer;
class VSFrameBufferList;

// Codes of VideoFrameReader::SignalReconfig.
enum VFRReconfigCode : int {
  kVFR_DisplayWillChange = 100,  // payload null
  kVFR_DisplayChanged = 104,     // payload null
  kVFR_RowPitchChanged = 107,    // payload: uint32_t* bytes per row of the captured buffers
};

// A source of pictures (the screen, a camera). Made by name through the
// facility registry, not yet initialised: the user calls Init first and
// drops a reader whose Init fails.
//
// The operations a concrete reader must supply throw CaptureReaderError
// here. Signal connections are made before Start and kept while it runs;
// each reader says on which threads it emits.
class VideoFrameReader {
 public:
  VideoFrameReader() = default;
  VideoFrameReader(const VideoFrameReader&) = delete;
  VideoFrameReader& operator=(const VideoFrameReader&) = delete;
  virtual ~VideoFrameReader() = default;

  // Readers that need nothing beyond construction succeed.
  virtual bool Init() { return true; }

  virtual void Start();
  virtual void Stop();
  virtual void Suspend();
  virtual void Resume();
  // Origin 0 and the size in pixels of the source picture.
  virtual QVSRect GetFrameSize();
  // The reader's ring of capture buffers; null when it has none.
  virtual VSFrameBufferList* GetFrameBufferList() { return nullptr; }
  // Draw the source rectangle of the newest picture into the drawing
  // rectangle of a destination picture; true when a picture was captured.
  virtual bool CaptureFrameToPixelBuffer(PixelBuffer* buffer, QVSRect dstRect, QVSRect srcRect,
                                         QVSRect drwRect);
  virtual bool CaptureFrameToFrameBuffer(VSFrameBuffer* buffer, QVSRect dstRect, QVSRect srcRect,
                                         QVSRect drwRect);
  virtual void Reconfigure(uint32_t displayId, uint32_t flags) {}
  // A display of the system was reconfigured (display id, the system's flags).
  virtual void OnReconfigure(uint32_t displayId, uint32_t flags);
  // Re-reads the source after a display change.
  virtual void Reconfigure();

  // (VFRReconfigCode, payload) whenever the reader's output changes.
  sigslot::signal<int, void*> SignalReconfig;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOFRAMEREADER_H_
