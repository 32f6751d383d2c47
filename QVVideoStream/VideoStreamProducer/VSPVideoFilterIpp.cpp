/*
 * Converts each source picture to I420, through up to two BGRA work buffers. Geometry records size
 * those buffers and set up the scaler ahead of time; Filter then widens 16- and 24-bit pixels to
 * BGRA, resizes when the scale is not 1, and writes the planes. On each converting path the next
 * picture is requested once, straight after the last read of the source.
 */
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"

#include <libyuv.h>

#include <algorithm>
#include <cstddef>

#include "base/LogMessage.h"

namespace {

constexpr int kBgraBytes = 4;

size_t PictureBytes(int width, int height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * kBgraBytes;
}

}  // namespace

int VSPVideoFilterIpp::BytesPerPixel(int depth) {
  if (depth == 16) return 2;
  if (depth == 24) return 3;
  return kBgraBytes;
}

bool VSPVideoFilterIpp::SetConfig(const tVideoConfig* config) { return TakeGeometry(config); }

bool VSPVideoFilterIpp::Reconfigure(const tVideoConfig* config) {
  if (config->kind == kVideoConfig_RowPitch) {
    SetRowPitch(config->rowPitch);
    return true;
  }
  return TakeGeometry(config);
}

int VSPVideoFilterIpp::SourceRowStep(int bytesPerPixel, int width) const {
  // Loaded once, so that the test and the use see the same value even if another thread stores a
  // new pitch in between. At 1366 BGRA pixels a row steps by 5464 bytes when packed, or by the
  // pitch, say 5504, once that is set.
  const uint32_t pitch = m_RowPitch.load();
  return pitch != 0 ? static_cast<int>(pitch) : width * bytesPerPixel;
}

bool VSPVideoFilterIpp::TakeGeometry(const tVideoConfig* config) {
  // Copied first, because IsUnscaled below reads the scale from it.
  m_Config = *config;
  // Stays false when there is no size or a buffer cannot be made, so that Filter converts nothing
  // instead of using buffers sized for earlier geometry.
  m_bBuffersMade = false;
  m_SrcWidth = static_cast<int>(config->srcWidth);
  m_SrcHeight = static_cast<int>(config->srcHeight);
  m_DstWidth = static_cast<int>(config->dstWidth);
  m_DstHeight = static_cast<int>(config->dstHeight);
  m_DstSteps[0] = m_DstWidth;
  m_DstSteps[1] = m_DstSteps[2] = m_DstWidth / 2;
  // No picture size yet: nothing to convert until one arrives.
  if (m_DstWidth <= 0 || m_DstHeight <= 0) return true;

  // The wide copy holds a source-sized picture when scaling and a destination-sized one when not,
  // so it gets the larger size: 1920x1080 to 1280x720 takes 1920 * 1080 * 4 = 8294400 bytes.
  const size_t wide = std::max(PictureBytes(m_SrcWidth, m_SrcHeight), PictureBytes(m_DstWidth, m_DstHeight));
  const bool made = m_ResizeOutput.Reserve(PictureBytes(m_DstWidth, m_DstHeight)) && m_WideCopy.Reserve(wide) &&
                    (IsUnscaled() || m_Scaler.Configure(m_SrcWidth, m_SrcHeight, m_DstWidth, m_DstHeight));
  if (!made) {
    LOG(LS_ERROR) << "VSPVideoFilterIpp: no picture buffers for " << m_SrcWidth << "x" << m_SrcHeight << " to "
                  << m_DstWidth << "x" << m_DstHeight;
    return false;
  }
  m_bBuffersMade = true;
  return true;
}

int VSPVideoFilterIpp::Filter(int depth, const void* source, uint8_t** planes) {
  if (!m_bBuffersMade || source == nullptr || planes == nullptr) {
    // Nothing to convert into, yet the reader must go on.
    RequestNextPicture();
    return 0;
  }
  const int bytesPerPixel = BytesPerPixel(depth);
  const uint8_t* pixels = static_cast<const uint8_t*>(source);
  if (IsUnscaled()) {
    ConvertUnscaled(bytesPerPixel, pixels, planes);
  } else {
    ConvertScaled(bytesPerPixel, pixels, planes);
  }
  return 0;
}

void VSPVideoFilterIpp::ConvertUnscaled(int bytesPerPixel, const uint8_t* source, uint8_t** planes) {
  const int step = SourceRowStep(bytesPerPixel, m_DstWidth);
  if (bytesPerPixel == kBgraBytes) {
    ToPlanes(source, step, planes);
    // BGRA is read in place, so the source stays in use until the planes are written.
    RequestNextPicture();
    return;
  }
  const uint8_t* bgra = Widen(bytesPerPixel, source, step, m_DstWidth, m_DstHeight);
  // Only the widened copy is needed from here on, so the reader need not wait for the planes.
  RequestNextPicture();
  ToPlanes(bgra, m_DstWidth * kBgraBytes, planes);
}

void VSPVideoFilterIpp::ConvertScaled(int bytesPerPixel, const uint8_t* source, uint8_t** planes) {
  const uint8_t* bgra = source;
  int step = SourceRowStep(bytesPerPixel, m_SrcWidth);
  if (bytesPerPixel != kBgraBytes) {
    bgra = Widen(bytesPerPixel, source, step, m_SrcWidth, m_SrcHeight);
    step = m_SrcWidth * kBgraBytes;
    RequestNextPicture();
  }
  m_Scaler.Scale(bgra, step, m_ResizeOutput.data(), m_DstWidth * kBgraBytes);
  // For BGRA the scaler was the last to read the source; the other depths made their request after
  // widening.
  if (bytesPerPixel == kBgraBytes) RequestNextPicture();
  ToPlanes(m_ResizeOutput.data(), m_DstWidth * kBgraBytes, planes);
}

const uint8_t* VSPVideoFilterIpp::Widen(int bytesPerPixel, const uint8_t* source, int step, int width,
                                        int height) {
  // libyuv's names give the channels from the highest byte of a little-endian
  // word down: its "ARGB" is B, G, R, A in memory (our BGRA) and its "RGB24"
  // is B, G, R in memory (our BGR).
  uint8_t* bgra = m_WideCopy.data();
  if (bytesPerPixel == 2) {
    libyuv::RGB565ToARGB(source, step, bgra, width * kBgraBytes, width, height);
  } else {
    libyuv::RGB24ToARGB(source, step, bgra, width * kBgraBytes, width, height);
  }
  return bgra;
}

void VSPVideoFilterIpp::ToPlanes(const uint8_t* bgra, int step, uint8_t** planes) const {
  // ARGBToI420 is BT.601 with limited range (Y 16..235, Cb and Cr 16..240).
  libyuv::ARGBToI420(bgra, step, planes[0], m_DstSteps[0], planes[1], m_DstSteps[1], planes[2], m_DstSteps[2],
                     m_DstWidth, m_DstHeight);
}
