/*
 * Pulls H.264 bit fields out of a byte buffer; both Exp-Golomb reads are built on Bits, which
 * alone moves the position and checks the bounds.
 */
#include "bridges/QVx264Bridge/RbspBitReader.h"

namespace {

constexpr int kLongestExpGolombPrefix = 31;

}  // namespace

uint32_t RbspBitReader::Bits(int count) {
  if (m_bFailed || count < 0 || count > 32 || m_Position + static_cast<size_t>(count) > m_Size * 8) {
    m_bFailed = true;
    return 0;
  }
  uint32_t value = 0;
  for (int i = 0; i < count; ++i, ++m_Position) {
    value = (value << 1) | ((m_pData[m_Position / 8] >> (7 - m_Position % 8)) & 1u);
  }
  return value;
}

uint32_t RbspBitReader::UnsignedExpGolomb() {
  int zeros = 0;
  while (!m_bFailed && Bits(1) == 0) {
    if (++zeros > kLongestExpGolombPrefix) m_bFailed = true;
  }
  if (m_bFailed) return 0;
  // For the bits 00101, two zeros and the 1 leave the suffix 01: 4 - 1 + 1 = 4, which
  // SignedExpGolomb turns into -2.
  return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
}

int32_t RbspBitReader::SignedExpGolomb() {
  const uint32_t code = UnsignedExpGolomb();
  const int32_t magnitude = static_cast<int32_t>((code + 1) / 2);
  return (code & 1) ? magnitude : -magnitude;
}
