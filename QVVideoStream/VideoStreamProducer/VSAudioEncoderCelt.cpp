/*
 * Each packet's two channels are interleaved into m_Buffer, and as soon as a whole frame is held
 * it is encoded into m_Output and signalled through m_Record. Both are reused, so a record's bytes
 * stand only until the next frame is encoded. The buffer's time stamp and m_SamplesSinceTimeStamp
 * together form the clock that stamps the frames. Init must succeed before packets have any
 * effect, and a silent packet empties the buffer and starts the clock again.
 */
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderCelt.h"

#include <opus/opus_custom.h>

#include <algorithm>

#include "QVVideoStream/VideoStreamProducer/AudioReaderRecords.h"
#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"
#include "base/LogMessage.h"

namespace {

// The buffer holds interleaved stereo 32-bit floats, whatever the reader.
constexpr int kStereoFloatFrameBytes = 2 * sizeof(float);

// Fields of m_AudioConfig.
enum {
  kFieldSamplesPerSec,
  kFieldBitsPerSample,
  kFieldChannels,
  kFieldBlockAlign,
  kFieldFrameSize,
  kFieldPCMFormat,
};

}  // namespace

VSAudioEncoderCelt::~VSAudioEncoderCelt() {
  // A callback may be encoding on the sound thread: wait for it, and take no
  // more, before the codec goes.
  disconnect_all();
  DestroyCodec();
}

bool VSAudioEncoderCelt::Init() {
  if (!SupportedFormat()) {
    LOG_TAG(LS_ERROR, "Init") << "unsupported sound format: " << m_AudioConfig[kFieldChannels] << " channels, "
                              << m_AudioConfig[kFieldBlockAlign] << " bytes per frame, PCM format "
                              << m_AudioConfig[kFieldPCMFormat];
    return false;
  }
  // The codec may be half made on failure, the mode without the encoder; DestroyCodec copes with
  // either being null.
  if (!CreateCodec()) {
    LOG_TAG(LS_ERROR, "Init") << "can not init celt";
    DestroyCodec();
    return false;
  }
  // With 8 bytes per stereo sample and a FrameSize of 480, a frame is 3840 bytes.
  m_FrameBytes = m_AudioConfig[kFieldBlockAlign] * m_AudioConfig[kFieldFrameSize];
  if (m_Buffer.SetSize(m_FrameBytes) != 0) {
    LOG_TAG(LS_ERROR, "Init") << "set CAudioBuffer buffer size fail, out of memory";
    DestroyCodec();
    return false;
  }
  Restart(0);
  return true;
}

// The two positive checks matter later: a rate of 0 would divide by zero in NextFrameTime, and a
// FrameSize of 0 would make m_FrameBytes 0, so that the loop in EncodeWholeFrames never ended.
bool VSAudioEncoderCelt::SupportedFormat() const {
  return m_AudioConfig[kFieldChannels] == kChannels &&
         m_AudioConfig[kFieldBlockAlign] == kStereoFloatFrameBytes && m_AudioConfig[kFieldPCMFormat] == 0 &&
         m_AudioConfig[kFieldSamplesPerSec] > 0 && m_AudioConfig[kFieldFrameSize] > 0;
}

// Leaves whatever it made in the members when it fails; Init undoes it. The mode comes first
// because the encoder is built on it and keeps using it.
bool VSAudioEncoderCelt::CreateCodec() {
  int error = OPUS_OK;
  m_pMode = opus_custom_mode_create(m_AudioConfig[kFieldSamplesPerSec], m_AudioConfig[kFieldFrameSize], &error);
  if (!m_pMode) {
    LOG_TAG(LS_ERROR, "CeltLoad") << "celt_mode_create() fail";
    return false;
  }
  m_pEncoder = opus_custom_encoder_create(m_pMode, kChannels, &error);
  if (!m_pEncoder) {
    LOG_TAG(LS_ERROR, "CeltLoad") << "celt_encoder_create() fail";
    return false;
  }
  opus_custom_encoder_ctl(m_pEncoder, OPUS_SET_VBR(1));
  opus_custom_encoder_ctl(m_pEncoder, OPUS_SET_BITRATE(kBitRate));
  return true;
}

// The encoder goes before the mode it refers to. Clearing the pointers makes a second call
// harmless and makes OnDataReady ignore packets.
void VSAudioEncoderCelt::DestroyCodec() {
  if (m_pEncoder) opus_custom_encoder_destroy(m_pEncoder);
  if (m_pMode) opus_custom_mode_destroy(m_pMode);
  m_pEncoder = nullptr;
  m_pMode = nullptr;
}

// With deleteSelf the object must have come from new, and the caller may not touch it afterwards.
void VSAudioEncoderCelt::Stop(bool deleteSelf) {
  if (deleteSelf) delete this;
}

void VSAudioEncoderCelt::OnDataReady(int kind, void* payload) {
  const auto* package = static_cast<const tAudioPackage*>(payload);
  if (!package || !m_pEncoder) return;
  if (package->Size == 0 || !package->Data) {
    // Silence: whatever was held is stale, and the receiver hears of the gap.
    Restart(package->TimeStemp);
    m_Record = {0, package->TimeStemp, m_Output};
    SignalDataReady(kVSKind_Sound, &m_Record);
    return;
  }
  const tAudioBufferList& list = *package->Data;
  // The sound is planar, with left in buffer 0 and right in buffer 1; further buffers are ignored.
  if (list.numberBuffers < 2) {
    LOG_TAG(LS_ERROR, "HandleDoEncode") << "a packet of " << list.numberBuffers << " buffers is not stereo";
    return;
  }
  // The shorter channel sets the length, so neither is read past its end.
  const uint32_t bytesPerChannel = std::min(list.buffers[0].dataByteSize, list.buffers[1].dataByteSize);
  TakePacket(static_cast<const float*>(list.buffers[0].data), static_cast<const float*>(list.buffers[1].data),
             bytesPerChannel, package->TimeStemp);
}

// The stamp and the sample count change together, since NextFrameTime adds one to the other.
void VSAudioEncoderCelt::Restart(uint32_t timeStamp) {
  m_Buffer.Clear();
  m_Buffer.SetTimeStamp(timeStamp);
  m_SamplesSinceTimeStamp = 0;
}

// Appends the packet in pieces that fit, encoding every whole frame as it
// completes, so a packet of any length is taken whole.
void VSAudioEncoderCelt::TakePacket(const float* left, const float* right, uint32_t bytesPerChannel,
                                    uint32_t timeStamp) {
  // Only an empty buffer takes the packet's stamp. With 480-sample frames at 48000 Hz, a
  // 512-sample packet stamped T gives a frame at T and leaves 32 samples; the next packet's own
  // stamp is then passed over and its first frame goes out at T + 10.
  if (m_Buffer.Used() == 0) Restart(timeStamp);
  const uint32_t samples = bytesPerChannel / sizeof(float);
  for (uint32_t taken = 0; taken < samples;) {
    const uint32_t room = static_cast<uint32_t>(m_Buffer.Free() / kStereoFloatFrameBytes);
    const uint32_t piece = std::min(samples - taken, room);
    // A piece of 0 would never advance the loop, so a full buffer ends the packet here.
    if (piece == 0 ||
        m_Buffer.AppendStereo(left + taken, right + taken, piece * static_cast<uint32_t>(sizeof(float))) != 0) {
      LOG_TAG(LS_ERROR, "HandleDoEncode")
          << "fail to add buffer (" << bytesPerChannel << " bytes) into audio buffer!";
      return;
    }
    taken += piece;
    EncodeWholeFrames();
  }
}

void VSAudioEncoderCelt::EncodeWholeFrames() {
  const int frameSize = m_AudioConfig[kFieldFrameSize];
  while (m_Buffer.Used() >= m_FrameBytes) {
    // The storage is aligned and only whole stereo frames are consumed, so
    // the front is always a float boundary.
    const int bytes = opus_custom_encode_float(m_pEncoder, reinterpret_cast<const float*>(m_Buffer.Data()),
                                               frameSize, m_Output, kOutputBytes);
    // Taken before the count moves on, so that the stamp is that of the frame's first sample.
    const uint32_t frameTime = NextFrameTime();
    m_Buffer.Consume(m_FrameBytes);
    m_SamplesSinceTimeStamp += static_cast<uint64_t>(frameSize);
    // The failed frame is already consumed and counted, so the loop still advances and later
    // frames keep their times.
    if (bytes < 0) {
      LOG_TAG(LS_ERROR, "HandleDoEncode") << "celt_encode_float() fail: " << opus_strerror(bytes);
      continue;
    }
    m_Record = {static_cast<uint32_t>(bytes), frameTime, m_Output};
    SignalDataReady(kVSKind_Sound, &m_Record);
  }
}

// Dividing the whole count each time keeps rounding from adding up: at 44100 Hz, 512 samples give
// 11 ms and 1024 give 23, not 22. The product is 64-bit, so it does not overflow as a 32-bit one
// soon would.
uint32_t VSAudioEncoderCelt::NextFrameTime() const {
  const uint64_t elapsedMs =
      m_SamplesSinceTimeStamp * 1000u / static_cast<uint64_t>(m_AudioConfig[kFieldSamplesPerSec]);
  return m_Buffer.TimeStamp() + static_cast<uint32_t>(elapsedMs);
}
