#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPVIDEOFILTERIPP_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPVIDEOFILTERIPP_H_

#include <atomic>
#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/AlignedBuffer.h"
#include "QVVideoStream/VideoStreamProducer/BilinearScaler.h"
#include "QVVideoStream/VideoStreamProducer/VSPFilter.h"

// The default filter ("VSP_Filter_IPP"): BGR565, BGR or BGRA pictures to
// planar YCbCr 4:2:0 (ITU-R BT.601, limited range), resized bilinearly first
// when the record's scale is not 1. Source rows are read with the row pitch
// of the capture's buffers once a row-pitch record has told it (the buffers'
// rows are aligned, so wider than the picture), packed (width x bytes per
// pixel) before. Every buffer is made when the geometry arrives, none per
// picture.
class VSPVideoFilterIpp : public VSPFilter {
 public:
  bool SetConfig(const tVideoConfig* config) override;
  int Filter(int depth, const void* source, uint8_t** planes) override;
  // The planes come with every picture.
  int SetDestination(uint8_t** planes) override { return 0; }
  // A row-pitch record sets the row pitch and leaves the geometry alone.
  bool Reconfigure(const tVideoConfig* config) override;

  uint32_t GetRowPitch() const { return m_RowPitch.load(); }

  // 2 for depth 16, 3 for 24, 4 for any other depth.
  static int BytesPerPixel(int depth);
  // Bytes per source row for a picture of `depth` bits and `width` pixels.
  int GetSourceRowStep(int depth, int width) const { return SourceRowStep(BytesPerPixel(depth), width); }
  // Bytes per row of the Y, Cb and Cr planes.
  const int* GetDestinationSteps() const { return m_DstSteps; }

 protected:
  // The row pitch when one is known, else packed rows.
  virtual int SourceRowStep(int bytesPerPixel, int width) const;
  void SetRowPitch(uint32_t pitch) { m_RowPitch = pitch; }
  bool TakeGeometry(const tVideoConfig* config);
  bool IsReady() const { return m_bBuffersMade; }
  int DestinationWidth() const { return m_DstWidth; }
  int DestinationHeight() const { return m_DstHeight; }

 private:
  bool IsUnscaled() const { return m_Config.scale == 1.0f; }
  void ConvertUnscaled(int bytesPerPixel, const uint8_t* source, uint8_t** planes);
  void ConvertScaled(int bytesPerPixel, const uint8_t* source, uint8_t** planes);
  // BGR565 or BGR rows into the BGRA work buffer, packed.
  const uint8_t* Widen(int bytesPerPixel, const uint8_t* source, int step, int width, int height);
  void ToPlanes(const uint8_t* bgra, int step, uint8_t** planes) const;

  int m_SrcWidth = 0;
  int m_SrcHeight = 0;
  int m_DstWidth = 0;
  int m_DstHeight = 0;
  int m_DstSteps[3] = {0, 0, 0};
  AlignedBuffer m_ResizeOutput;  // BGRA at the destination size
  AlignedBuffer m_WideCopy;      // a 16- or 24-bit source as BGRA
  BilinearScaler m_Scaler;
  bool m_bBuffersMade = false;
  // Written by the thread that delivers row-pitch records or options, read
  // by the encoder's.
  std::atomic<uint32_t> m_RowPitch{0};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPVIDEOFILTERIPP_H_
