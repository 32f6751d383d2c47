// The ceiling of our picture path: the encoder bridge that our encoder stage
// opens (QVx264Bridge.so beside the executable), with the parameters that
// stage gives it for one stripe, fed planes that our filter (VSP_Filter_IPP)
// made before timing. What it spends per picture is the encoding and the
// send alone, so our path against it shows what the rest of the path costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSPictureRate.h"
#include "bench/pipeline/FramePool.h"
#include "bridges/QVx264Bridge/QVx264Bridge.h"

namespace qvbench {

// The pool's pictures as our filter makes them, `width` x `height` I420
// (smaller than the pool's when the filter is asked to shrink them).
class ReadyPlanes {
 public:
  ReadyPlanes(const FramePool& pool, int width, int height);
  int Count() const { return static_cast<int>(m_Pictures.size()); }
  // Picture `index` of the run (any non-negative number): Y, then Cb, then Cr.
  uint8_t* Picture(int index) { return m_Pictures[static_cast<size_t>(index) % m_Pictures.size()].data(); }
  size_t TotalBytes() const { return m_Pictures.size() * m_PictureBytes; }

 private:
  size_t m_PictureBytes;
  std::vector<std::vector<uint8_t>> m_Pictures;
};

class CeilingEncoder {
 public:
  CeilingEncoder() = default;
  ~CeilingEncoder();
  CeilingEncoder(const CeilingEncoder&) = delete;
  CeilingEncoder& operator=(const CeilingEncoder&) = delete;

  // Opens the bridge and one instance for `width` x `height` in a play of
  // `rate`, and connects to the receiver on 127.0.0.1:`port`; false when any
  // of that fails.
  bool Open(int width, int height, const VSPictureRate& rate, int port);
  // Encodes one I420 picture and sends what the encoder gives; false when
  // the encoder or the connection fails.
  bool Encode(uint8_t* i420);
  // Closes the connection: the receiver sees the stream's end.
  void Close();

 private:
  bool Resolve();

  void* m_Library = nullptr;
  QVx264BridgeInitFn m_Init = nullptr;
  QVx264BridgeAllocFn m_Alloc = nullptr;
  QVx264BridgeFreeFn m_Free = nullptr;
  QVx264BridgeSetPlaneBufferFn m_SetPlane = nullptr;
  QVx264BridgeEncodeFrameFn m_EncodeFrame = nullptr;
  tX264Instance* m_Instance = nullptr;
  size_t m_LumaBytes = 0;
  int m_Socket = -1;
};

}  // namespace qvbench
