/*
 * Splits a dumped transport stream into picture bytes and ADTS sound, and dates each packet by the
 * frame that brought its last byte. Split turns the frame lengths into running end offsets and
 * looks each packet's last byte up in them, then keeps a picture packet or passes a sound packet
 * to AddSound. The sound lists are tied by index: a frame's number finds its length and its
 * packet, and a packet names its range of frames. Results are appended to the members.
 */
#include "bench/lipsync/MuxedStream.h"

#include <algorithm>
#include <iterator>

#include "bench/lipsync/TransportStream.h"

namespace lipsync {

namespace {

// The fixed part of an ADTS header, enough to read the length and the rate.
constexpr size_t kAdtsHeaderBytes = 7;
// Indexed by the header's four-bit rate field; the values 13 to 15 have no entry here.
constexpr int kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Stream ids 0xE0 to 0xEF are video, and 0xC0 to 0xDF below are audio.
bool IsPicture(int streamId) { return (streamId & 0xF0) == 0xE0; }
bool IsSound(int streamId) { return (streamId & 0xE0) == 0xC0; }

// Where each frame's bytes end in the dump of its stream.
std::vector<size_t> FrameEnds(const std::vector<ArrivedFrame>& frames) {
  // Frames of 100 and 50 bytes give the ends 100 and 150.
  std::vector<size_t> ends;
  size_t end = 0;
  for (const ArrivedFrame& frame : frames) {
    end += frame.length;
    ends.push_back(end);
  }
  return ends;
}

// The frame holding the byte at `at`; ends.size() for none.
size_t FrameHolding(const std::vector<size_t>& ends, size_t at) {
  // An end is the offset just past its frame, hence upper_bound: with ends 100 and 150, byte 99 is
  // in frame 0, byte 100 in frame 1 and byte 150 in none.
  return static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
}

}  // namespace

bool MuxedStream::Split(const std::string& stream, const std::vector<ArrivedFrame>& frames, std::string* error) {
  TransportStream packets;
  if (!packets.Read(stream)) {
    *error = "no transport stream on the picture stream";
    return false;
  }
  const std::vector<size_t> ends = FrameEnds(frames);
  int picturePid = -1;
  for (const PesPacket& packet : packets.Packets()) {
    const size_t frame = FrameHolding(ends, packet.lastByte);
    // A packet without a stamp or beyond the logged frames cannot be placed in time, so its bytes
    // are dropped as well.
    if (packet.pts < 0 || frame >= frames.size()) continue;
    MuxedPacket muxed;
    muxed.arrivalWallUs = frames[frame].arrivalWallUs;
    muxed.pts = packet.pts;
    if (IsPicture(packet.streamId)) {
      // With stripes each has a stream of its own: the first tells when a
      // picture came.
      if (picturePid < 0) picturePid = packet.pid;
      if (packet.pid != picturePid) continue;
      m_PictureBytes.append(packet.payload.begin(), packet.payload.end());
      m_Pictures.push_back(muxed);
    } else if (IsSound(packet.streamId)) {
      AddSound(packet.payload, muxed);
    }
  }
  return true;
}

// A packet may carry more than one ADTS frame: each is told by its header.
void MuxedStream::AddSound(const std::vector<uint8_t>& payload, MuxedPacket packet) {
  // Taken before the loop adds to the list, so the count after it is the difference.
  packet.firstFrame = m_SoundFrameLengths.size();
  for (size_t at = 0; at + kAdtsHeaderBytes <= payload.size();) {
    const uint8_t* header = payload.data() + at;
    if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) break;
    // Thirteen bits over three bytes, header included: low bits 0, then 0x20 and 0x5F, give 256 +
    // 2 = 258.
    const size_t length = (static_cast<size_t>(header[3] & 0x03) << 11) | (static_cast<size_t>(header[4]) << 3) |
                          (header[5] >> 5);
    // A length below the header's size could keep `at` from advancing; one past the payload is a
    // frame cut short.
    if (length < kAdtsHeaderBytes || at + length > payload.size()) break;
    const size_t rateIndex = (header[2] >> 2) & 0x0F;
    if (m_SampleRate == 0 && rateIndex < std::size(kAdtsRates)) m_SampleRate = kAdtsRates[rateIndex];
    m_SoundBytes.append(reinterpret_cast<const char*>(header), length);
    m_SoundFrameLengths.push_back(static_cast<uint32_t>(length));
    // The index this packet will get when it is pushed below, which is certain once it has a
    // frame.
    m_PacketOfFrame.push_back(m_SoundPackets.size());
    at += length;
  }
  packet.frameCount = m_SoundFrameLengths.size() - packet.firstFrame;
  if (packet.frameCount > 0) m_SoundPackets.push_back(packet);
}

}  // namespace lipsync
