// How close each side's decoded pictures are to the pictures it was given:
// SSIM and PSNR of the luma, against the source pictures converted with the
// exact BT.601 formula into limited range (what every side is set to do).
// The streams are decoded by ffmpeg; each decoded picture of a grabbed
// stream, which repeats and skips pictures, is matched to its source picture
// by the marker it carries (PictureMarker).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/pipeline/FramePool.h"

namespace qvbench {

struct QualityFigures {
  double ssimY = NAN;   // mean over the compared pictures
  double psnrY = NAN;   // of the mean squared error over the compared pictures
  int decoded = 0;      // pictures the decoder gave back
  int compared = 0;     // of which were measured
};

class ReferenceLuma {
 public:
  explicit ReferenceLuma(const FramePool& pool);
  // The pool's pictures made `width` x `height` by FFmpeg's scaler
  // (libswscale, bilinear, which widens its taps to the shrink) from their
  // exact luma.
  ReferenceLuma(const FramePool& pool, int width, int height);
  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  int Count() const { return static_cast<int>(m_Planes.size()); }
  const uint8_t* Plane(int index) const { return m_Planes[static_cast<size_t>(index)].data(); }
  size_t TotalBytes() const { return m_Planes.size() * static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height); }

 private:
  int m_Width;
  int m_Height;
  std::vector<std::vector<uint8_t>> m_Planes;
};

// Decodes `streams` (Annex-B files, one per stripe, stacked top to bottom)
// with ffmpeg and measures every decoded picture; ffmpeg's messages go to
// `logPath`. `inOrder`: the stream holds the pool's pictures in turn from
// the first, so each is measured against its own source picture; otherwise
// the marker names it, and a picture whose marker does not read (an encoder
// short of bits may leave a block half changed) is not measured.
QualityFigures MeasureQuality(const std::vector<std::string>& streams, const ReferenceLuma& reference, bool inOrder,
                              const std::string& logPath);

// Mean SSIM of two luma planes over 8x8 windows placed every 4 pixels, with
// the constants x264 and ffmpeg's ssim filter use, so that the figures read
// alike.
double SsimLuma(const uint8_t* a, const uint8_t* b, int width, int height);
double MeanSquaredError(const uint8_t* a, const uint8_t* b, size_t count);

// The encoder's own settings text from the start of an H.264 stream
// ("threads=6 sliced_threads=1 ..."), reduced to the threading entries, or
// "" when the stream carries none.
std::string EncoderThreading(const std::string& streamPath);

}  // namespace qvbench
