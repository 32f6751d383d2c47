/*
 * Grabs a rectangle of one display into a pixel buffer, scales it when the sizes differ and blends
 * the pointer in. Init has to succeed first, since it makes the grabber and the cursor source.
 * Change notices store the display and its geometry in atomics, which start with no display and a
 * zero size. Each capture copies them once and uses that copy to clip, grab and place the cursor.
 */
#include "QVDesktop/VideoFrameReaderCG.h"

#include <cmath>
#include <cstdio>

#include "QVDesktop/CapturePainter.h"
#include "QVDesktop/DesktopDisplayServices.h"
#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBuffer.h"
#include "base/LogMessage.h"

using qvplatform::DisplayRect;

namespace {

constexpr size_t kMaxListedDisplays = 16;

// NaN and infinity become 0. Clamping before rounding keeps the result within int32_t: 3e9 becomes
// 10000000, while 2.5 rounds away from zero to 3.
int32_t ToPixels(float value) {
  if (!std::isfinite(value)) return 0;
  return int32_t(std::lround(std::clamp(double(value), -1e7, 1e7)));
}

DisplayRect ToPixelRect(const QVSRect& rect) {
  return DisplayRect{ToPixels(rect.x), ToPixels(rect.y), ToPixels(rect.width), ToPixels(rect.height)};
}

bool IsEmpty(const DisplayRect& rect) { return rect.width <= 0 || rect.height <= 0; }

}  // namespace

VideoFrameReaderCG::VideoFrameReaderCG() = default;

VideoFrameReaderCG::~VideoFrameReaderCG() = default;

bool VideoFrameReaderCG::Init() {
  m_Services = DesktopDisplayServices::Get();
  if (!m_Services) {
    LOG(LS_ERROR) << "VideoFrameReaderCG: no display services installed";
    return false;
  }
  m_pGrabber = m_Services->CreateScreenGrabber();
  m_pCursorSource = m_Services->CreateCursorSource();
  if (!m_pGrabber || !m_pCursorSource) {
    LOG(LS_ERROR) << "VideoFrameReaderCG: the screen cannot be captured";
    return false;
  }
  std::vector<qvplatform::DisplayId> online = m_Services->OnlineDisplays();
  if (online.size() > kMaxListedDisplays) online.resize(kMaxListedDisplays);
  m_bCursorBlending = online.size() == 1;
  m_pFBList = std::make_unique<MacVideoFrameBufferList>();
  return true;
}

// Looks the target up in the current screen list instead of the stored geometry. A 1440 by 900
// frame at backing scale 2 gives 2880 by 1800. The result is all zero before Init or when the
// target is not listed.
QVSRect VideoFrameReaderCG::GetFrameSize() {
  if (!m_Services) return QVSRect{0, 0, 0, 0};
  const qvplatform::DisplayId target = m_ReadingTarget.load();
  for (const qvplatform::ScreenRecord& screen : m_Services->Screens()) {
    if (screen.display != target) continue;
    return QVSRect{0, 0, float(std::lround(screen.frame.width * screen.backingScale)),
                   float(std::lround(screen.frame.height * screen.backingScale))};
  }
  return QVSRect{0, 0, 0, 0};
}

bool VideoFrameReaderCG::CaptureFrameToPixelBuffer(PixelBuffer* buffer, QVSRect dstRect, QVSRect srcRect,
                                                   QVSRect drwRect) {
  return buffer != nullptr && Capture(*buffer, dstRect, srcRect, drwRect);
}

bool VideoFrameReaderCG::CaptureFrameToFrameBuffer(VSFrameBuffer* buffer, QVSRect dstRect, QVSRect srcRect,
                                                   QVSRect drwRect) {
  // The cast gives null for a null buffer as well as for one of another type, so one test covers
  // both.
  auto* frame = dynamic_cast<MacVideoFrameBuffer*>(buffer);
  if (frame == nullptr) {
    LOG(LS_ERROR) << "VideoFrameReader - read frame error";
    return false;
  }
  PixelBuffer& pixels = *frame->GetPixelBuffer();
  if (!Capture(pixels, dstRect, srcRect, drwRect)) return false;
  TrackRowPitch(uint32_t(pixels.GetBytesPerRow()));
  return true;
}

// A begin notice only signals and stores nothing. The geometry and target are stored before the
// changed signal goes out, so a listener that asks for the frame size in answer gets the new
// display's.
void VideoFrameReaderCG::OnReconfigure(uint32_t displayId, uint32_t flags) {
  if (flags & qvplatform::DisplayNotice::kBeginConfiguration) {
    SignalReconfig(kVFR_DisplayWillChange, nullptr);
    return;
  }
  if ((flags & qvplatform::DisplayNotice::kAnyChange) == 0) return;
  char line[64];
  std::snprintf(line, sizeof line, "DisplayReconfigured %08X %08X", displayId, flags);
  LOG(LS_INFO) << line;
  if (m_Services) {
    const Geometry geometry = GeometryOf(displayId);
    m_Scaling.store(geometry.scale);
    m_DisplayX.store(geometry.pixels.x);
    m_DisplayY.store(geometry.pixels.y);
    m_DisplayWidth.store(geometry.pixels.width);
    m_DisplayHeight.store(geometry.pixels.height);
  }
  // The display named by the latest change notice becomes the one that is read.
  m_ReadingTarget.store(displayId);
  SignalReconfig(kVFR_DisplayChanged, nullptr);
}

// These are six separate loads, not one atomic snapshot. The values belong together only while no
// notice is storing, which is why captures pause around a change.
VideoFrameReaderCG::Geometry VideoFrameReaderCG::CurrentGeometry() const {
  return Geometry{m_ReadingTarget.load(), m_Scaling.load(),
                  DisplayRect{m_DisplayX.load(), m_DisplayY.load(), m_DisplayWidth.load(), m_DisplayHeight.load()}};
}

