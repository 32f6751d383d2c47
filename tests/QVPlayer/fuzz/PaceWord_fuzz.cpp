// libFuzzer target for the receiver's pace-control words: the input is a
// source picture size (8 bytes) and then the words' bytes, each piece
// preceded by a byte that says how many bytes the next read delivers, as a
// stream cut short by wakes and time-outs would. The words taken are the
// little-endian words of the bytes delivered, in order and never shifted,
// and every word applied leaves an even destination size no larger than
// the source at one of the three scales.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSPaceWordReader.h"
#include "base/ByteOrder.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckApplied(uint32_t word, tVideoConfig* config) {
  const tVideoConfig before = *config;
  const bool changed = VSPaceWordReader::Apply(word, config);
  Require(changed == (word >= VSPaceWordReader::kFullSize && word != VSPaceWordReader::kIgnored));
  if (!changed) {
    Require(std::memcmp(&before, config, sizeof(before)) == 0);
    return;
  }
  Require(config->scale == 1.0f || config->scale == 1.5f || config->scale == 2.0f);
  Require(config->dstWidth <= config->srcWidth && config->dstHeight <= config->srcHeight);
  Require(config->dstWidth % 2 == 0 && config->dstHeight % 2 == 0);
  Require(config->kind == kVideoConfig_Release);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  tVideoConfig config{};
  config.srcWidth = talk_base::GetLittleEndian32(data);
  config.srcHeight = talk_base::GetLittleEndian32(data + 4);
  config.dstWidth = config.srcWidth;
  config.dstHeight = config.srcHeight;
  config.scale = 1.0f;  // as the gate starts

  VSPaceWordReader reader;
  std::vector<uint8_t> delivered;
  size_t words_taken = 0;
  size_t at = 8;
  while (at < size) {
    const size_t asked = reader.Missing();
    size_t got = data[at++] % (VSPaceWordReader::kWordSize + 1);
    if (got > asked) got = asked;
    if (got > size - at) got = size - at;
    std::memcpy(reader.Space(), data + at, got);
    delivered.insert(delivered.end(), data + at, data + at + got);
    at += got;
    reader.Received(got);
    Require(reader.Missing() == asked - got);
    if (!reader.Complete()) continue;
    const uint32_t word = reader.TakeWord();
    Require(word == talk_base::GetLittleEndian32(&delivered[words_taken * 4]));
    ++words_taken;
    CheckApplied(word, &config);
  }
  Require(words_taken == delivered.size() / VSPaceWordReader::kWordSize);
  return 0;
}
