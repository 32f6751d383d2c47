#ifndef QVPLAYER_QVSTREAMTYPE_H_
#define QVPLAYER_QVSTREAMTYPE_H_

#include <cstdint>

// Stream types of a session. Each type is one bit; a set of types is an
// unsigned 32-bit mask. The same values name a stream in a set-up request, in
// the mask of opened streams and in QVStreamHub::GetStream.
enum QVStreamType : uint32_t {
  // Request bit only: asks for the video sub-streams and names no stream of
  // its own; reported as opened when every requested sub-stream is open.
  QVStreamType_Video = 1,
  QVStreamType_Audio = 2,
  QVStreamType_Control = 4,
  QVStreamType_CommandReceive = 8,
  QVStreamType_CommandSend = 16,
  QVStreamType_DataReceive = 32,
  QVStreamType_DataSend = 64,
  // Video sub-streams 0 to 3: QVStreamType_VideoSub0 shifted left by the index.
  QVStreamType_VideoSub0 = 128,
  QVStreamType_VideoSub1 = 256,
  QVStreamType_VideoSub2 = 512,
  QVStreamType_VideoSub3 = 1024,
  // Aliases that each hub maps onto one of its own streams.
  QVStreamType_Alias2048 = 2048,
  QVStreamType_Alias4096 = 4096,
};

constexpr uint32_t kQVVideoSubStreamMask =
    QVStreamType_VideoSub0 | QVStreamType_VideoSub1 | QVStreamType_VideoSub2 | QVStreamType_VideoSub3;
constexpr int kQVMaxVideoSubStreams = 4;

// The type of video sub-stream `index` (0 to 3).
constexpr uint32_t QVVideoSubStreamType(int index) {
  return static_cast<uint32_t>(QVStreamType_VideoSub0) << index;
}

// How many video sub-streams a request mask asks for: the highest sub-stream
// bit set gives the count (1024 asks for 4, 512 for 3, 256 for 2, 128 for 1);
// 0 when no sub-stream bit is set.
constexpr int QVVideoSubStreamCount(uint32_t mask) {
  for (int index = kQVMaxVideoSubStreams - 1; index >= 0; --index) {
    if (mask & QVVideoSubStreamType(index)) return index + 1;
  }
  return 0;
}

// Status codes that a live domain or group reports with its status signal.
enum QVDomainStatus : int {
  QVDomainStatus_LoggedOut = 0,
  QVDomainStatus_LoggedIn = 1,
  QVDomainStatus_LoggingIn = 2,
  QVDomainStatus_LoggingOut = 3,  // also: disconnected
  QVDomainStatus_AuthError = 4,   // account or authentication error
  QVDomainStatus_Timeout = 5,
};

// Stream results and states are those of talk_base::StreamInterface:
// results SR_ERROR 0, SR_SUCCESS 1, SR_BLOCK 2 (also: a time-out expired or
// the wait was woken before all bytes moved), SR_EOS 3; states SS_CLOSED 0,
// SS_OPENING 1, SS_OPEN 2.

#endif  // QVPLAYER_QVSTREAMTYPE_H_
