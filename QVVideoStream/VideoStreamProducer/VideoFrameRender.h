#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOFRAMERENDER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOFRAMERENDER_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/QVSRect.h"

// A picture handed to a renderer.
struct tRenderFrame {
  void* pixels;
  float x;
  float y;
  float width;
  float height;
  int32_t pixelFormat;
};

// The consuming side of pictures. Nothing in this system renders; the
// interface is kept for the receiving side. Every operation throws
// CaptureReaderError here.
class VideoFrameRender {
 public:
  VideoFrameRender() = default;
  VideoFrameRender(const VideoFrameRender&) = delete;
  VideoFrameRender& operator=(const VideoFrameRender&) = delete;
  virtual ~VideoFrameRender() = default;

  virtual VideoFrameRender* Init(QVSRect frame);
  virtual void Start();
  virtual void Stop();
  virtual void Suspend();
  virtual void Resume();
  virtual void PrepareRenderingImage(tRenderFrame* frame);
  virtual bool RenderFrame(tRenderFrame* frame);
  // The platform view that shows the pictures.
  virtual void* GetRenderView();
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOFRAMERENDER_H_
