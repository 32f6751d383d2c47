#ifndef BRIDGES_QVX264BRIDGE_RBSPBITREADER_H_
#define BRIDGES_QVX264BRIDGE_RBSPBITREADER_H_

#include <cstddef>
#include <cstdint>

// Reads the fields of an H.264 raw byte sequence payload (emulation
// prevention bytes already taken out), most significant bit first. A read
// past the end, or an Exp-Golomb code longer than 32 bits, marks the reader
// failed; every later read then gives 0.
class RbspBitReader {
 public:
  RbspBitReader(const uint8_t* data, size_t size) : m_pData(data), m_Size(size) {}

  // u(n), n up to 32.
  uint32_t Bits(int count);
  bool Flag() { return Bits(1) != 0; }
  // ue(v) and se(v).
  uint32_t UnsignedExpGolomb();
  int32_t SignedExpGolomb();

  bool failed() const { return m_bFailed; }
  // Bits read so far.
  size_t position() const { return m_Position; }

 private:
  const uint8_t* m_pData;
  size_t m_Size;
  size_t m_Position = 0;
  bool m_bFailed = false;
};

#endif  // BRIDGES_QVX264BRIDGE_RBSPBITREADER_H_
