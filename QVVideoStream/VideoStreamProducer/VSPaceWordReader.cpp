#include "QVVideoStream/VideoStreamProducer/VSPaceWordReader.h"

#include <algorithm>

#include "base/ByteOrder.h"

void VSPaceWordReader::Received(size_t got) { m_Fill += std::min(got, Missing()); }

uint32_t VSPaceWordReader::TakeWord() {
  if (!Complete()) return 0;
  m_Fill = 0;
  return talk_base::GetLittleEndian32(m_Bytes);
}

bool VSPaceWordReader::Apply(uint32_t word, tVideoConfig* config) {
  if (word < kFullSize || word == kIgnored) return false;
  if (word == kFullSize) config->scale = 1.0f;
  if (word == kOneAndHalf) config->scale = 1.5f;
  if (word == kHalf) config->scale = 2.0f;
  // In double, so that no 32-bit source size can leave the range of the
  // result; for picture sizes it gives what float gives.
  const double scale = config->scale;
  config->dstWidth = static_cast<uint32_t>(static_cast<double>(config->srcWidth) / scale) & ~1u;
  config->dstHeight = static_cast<uint32_t>(static_cast<double>(config->srcHeight) / scale) & ~1u;
  config->kind = kVideoConfig_Release;
  return true;
}
