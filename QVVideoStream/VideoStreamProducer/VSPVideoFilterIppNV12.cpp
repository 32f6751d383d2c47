/*
 * Lets the base filter write I420 into a buffer of its own, then interleaves the chroma into the
 * caller's second plane. The buffer is sized after the base has taken the record, since it depends
 * on the destination size.
 */
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIppNV12.h"

#include <libyuv.h>

#include <cstddef>

bool VSPVideoFilterIppNV12::SetConfig(const tVideoConfig* config) {
  return VSPVideoFilterIpp::SetConfig(config) && MakeI420Buffer();
}

bool VSPVideoFilterIppNV12::Reconfigure(const tVideoConfig* config) {
  return VSPVideoFilterIpp::Reconfigure(config) && MakeI420Buffer();
}

bool VSPVideoFilterIppNV12::MakeI420Buffer() {
  const size_t area = static_cast<size_t>(DestinationWidth()) * static_cast<size_t>(DestinationHeight());
  if (area == 0) return true;
  // Y takes the area, Cb and Cr a quarter of it each: 1280x720 needs 921600 / 2 * 3 = 1382400
  // bytes.
  return m_I420.Reserve(area / 2 * 3);
}

int VSPVideoFilterIppNV12::Filter(int depth, const void* source, uint8_t** planes) {
  const int width = DestinationWidth();
  const int height = DestinationHeight();
  const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (!IsReady() || planes == nullptr || m_I420.capacity() < area / 2 * 3) {
    // With null planes the base converts nothing but still requests the next picture.
    return VSPVideoFilterIpp::Filter(depth, source, nullptr);
  }
  uint8_t* y = m_I420.data();
  uint8_t* cb = y + area;
  uint8_t* cr = cb + area / 4;
  uint8_t* i420[3] = {y, cb, cr};
  VSPVideoFilterIpp::Filter(depth, source, i420);
  libyuv::I420ToNV12(y, width, cb, width / 2, cr, width / 2, planes[0], width, planes[1], width, width, height);
  return 0;
}
