/*
 * Packs a frame's sample rate, channel count and length into the seven bytes of an ADTS header,
 * after checking that all of them fit their fields.
 */
#include "QVVideoStream/VideoStreamProducer/AdtsHeader.h"

namespace {

// A rate's position in this table is the index written to the header, so the order must stay as it
// is; 44100 gives 4.
constexpr int kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint8_t kMpeg2Id = 1;
constexpr uint8_t kProtectionAbsent = 1;
// The profile field is the object type minus one: 1 is low complexity.
constexpr uint8_t kProfileLowComplexity = 1;
constexpr int kBufferFullnessVbr = 0x7FF;
constexpr int kMaxChannelConfiguration = 7;

}  // namespace

int AdtsHeader::SampleRateIndex(int samplesPerSec) {
  for (int i = 0; i < static_cast<int>(sizeof(kSampleRates) / sizeof(kSampleRates[0])); ++i) {
    if (kSampleRates[i] == samplesPerSec) return i;
  }
  return -1;
}

bool AdtsHeader::Write(uint8_t* out, int samplesPerSec, int channels, int payloadBytes) {
  const int rateIndex = SampleRateIndex(samplesPerSec);
  const int frameLength = kSize + payloadBytes;
  if (rateIndex < 0 || channels < 1 || channels > kMaxChannelConfiguration || payloadBytes < 0 ||
      frameLength > kMaxFrameLength)
    return false;
  // syncword(12) id(1) layer(2) protection_absent(1)
  out[0] = 0xFF;
  out[1] = static_cast<uint8_t>(0xF0 | (kMpeg2Id << 3) | kProtectionAbsent);
  // profile(2) sampling_frequency_index(4) private(1) channel_configuration(3)
  // original/copy(1) home(1) copyright id bit(1) copyright id start(1)
  // frame_length(13) buffer_fullness(11) raw_data_blocks - 1 (2)
  out[2] = static_cast<uint8_t>((kProfileLowComplexity << 6) | (rateIndex << 2) | (channels >> 2));
  // The 13-bit length is split into 2, 8 and 3 bits over bytes 3 to 5: a 200-byte payload gives
  // 207, stored as 0, 25 and 7.
  out[3] = static_cast<uint8_t>(((channels & 0x3) << 6) | (frameLength >> 11));
  out[4] = static_cast<uint8_t>((frameLength >> 3) & 0xFF);
  out[5] = static_cast<uint8_t>(((frameLength & 0x7) << 5) | (kBufferFullnessVbr >> 6));
  // The low six fullness bits sit above two zero bits, which state one raw data block.
  out[6] = static_cast<uint8_t>((kBufferFullnessVbr & 0x3F) << 2);
  return true;
}
