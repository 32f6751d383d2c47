#ifndef TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXERTSREADER_H_
#define TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXERTSREADER_H_

#include <cstdint>
#include <map>
#include <vector>

// Takes a transport stream apart far enough to compare what went into the
// muxer with what came out: per PID that carries PES packets, the stream id
// and the elementary stream bytes with the PES headers removed. Written
// from the packet and PES layouts, nothing more.
struct TsElementaryStream {
  int streamId = -1;  // 0xE0.. video, 0xC0.. audio
  std::vector<uint8_t> bytes;
  int pesPackets = 0;
};

struct TsReadResult {
  bool framingOk = true;  // whole 188-byte packets, each with the sync byte
  std::map<int, TsElementaryStream> streams;  // by PID
};

inline TsReadResult ReadTransportStream(const std::vector<uint8_t>& ts) {
  constexpr size_t kPacket = 188;
  TsReadResult result;
  if (ts.size() % kPacket != 0) result.framingOk = false;
  for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
    const uint8_t* p = &ts[at];
    if (p[0] != 0x47) {
      result.framingOk = false;
      continue;
    }
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const bool unitStart = (p[1] & 0x40) != 0;
    const int adaptation = (p[3] >> 4) & 3;
    size_t offset = 4;
    if (adaptation & 2) offset += 1 + p[4];
    if (!(adaptation & 1) || offset >= kPacket) continue;
    const uint8_t* payload = p + offset;
    size_t length = kPacket - offset;
    if (unitStart) {
      // A PES packet starts 00 00 01; tables start with a pointer field.
      if (length < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) continue;
      TsElementaryStream& stream = result.streams[pid];
      stream.streamId = payload[3];
      ++stream.pesPackets;
      const size_t header = 9 + payload[8];
      if (header > length) continue;
      payload += header;
      length -= header;
    } else if (!result.streams.count(pid)) {
      continue;
    }
    auto& bytes = result.streams[pid].bytes;
    bytes.insert(bytes.end(), payload, payload + length);
  }
  return result;
}

#endif  // TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXERTSREADER_H_
