#ifndef QVDESKTOP_DISPLAYCONTROLLER_H_
#define QVDESKTOP_DISPLAYCONTROLLER_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/QVSRect.h"

class VideoFrameReader;
class VideoFrameRender;

// The display side of a desktop source: which display is captured, its
// bounds, and the screen reader for it.
class DisplayController {
 public:
  DisplayController() = default;
  DisplayController(const DisplayController&) = delete;
  DisplayController& operator=(const DisplayController&) = delete;
  virtual ~DisplayController() = default;

  virtual bool Init() = 0;
  virtual bool Start() = 0;
  virtual VideoFrameReader* GetVideoFrameReader() { return m_pVideoReader; }
  virtual VideoFrameRender* GetVideoFrameRender() { return m_pVideoRender; }
  virtual int Activate() = 0;
  // Origin 0 and the display's size; display 0 is the controller's own.
  virtual QVSRect GetDisplayBounds(uint32_t display) = 0;

 protected:
  VideoFrameReader* m_pVideoReader = nullptr;  // owned by the implementation
  VideoFrameRender* m_pVideoRender = nullptr;  // no implementation renders
};

#endif  // QVDESKTOP_DISPLAYCONTROLLER_H_