// A display missing from the screen list keeps the previous scale. Bounds are multiplied by the
// scale, so an x of 1440 at scale 2 becomes 2880.
VideoFrameReaderCG::Geometry VideoFrameReaderCG::GeometryOf(qvplatform::DisplayId display) {
  double scale = m_Scaling.load();
  for (const qvplatform::ScreenRecord& screen : m_Services->Screens()) {
    if (screen.display == display) scale = screen.backingScale;
  }
  const DisplayRect points = m_Services->Bounds(display);
  return Geometry{display, scale,
                  DisplayRect{int32_t(std::lround(points.x * scale)), int32_t(std::lround(points.y * scale)),
                              int32_t(std::lround(points.width * scale)),
                              int32_t(std::lround(points.height * scale))}};
}

bool VideoFrameReaderCG::Capture(PixelBuffer& buffer, QVSRect dstRect, QVSRect srcRect, QVSRect drwRect) {
  const Geometry geometry = CurrentGeometry();
  const DisplayRect source = CapturePainter::Clip(ToPixelRect(srcRect), geometry.pixels.width, geometry.pixels.height);
  const DisplayRect dst = CapturePainter::Clip(ToPixelRect(dstRect), buffer.GetWidth(), buffer.GetHeight());
  qvplatform::ScreenImage image;
  // An empty source ends the capture here, which also lets DrawCursor divide by its width and
  // height.
  if (!m_pGrabber || IsEmpty(source) || IsEmpty(dst) || !m_pGrabber->Grab(geometry.display, source, image)) {
    LOG(LS_ERROR) << "VideoFrameReader - read frame error";
    return false;
  }
  const bool scaling = source.width != dst.width || source.height != dst.height;
  DisplayRect drawn{0, 0, source.width, source.height};
  if (scaling) {
    // Only a scaled picture uses drwRect. Cutting it to dst, itself clipped to the buffer, keeps
    // the scaler's output inside the buffer.
    drawn = CapturePainter::Intersect(ToPixelRect(drwRect), dst);
    if (!ScaleInto(image, buffer, dst, drawn)) {
      LOG(LS_ERROR) << "VideoFrameReader - read frame error";
      return false;
    }
  } else {
    CapturePainter::Copy(image, buffer);
  }
  ++m_TotalFrames;
  if (!DrawCursor(geometry, source, buffer, drawn)) {
    LOG(LS_ERROR) << "VideoFrameReader - read frame error";
    return false;
  }
  return true;
}

bool VideoFrameReaderCG::ScaleInto(const qvplatform::ScreenImage& image, PixelBuffer& buffer, const DisplayRect& dst,
                                   const DisplayRect& drawn) {
  if (IsEmpty(drawn)) return false;
  // Set up again only when a size changes, never per picture.
  const ScalerSizes sizes{image.width, image.height, drawn.width, drawn.height};
  if (!m_Scaler.IsConfigured() || !(sizes == m_ScalerSizes)) {
    // Cleared first so that a failed Configure is tried again with the next picture. All-zero
    // sizes can't match, because drawn is not empty here.
    m_ScalerSizes = ScalerSizes{};
    if (!m_Scaler.Configure(sizes.sourceWidth, sizes.sourceHeight, sizes.drawnWidth, sizes.drawnHeight)) return false;
    m_ScalerSizes = sizes;
  }
  CapturePainter::ClearAround(buffer, dst, drawn);
  // The scaler writes from drawn's top left corner but steps by the buffer's full row pitch, so
  // each row starts at the same x.
  uint8_t* origin = buffer.GetRow(drawn.y) + size_t(drawn.x) * PixelBuffer::kBytesPerPixel;
  m_Scaler.Scale(image.pixels, int(image.rowPitch), origin, buffer.GetBytesPerRow());
  return true;
}

bool VideoFrameReaderCG::DrawCursor(const Geometry& geometry, const DisplayRect& source, PixelBuffer& buffer,
                                    const DisplayRect& drawn) {
  int32_t pointerX = 0, pointerY = 0;
  // Read before the blending test, so a cursor that can't be read fails the capture even when
  // blending is off.
  if (!m_pCursorSource->CurrentImage(m_Cursor) || !m_pCursorSource->Position(pointerX, pointerY)) return false;
  if (!m_bCursorBlending) return true;
  // The pointer's hot spot in the captured area, then in the drawn picture.
  const double factorX = double(drawn.width) / source.width;
  const double factorY = double(drawn.height) / source.height;
  // Taking off the hot spot gives the cursor image's left edge. Pointer 500, display at 0,
  // source.x 100 and hotX 4 give 396; with factor 0.5 and drawn.x 20 it lands at 218.
  const double inSourceX = pointerX - geometry.pixels.x - source.x - m_Cursor.hotX;
  const double inSourceY = pointerY - geometry.pixels.y - source.y - m_Cursor.hotY;
  const CapturePainter::CursorPlacement placement{drawn.x + inSourceX * factorX, drawn.y + inSourceY * factorY,
                                                  factorX, factorY};
  CapturePainter::BlendCursor(m_Cursor, placement, buffer, drawn);
  return true;
}

void VideoFrameReaderCG::TrackRowPitch(uint32_t rowPitch) {
  if (rowPitch == m_RowPitch) return;
  // Stored before the signal, which passes this member's address. It starts at 0, so the first
  // captured frame's pitch is reported too.
  m_RowPitch = rowPitch;
  LOG(LS_INFO) << "Row pitch Reconfig, new row pitch:" << m_RowPitch;
  SignalReconfig(kVFR_RowPitchChanged, &m_RowPitch);
}
