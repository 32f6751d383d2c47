// The pictures and the sound of a transport stream that a receiver got in
// frames on its picture stream, pulled apart: each medium's elementary
// stream (H.264 of the first picture stream, AAC in ADTS frames) to decode,
// and for each of its packets the presentation stamp and when the frame
// holding the packet's last byte arrived. Packets the stop cut off are left
// out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/lipsync/ReceiverLog.h"

namespace lipsync {

struct MuxedPacket {
  int64_t arrivalWallUs = 0;
  int64_t pts = 0;  // 90 kHz ticks
  // Sound only: the packet's ADTS frames among all of them.
  size_t firstFrame = 0;
  size_t frameCount = 0;
};

class MuxedStream {
 public:
  // `stream` is the dump of the picture stream, which came in `frames`;
  // false with `error` set when it is no transport stream.
  bool Split(const std::string& stream, const std::vector<ArrivedFrame>& frames, std::string* error);

  // One packet a picture, in stream order.
  const std::string& PictureBytes() const { return m_PictureBytes; }
  const std::vector<MuxedPacket>& Pictures() const { return m_Pictures; }

  const std::string& SoundBytes() const { return m_SoundBytes; }
  const std::vector<uint32_t>& SoundFrameLengths() const { return m_SoundFrameLengths; }
  const std::vector<MuxedPacket>& SoundPackets() const { return m_SoundPackets; }
  // The sound packet that carries ADTS frame `frame`.
  size_t SoundPacketOf(size_t frame) const { return m_PacketOfFrame[frame]; }
  // As the first ADTS header states it; 0 without sound.
  int SampleRate() const { return m_SampleRate; }

 private:
  void AddSound(const std::vector<uint8_t>& payload, MuxedPacket packet);

  std::string m_PictureBytes;
  std::vector<MuxedPacket> m_Pictures;
  std::string m_SoundBytes;
  std::vector<uint32_t> m_SoundFrameLengths;
  std::vector<MuxedPacket> m_SoundPackets;
  std::vector<size_t> m_PacketOfFrame;
  int m_SampleRate = 0;
};

}  // namespace lipsync
