#ifndef QVDESKTOP_VIDEOFRAMEREADERCG_H_
#define QVDESKTOP_VIDEOFRAMEREADERCG_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "QVVideoStream/VideoStreamProducer/BilinearScaler.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBufferList.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "platform/display/DisplayServices.h"

// The screen reader: grabs one display, takes the source rectangle of it,
// draws the cursor in when one display is online, and leaves the picture
// as 32-bit BGRA in a frame buffer, scaled into the drawing rectangle when
// the source and destination sizes differ.
//
// Captures run on the video reader stage's thread; OnReconfigure on the
// thread that delivers the display notices. What a notice changes (the
// display, its scale and geometry) is atomic; the stage pauses capturing
// between the 100 and 104 reports.
class VideoFrameReaderCG : public VideoFrameReader {
 public:
  VideoFrameReaderCG();
  ~VideoFrameReaderCG() override;

  // On the installed display services; false without them or without a
  // screen grabber or cursor.
  bool Init() override;
  void Start() override {}
  void Stop() override {}
  void Suspend() override {}
  void Resume() override {}
  QVSRect GetFrameSize() override;
  VSFrameBufferList* GetFrameBufferList() override { return m_pFBList.get(); }
  bool CaptureFrameToPixelBuffer(PixelBuffer* buffer, QVSRect dstRect, QVSRect srcRect, QVSRect drwRect) override;
  // Also reports a changed row pitch (107) before returning.
  bool CaptureFrameToFrameBuffer(VSFrameBuffer* buffer, QVSRect dstRect, QVSRect srcRect, QVSRect drwRect) override;
  void Reconfigure(uint32_t, uint32_t) override {}
  void OnReconfigure(uint32_t displayId, uint32_t flags) override;
  void Reconfigure() override {}

  uint32_t GetTotalFrames() const { return m_TotalFrames; }

 private:
  // The display being read, as the last notice left it.
  struct Geometry {
    qvplatform::DisplayId display;
    double scale;
    qvplatform::DisplayRect pixels;  // on the desktop, in pixels
  };

  struct ScalerSizes {
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t drawnWidth = 0;
    int32_t drawnHeight = 0;
    bool operator==(const ScalerSizes& other) const {
      return sourceWidth == other.sourceWidth && sourceHeight == other.sourceHeight &&
             drawnWidth == other.drawnWidth && drawnHeight == other.drawnHeight;
    }
  };

  Geometry CurrentGeometry() const;
  Geometry GeometryOf(qvplatform::DisplayId display);
  bool Capture(PixelBuffer& buffer, QVSRect dstRect, QVSRect srcRect, QVSRect drwRect);
  bool ScaleInto(const qvplatform::ScreenImage& image, PixelBuffer& buffer, const qvplatform::DisplayRect& dst,
                 const qvplatform::DisplayRect& drawn);
  bool DrawCursor(const Geometry& geometry, const qvplatform::DisplayRect& source, PixelBuffer& buffer,
                  const qvplatform::DisplayRect& drawn);
  void TrackRowPitch(uint32_t rowPitch);

  std::shared_ptr<qvplatform::DisplayServices> m_Services;
  // The capturing thread's own.
  std::unique_ptr<qvplatform::ScreenGrabber> m_pGrabber;
  std::unique_ptr<qvplatform::CursorSource> m_pCursorSource;
  qvplatform::CursorImage m_Cursor;  // reused from frame to frame
  BilinearScaler m_Scaler;
  ScalerSizes m_ScalerSizes;  // what m_Scaler is configured for
  uint32_t m_RowPitch = 0;
  uint32_t m_TotalFrames = 0;
  bool m_bCursorBlending = false;  // one display online at Init
  std::unique_ptr<MacVideoFrameBufferList> m_pFBList;

  // Written by the notices, read by every capture.
  std::atomic<qvplatform::DisplayId> m_ReadingTarget{qvplatform::kNoDisplay};
  std::atomic<double> m_Scaling{1.0};
  std::atomic<int32_t> m_DisplayX{0};
  std::atomic<int32_t> m_DisplayY{0};
  std::atomic<int32_t> m_DisplayWidth{0};
  std::atomic<int32_t> m_DisplayHeight{0};
};

#endif  // QVDESKTOP_VIDEOFRAMEREADERCG_H_
