#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPVIDEOFILTERIPPNV12_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPVIDEOFILTERIPPNV12_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/AlignedBuffer.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"

// "VSP_Filter_IPPNV12": the default filter's picture as NV12, a Y plane and
// one interleaved CbCr plane (planes 0 and 1 of the table, both with the
// picture width as row step).
class VSPVideoFilterIppNV12 : public VSPVideoFilterIpp {
 public:
  bool SetConfig(const tVideoConfig* config) override;
  bool Reconfigure(const tVideoConfig* config) override;
  int Filter(int depth, const void* source, uint8_t** planes) override;

 private:
  bool MakeI420Buffer();

  AlignedBuffer m_I420;  // the I420 picture before interleaving
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPVIDEOFILTERIPPNV12_H_
