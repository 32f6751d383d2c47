/*
 * Turns stereo sound packets into AAC frames with ADTS headers and signals each as a time-stamped
 * record. OnDataReady sends a packet to TakePacket, which gathers it in m_Buffer;
 * EncodeWholeFrames then splits each full frame into the planes of m_pFrame and encodes it. A
 * packet without sound goes to OnSilence, which drops what was held. Init must succeed first,
 * because packets are ignored while there is no codec. The frame, the output bytes and the record
 * are single members used again for each frame.
 */
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderAAC.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "QVVideoStream/VideoStreamProducer/AudioReaderRecords.h"
#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"
#include "base/LogMessage.h"

namespace {

// Fields of m_AudioConfig.
enum { kFieldSamplesPerSec, kFieldBitsPerSample, kFieldChannels, kFieldBlockAlign, kFieldFrameSize, kFieldPCMFormat };

// The shared buffer takes every channel in units of this many bytes.
constexpr uint32_t kUnitBytes = 4;
constexpr int kFloatSampleBytes = 4;
constexpr int kPcm16SampleBytes = 2;
// Maps 16-bit samples to floats from -1.0 up to just below 1.0: 16384 becomes 0.5.
constexpr float kPcm16FullScale = 32768.0f;

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof(text));
  return text;
}

}  // namespace

VSAudioEncoderAAC::~VSAudioEncoderAAC() {
  // A callback may be encoding on the sound thread: wait for it, and take no
  // more, before the codec goes.
  disconnect_all();
  CloseCodec();
}

bool VSAudioEncoderAAC::Init() {
  if (!SupportedFormat()) {
    LOG_TAG(LS_ERROR, "Init") << "unsupported sound format: " << m_AudioConfig[kFieldSamplesPerSec] << " Hz, "
                              << m_AudioConfig[kFieldChannels] << " channels";
    return false;
  }
  // Format 0 means float samples, and any other value is read as 16-bit.
  m_SampleBytes = m_AudioConfig[kFieldPCMFormat] == 0 ? kFloatSampleBytes : kPcm16SampleBytes;
  if (!OpenCodec() || !MakeBuffers()) {
    // Leaves m_pCodec null, which is what makes OnDataReady ignore packets after a failed Init.
    CloseCodec();
    return false;
  }
  m_NextPts = 0;
  m_SentCount = 0;
  m_LastIdleFeed = 0;
  Restart(0);
  return true;
}

// Every frame goes out behind an ADTS header, which can state a sample rate only by index, so a
// rate without one is refused.
bool VSAudioEncoderAAC::SupportedFormat() const {
  return m_AudioConfig[kFieldChannels] == kChannels &&
         AdtsHeader::SampleRateIndex(m_AudioConfig[kFieldSamplesPerSec]) >= 0;
}

bool VSAudioEncoderAAC::OpenCodec() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  m_pCodec = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!m_pCodec) {
    LOG_TAG(LS_ERROR, "Init") << "AAC open fail";
    return false;
  }
  const int rate = m_AudioConfig[kFieldSamplesPerSec];
  m_pCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_pCodec->sample_rate = rate;
  // With a time base of one sample, pts values count samples, as m_NextPts does.
  m_pCodec->time_base = AVRational{1, rate};
  av_channel_layout_default(&m_pCodec->ch_layout, kChannels);
  m_pCodec->bit_rate = static_cast<int64_t>(kBitRatePerChannel) * kChannels;
  m_pCodec->profile = FF_PROFILE_AAC_LOW;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "aac_tns", "1", 0);
  // Noise substitution exists only in MPEG-4; the headers say MPEG-2.
  av_dict_set(&options, "aac_pns", "0", 0);
  const int opened = avcodec_open2(m_pCodec, codec, &options);
  av_dict_free(&options);
  // The hold buffer, the plane loops and the pts step all rely on kFrameLength, so an encoder with
  // another frame size cannot be used.
  if (opened < 0 || m_pCodec->frame_size != kFrameLength) {
    LOG_TAG(LS_ERROR, "Init") << "AAC set configuration fail: "
                              << (opened < 0 ? ErrorText(opened) : "unexpected frame size");
    return false;
  }
  m_pFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pFrame || !m_pPacket) {
    LOG_TAG(LS_ERROR, "Init") << "AAC open fail";
    return false;
  }
  m_pFrame->format = m_pCodec->sample_fmt;
  m_pFrame->nb_samples = kFrameLength;
  m_pFrame->sample_rate = rate;
  if (av_channel_layout_copy(&m_pFrame->ch_layout, &m_pCodec->ch_layout) < 0 || av_frame_get_buffer(m_pFrame, 0) < 0) {
    LOG_TAG(LS_ERROR, "Init") << "AAC open fail";
    return false;
  }
  return true;
}

bool VSAudioEncoderAAC::MakeBuffers() {
  // One frame is the nominal size. The buffer holds twice that, so a part frame and a further
  // whole one fit together.
  if (m_Buffer.SetSize(FrameBytes()) != 0) {
    LOG_TAG(LS_ERROR, "Init") << "set CAudioBuffer buffer size fail, out of memory";
    return false;
  }
  // Room for a frame of floats, the larger of the two sample forms.
  m_Conversion.reset(new (std::nothrow) float[static_cast<size_t>(InputSamples())]);
  if (!m_Conversion) {
    LOG_TAG(LS_ERROR, "Init") << "set CAudioBuffer buffer size fail, out of memory";
    return false;
  }
  return true;
}

void VSAudioEncoderAAC::CloseCodec() {
  // These calls accept null and reset the pointers, so closing after a failed Init and again in
  // the destructor does no harm.
  avcodec_free_context(&m_pCodec);
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
}

void VSAudioEncoderAAC::Stop(bool deleteSelf) {
  // Nothing may touch the object after this.
  if (deleteSelf) delete this;
}

void VSAudioEncoderAAC::OnDataReady(int kind, void* payload) {
  const auto* package = static_cast<const tAudioPackage*>(payload);
  if (!package || !m_pCodec) return;
  if (package->Size == 0 || !package->Data) {
    OnSilence(package->TimeStemp);
    return;
  }
  const tAudioBufferList& list = *package->Data;
  if (list.numberBuffers < 2) {
    LOG_TAG(LS_ERROR, "HandleDoEncode") << "a packet of " << list.numberBuffers << " buffers is not stereo";
    return;
  }
  // The shorter channel sets the length, so neither is read past its end.
  const uint32_t bytesPerChannel = std::min(list.buffers[0].dataByteSize, list.buffers[1].dataByteSize);
  TakePacket(list.buffers[0].data, list.buffers[1].data, bytesPerChannel, package->TimeStemp);
}

// The reader had no sound: what was held is stale, and the receiver hears of
// the gap through an empty record.
void VSAudioEncoderAAC::OnSilence(uint32_t timeStamp) {
  Restart(0);
  // The packets' clock may wrap; a difference keeps the comparison right.
  if (static_cast<int32_t>(timeStamp - m_LastIdleFeed) > static_cast<int32_t>(kIdleFeedInterval)) {
    // The codec is fed only when more than kIdleFeedInterval has passed. Across a wrap, from
    // 0xFFFFFF00 to 0x100, the difference is still 512.
    EncodeSilence(timeStamp);
    m_LastIdleFeed = timeStamp;
  }
  // Sent for every packet without sound, whether or not the codec was fed.
  Emit(0, timeStamp);
}

void VSAudioEncoderAAC::Restart(uint32_t timeStamp) {
  m_Buffer.Clear();
  m_Buffer.SetTimeStamp(timeStamp);
  m_SamplesSinceTimeStamp = 0;
}

// Appends the packet in pieces that fit, encoding every whole frame as it
// completes, so a packet of any length is taken whole.
void VSAudioEncoderAAC::TakePacket(const void* left, const void* right, uint32_t bytesPerChannel,
                                   uint32_t timeStamp) {
  // Only a packet that finds the buffer empty sets the time stamp. Otherwise its own stamp goes
  // unused, and time runs on from the earlier one by counting samples.
  if (m_Buffer.Used() == 0) Restart(timeStamp);
  const auto* leftBytes = static_cast<const uint8_t*>(left);
  const auto* rightBytes = static_cast<const uint8_t*>(right);
  const uint32_t units = bytesPerChannel / kUnitBytes;
  for (uint32_t taken = 0; taken < units;) {
    // Counted per channel: each unit needs 4 bytes for the left and 4 for the right.
    const uint32_t room = static_cast<uint32_t>(m_Buffer.Free()) / (2 * kUnitBytes);
    const uint32_t piece = std::min(units - taken, room);
    const size_t offset = static_cast<size_t>(taken) * kUnitBytes;
    // A piece of 0 would never advance the loop, so it ends as an error. Normally there is room,
    // because after EncodeWholeFrames less than one frame is left in storage for two.
    if (piece == 0 || m_Buffer.AppendStereo(reinterpret_cast<const float*>(leftBytes + offset),
                                            reinterpret_cast<const float*>(rightBytes + offset),
                                            piece * kUnitBytes) != 0) {
      LOG_TAG(LS_ERROR, "HandleDoEncode") << "fail to add buffer (" << bytesPerChannel << " bytes) into audio buffer!";
      return;
    }
    taken += piece;
    EncodeWholeFrames();
  }
}

void VSAudioEncoderAAC::EncodeWholeFrames() {
  while (m_Buffer.Used() >= FrameBytes()) {
    // Read before the sample count grows, so the stamp marks the start of this frame and not its
    // end.
    const uint32_t frameTime = NextFrameTime();
    SplitHeldFrame();
    m_SamplesSinceTimeStamp += kFrameLength;
    EncodeFrame(frameTime);
  }
}

// Takes one frame from the front of the buffer into the planes of m_pFrame.
void VSAudioEncoderAAC::SplitHeldFrame() {
  // Unscaled, this is a plain byte copy that also takes the frame off the buffer. For 16-bit sound
  // the float array then holds packed integers, which SplitPcm16Frame reads as bytes.
  m_Buffer.ReadScaled(m_Conversion.get(), InputSamples(), false, m_SampleBytes);
  // The encoder has let go of the planes (every send is drained), so this
  // does not copy.
  av_frame_make_writable(m_pFrame);
  auto* left = reinterpret_cast<float*>(m_pFrame->data[0]);
  auto* right = reinterpret_cast<float*>(m_pFrame->data[1]);
  if (m_SampleBytes == kFloatSampleBytes)
    SplitFloatFrame(left, right);
  else
    SplitPcm16Frame(left, right);
}

void VSAudioEncoderAAC::SplitFloatFrame(float* left, float* right) const {
  const float* interleaved = m_Conversion.get();
  for (int i = 0; i < kFrameLength; ++i) {
    left[i] = interleaved[2 * i];
    right[i] = interleaved[2 * i + 1];
  }
}

// Each 8-byte unit holds two samples of the left channel, then two of the
// right.
void VSAudioEncoderAAC::SplitPcm16Frame(float* left, float* right) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(m_Conversion.get());
  for (int pair = 0; pair < kFrameLength / 2; ++pair) {
    // The order comes from AppendStereo, which alternates the channels in 4-byte units: L0 L1 R0
    // R1 for 16-bit samples.
    int16_t samples[4];
    std::memcpy(samples, bytes + pair * sizeof(samples), sizeof(samples));
    left[2 * pair] = samples[0] / kPcm16FullScale;
    left[2 * pair + 1] = samples[1] / kPcm16FullScale;
    right[2 * pair] = samples[2] / kPcm16FullScale;
    right[2 * pair + 1] = samples[3] / kPcm16FullScale;
  }
}

void VSAudioEncoderAAC::EncodeFrame(uint32_t timeStamp) {
  int records = 0;
  // Must come before SendFrame, which advances m_NextPts, and before the packets are fetched,
  // since one of them may carry this very position.
  RememberStamp(m_NextPts, timeStamp);
  if (SendFrame()) {
    int64_t pts = 0;
    // The encoder may give no packet or several for one frame. The loop ends at 0, when it wants
    // more input, or at a negative length after an error.
    while (int length = ReceiveAdtsFrame(&pts)) {
      if (length < 0) break;
      Emit(static_cast<uint32_t>(length), StampAt(pts, timeStamp));
      ++records;
    }
  }
  // A frame that yields nothing, through encoder delay or failure, is still answered with an empty
  // record.
  if (records == 0) Emit(0, timeStamp);
}

void VSAudioEncoderAAC::RememberStamp(int64_t pts, uint32_t timeStamp) {
  // Once the array is full, the newest entry overwrites the oldest.
  m_SentFrames[m_SentCount % kSentFrames] = {pts, timeStamp};
  ++m_SentCount;
}

// A position before the first frame remembered (the silence that leads the
// stream) lies that much earlier than it.
uint32_t VSAudioEncoderAAC::StampAt(int64_t pts, uint32_t fallback) const {
  const int kept = std::min(m_SentCount, kSentFrames);
  const SentFrame* earliest = nullptr;
  for (int i = 0; i < kept; ++i) {
    const SentFrame& sent = m_SentFrames[i];
    if (sent.pts == pts) return sent.timeStamp;
    if (!earliest || sent.pts < earliest->pts) earliest = &sent;
  }
  // A later position that is no longer remembered takes the stamp of the frame being encoded.
  if (!earliest || pts > earliest->pts) return fallback;
  // At 48000 Hz, position -1024 against an earliest of 0 is 1024 * 1000 / 48000 = 21 ms earlier,
  // so a stamp of 5000 gives 4979.
  const int64_t earlierMs = (earliest->pts - pts) * 1000 / m_AudioConfig[kFieldSamplesPerSec];
  return earliest->timeStamp - static_cast<uint32_t>(earlierMs);
}

// A block of silence through the encoder; what comes out is discarded.
void VSAudioEncoderAAC::EncodeSilence(uint32_t timeStamp) {
  // Remembered like real sound, because encoder delay may bring this block out during a later
  // EncodeFrame, which then looks up its stamp.
  RememberStamp(m_NextPts, timeStamp);
  av_frame_make_writable(m_pFrame);
  av_samples_set_silence(m_pFrame->extended_data, 0, kFrameLength, kChannels, m_pCodec->sample_fmt);
  if (!SendFrame()) return;
  int64_t pts = 0;
  // Drained to the end, so that packets already waiting are not sent out with the next sound.
  while (ReceiveAdtsFrame(&pts) > 0) {
  }
}

bool VSAudioEncoderAAC::SendFrame() {
  m_pFrame->pts = m_NextPts;
  // Advances even when the send fails, so no two frames share a position.
  m_NextPts += kFrameLength;
  const int sent = avcodec_send_frame(m_pCodec, m_pFrame);
  if (sent < 0) LOG_TAG(LS_ERROR, "HandleDoEncode") << "AAC encode fail: " << ErrorText(sent);
  return sent >= 0;
}

int VSAudioEncoderAAC::ReceiveAdtsFrame(int64_t* pts) {
  const int received = avcodec_receive_packet(m_pCodec, m_pPacket);
  // Not an error: the encoder needs another frame before it can give a packet.
  if (received == AVERROR(EAGAIN)) return 0;
  if (received < 0) {
    LOG_TAG(LS_ERROR, "HandleDoEncode") << "AAC encode fail: " << ErrorText(received);
    return -1;
  }
  *pts = m_pPacket->pts;
  int length = -1;
  // The header's length field is limited, so an oversized frame is dropped and reported as -1. The
  // packet is released either way.
  if (AdtsHeader::Write(m_Output, m_AudioConfig[kFieldSamplesPerSec], kChannels, m_pPacket->size)) {
    std::memcpy(m_Output + AdtsHeader::kSize, m_pPacket->data, static_cast<size_t>(m_pPacket->size));
    length = AdtsHeader::kSize + m_pPacket->size;
  } else {
    LOG_TAG(LS_ERROR, "HandleDoEncode") << "an AAC frame of " << m_pPacket->size << " bytes is too long for ADTS";
  }
  av_packet_unref(m_pPacket);
  return length;
}

uint32_t VSAudioEncoderAAC::NextFrameTime() const {
  // Worked out from the whole count, so that rounding does not add up: at 44100 Hz, 5120 samples
  // give 116 ms, where five steps of 23 ms would give 115.
  const uint64_t elapsedMs =
      m_SamplesSinceTimeStamp * 1000u / static_cast<uint64_t>(m_AudioConfig[kFieldSamplesPerSec]);
  return m_Buffer.TimeStamp() + static_cast<uint32_t>(elapsedMs);
}

void VSAudioEncoderAAC::Emit(uint32_t bytes, uint32_t timeStamp) {
  // The record points into m_Output, which the next packet overwrites, so a receiver that keeps
  // the bytes beyond the signal has to copy them.
  m_Record = {bytes, timeStamp, m_Output};
  SignalDataReady(kVSKind_Sound, &m_Record);
}
