/*
 * Finds where tones begin in received sound, by one of two routes that Decode picks and the later
 * calls follow. AAC is decoded into one long run of samples, with the start of each frame kept
 * beside it, so that a sample position can be turned back into a frame and an offset. For CELT the
 * frames' byte lengths alone tell sound from silence. Decode has to run before the queries.
 */
#include "bench/lipsync/DecodedSound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace lipsync {

namespace {

// A CELT frame of digital silence is a few bytes; one with sound, tens.
constexpr uint32_t kSilentCeltBytes = 12;

// The libav free functions take the address of a pointer in order to clear it; here that is only
// the deleter's own copy.
struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Samples of one channel of a decoded frame, whatever its sample format.
float SampleAt(const AVFrame& frame, int index) {
  // Planar formats keep the first channel alone in data[0]; the interleaved one steps by the
  // channel count, so in stereo sample 3 is at 6.
  switch (frame.format) {
    case AV_SAMPLE_FMT_FLTP:
      return reinterpret_cast<const float*>(frame.data[0])[index];
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(frame.data[0])[index * frame.ch_layout.nb_channels];
    case AV_SAMPLE_FMT_S16P:
      return reinterpret_cast<const int16_t*>(frame.data[0])[index] / 32768.0f;
    default:
      return 0.0f;
  }
}

}  // namespace

bool DecodedSound::Decode(Codec codec, const std::string& dumpPath, const std::vector<uint32_t>& lengths,
                          int frameSize, std::string* error) {
  m_Codec = codec;
  m_FrameSize = frameSize;
  m_Lengths = lengths;
  if (codec == Codec::kCelt) return true;
  std::ifstream in(dumpPath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeAac(bytes, lengths, error);
}

bool DecodedSound::DecodeAac(const std::string& bytes, const std::vector<uint32_t>& lengths, std::string* error) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  std::unique_ptr<AVCodecContext, CodecContextDeleter> context(codec ? avcodec_alloc_context3(codec) : nullptr);
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!context || !frame || !packet || avcodec_open2(context.get(), codec, nullptr) < 0) {
    *error = "no AAC decoder";
    return false;
  }
  size_t at = 0;
  for (size_t index = 0; index < lengths.size(); ++index) {
    if (at + lengths[index] > bytes.size()) break;  // cut off by the stop
    // Every received frame is one ADTS frame that decodes to one block.
    m_FrameStarts.push_back(m_Left.size());
    // The packet gets its own buffer because the decoder may read some padding past the payload,
    // which av_new_packet adds.
    av_new_packet(packet.get(), static_cast<int>(lengths[index]));
    std::copy_n(bytes.data() + at, lengths[index], packet->data);
    at += lengths[index];
    const int sent = avcodec_send_packet(context.get(), packet.get());
    // Released before the check, so that the error return leaves no buffer behind either.
    av_packet_unref(packet.get());
    if (sent < 0) {
      *error = "sound frame " + std::to_string(index) + " does not decode";
      return false;
    }
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      for (int i = 0; i < frame->nb_samples; ++i) m_Left.push_back(SampleAt(*frame, i));
    }
  }
  return true;
}

std::vector<DecodedSound::Onset> DecodedSound::Onsets(float level, int rate) const {
  return m_Codec == Codec::kAac ? OnsetsBySample(level, rate) : OnsetsByFrameSize(rate);
}

int64_t DecodedSound::FrameSamples(size_t frame) const {
  if (m_Codec == Codec::kCelt) return m_FrameSize;
  const size_t end = frame + 1 < m_FrameStarts.size() ? m_FrameStarts[frame + 1] : m_Left.size();
  return static_cast<int64_t>(end - m_FrameStarts[frame]);
}

std::vector<DecodedSound::Onset> DecodedSound::OnsetsBySample(float level, int rate) const {
  std::vector<Onset> onsets;
  const int64_t quiet = rate / 10;
  // Just far enough back for sample 0 to count as an onset: at 44100 Hz quiet is 4410, and the
  // distance from -4411 to 0 exceeds it.
  int64_t lastLoud = -quiet - 1;
  for (size_t i = 0; i < m_Left.size(); ++i) {
    if (std::fabs(m_Left[i]) < level) continue;
    const int64_t index = static_cast<int64_t>(i);
    if (index - lastLoud > quiet) {
      // The last frame that starts at or before i: with starts 0, 1024 and 2048, sample 1500 gives
      // frame 1, offset 476.
      const size_t frame =
          static_cast<size_t>(std::upper_bound(m_FrameStarts.begin(), m_FrameStarts.end(), i) - m_FrameStarts.begin()) -
          1;
      onsets.push_back({frame, static_cast<int64_t>(i - m_FrameStarts[frame])});
    }
    lastLoud = index;
  }
  return onsets;
}

std::vector<DecodedSound::Onset> DecodedSound::OnsetsByFrameSize(int rate) const {
  std::vector<Onset> onsets;
  // At 44100 Hz and 512 samples a frame, 4410 / 512 is 8, plus 1 gives 9 frames. The max prevents
  // a division by zero.
  const size_t quietFrames = static_cast<size_t>(rate / 10 / std::max(m_FrameSize, 1)) + 1;
  // Starting from 0 means that sound in the very first frame is no onset here, unlike in
  // OnsetsBySample.
  size_t silentRun = 0;
  for (size_t i = 0; i < m_Lengths.size(); ++i) {
    if (m_Lengths[i] <= kSilentCeltBytes) {
      ++silentRun;
      continue;
    }
    if (silentRun >= quietFrames) onsets.push_back({i, m_FrameSize / 2});
    silentRun = 0;
  }
  return onsets;
}

}  // namespace lipsync
