#include "bench/lipsync/TransportStream.h"

namespace lipsync {

namespace {

constexpr size_t kPacketBytes = 188;
constexpr uint8_t kSyncByte = 0x47;
// A PES header's fixed part: start code, stream id, length, two flag bytes
// and the length of the optional fields.
constexpr size_t kPesHeaderBytes = 9;

int64_t ReadPts(const uint8_t* p) {
  return (static_cast<int64_t>((p[0] >> 1) & 0x07) << 30) | (static_cast<int64_t>(p[1]) << 22) |
         (static_cast<int64_t>(p[2] >> 1) << 15) | (static_cast<int64_t>(p[3]) << 7) | (p[4] >> 1);
}

}  // namespace

bool TransportStream::Read(const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  bool any = false;
  for (size_t at = 0; at + kPacketBytes <= bytes.size(); at += kPacketBytes) {
    const uint8_t* p = data + at;
    if (p[0] != kSyncByte) continue;
    any = true;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const bool unitStart = (p[1] & 0x40) != 0;
    const int adaptation = (p[3] >> 4) & 3;
    size_t offset = 4;
    if (adaptation & 2) offset += 1 + p[4];
    if (!(adaptation & 1) || offset >= kPacketBytes) continue;
    const uint8_t* payload = p + offset;
    const size_t length = kPacketBytes - offset;
    const size_t lastByte = at + kPacketBytes - 1;
    if (unitStart) {
      Begin(pid, payload, length, lastByte);
    } else {
      Continue(pid, payload, length, lastByte);
    }
  }
  return any;
}

// Tables start with a pointer field, not with a PES start code: they are
// no PES packets and are passed over.
void TransportStream::Begin(int pid, const uint8_t* data, size_t length, size_t lastByte) {
  Finish(pid);
  if (length < kPesHeaderBytes || data[0] != 0 || data[1] != 0 || data[2] != 1) return;
  const size_t header = kPesHeaderBytes + data[8];
  if (header > length) return;
  Assembly& assembly = m_Open[pid];
  assembly.packet.pid = pid;
  assembly.packet.streamId = data[3];
  if ((data[7] & 0x80) != 0 && data[8] >= 5) assembly.packet.pts = ReadPts(data + kPesHeaderBytes);
  // The stated length counts the bytes after the length field.
  const size_t stated = (static_cast<size_t>(data[4]) << 8) | data[5];
  assembly.statedLength = stated > header - 6 ? stated - (header - 6) : 0;
  Continue(pid, data + header, length - header, lastByte);
}

void TransportStream::Continue(int pid, const uint8_t* data, size_t length, size_t lastByte) {
  const auto open = m_Open.find(pid);
  if (open == m_Open.end()) return;
  Assembly& assembly = open->second;
  assembly.packet.payload.insert(assembly.packet.payload.end(), data, data + length);
  assembly.packet.lastByte = lastByte;
  if (assembly.statedLength != 0 && assembly.packet.payload.size() >= assembly.statedLength) {
    assembly.packet.payload.resize(assembly.statedLength);
    Finish(pid);
  }
}

// A packet short of its stated length lost bytes on the way: left out.
void TransportStream::Finish(int pid) {
  const auto open = m_Open.find(pid);
  if (open == m_Open.end()) return;
  const Assembly& assembly = open->second;
  if (assembly.statedLength == 0 || assembly.packet.payload.size() >= assembly.statedLength) {
    m_Packets.push_back(std::move(open->second.packet));
  }
  m_Open.erase(open);
}

}  // namespace lipsync
