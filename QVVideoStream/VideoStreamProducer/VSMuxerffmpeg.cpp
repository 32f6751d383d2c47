#include "QVVideoStream/VideoStreamProducer/VSMuxerffmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <utility>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"
#include "base/LogMessage.h"
#include "common/FacilityRegistry.h"

namespace {

// Fields of the build context's audio configuration.
enum { kFieldSamplesPerSec, kFieldBitsPerSample, kFieldChannels, kFieldBlockAlign, kFieldFrameSize, kFieldPCMFormat };

constexpr AVRational kTimeBase{1, static_cast<int>(VSMuxTimeline::kTicksPerSecond)};
constexpr int kSoundChannels = 2;

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof(text));
  return text;
}

}  // namespace

VSMuxerffmpeg::VSMuxerffmpeg() : m_bFileMode(false) {
  m_Frame.bytes.reserve(kInitialFrameRoom);
  m_Outgoing.reserve(kInitialFrameRoom);
}

VSMuxerffmpeg::VSMuxerffmpeg(const std::string& fileName) : m_bFileMode(true), m_FileName(fileName) {}

VSMuxerffmpeg::~VSMuxerffmpeg() {
  // An encoder may be muxing on its thread: wait for it, and take no more.
  disconnect_all();
  std::lock_guard<std::mutex> lock(m_WriteMutex);
  Close();
}

bool VSMuxerffmpeg::Init(bool video, bool audio) {
  std::lock_guard<std::mutex> lock(m_WriteMutex);
  m_pBoard = static_cast<VSBulletinBoard*>(FacilityRegistry::Instance()->GetObject(VSBulletinBoard::kObjectName));
  if (!m_pBoard) {
    LOG_TAG(LS_ERROR, "Init") << "no " << VSBulletinBoard::kObjectName;
    return false;
  }
  const bool made = OpenContext() && (!audio || AddAudioStream()) && (!video || AddVideoStreams()) &&
                    (!m_bFileMode || OpenFile());
  m_pPacket = made ? av_packet_alloc() : nullptr;
  if (!m_pPacket) {
    Close();
    return false;
  }
  m_pTimeline = std::make_unique<VSMuxTimeline>(audio ? m_pBoard->m_AudioConfig[kFieldSamplesPerSec] : 0,
                                                kSoundFrameLength);
  m_bHeaderPending = true;
  m_bHeaderFailed = false;
  m_Frame.bytes.clear();
  m_Frame.soundBytes = 0;
  m_Frame.stripesHeld = 0;
  m_Frame.key = false;
  m_bInitialised = true;
  return true;
}

bool VSMuxerffmpeg::OpenContext() {
  const AVOutputFormat* format = av_guess_format("mpegts", nullptr, nullptr);
  if (!format) {
    LOG_TAG(LS_ERROR, "Init") << "FFMPEG: Could not find suitable output format";
    return false;
  }
  m_pContext = avformat_alloc_context();
  if (!m_pContext) {
    LOG_TAG(LS_ERROR, "Init") << "FFMPEG: avformat_alloc_context error";
    return false;
  }
  m_pContext->oformat = format;
  if (m_bFileMode) {
    m_pContext->url = av_strdup(m_FileName.c_str());
    return m_pContext->url != nullptr;
  }
  // The writer may replace its buffer, so it is the library's to allocate.
  auto* buffer = static_cast<uint8_t*>(av_malloc(kWriterBufferSize));
  m_pWriter = buffer ? avio_alloc_context(buffer, kWriterBufferSize, 1, this, nullptr, &VSMuxerffmpeg::OnWrite,
                                          nullptr)
                     : nullptr;
  if (!m_pWriter) {
    av_free(buffer);
    LOG_TAG(LS_ERROR, "Init") << "FFMPEG: avio_alloc_context error";
    return false;
  }
  m_pContext->pb = m_pWriter;
  m_pContext->flags |= AVFMT_FLAG_CUSTOM_IO;
  return true;
}

bool VSMuxerffmpeg::AddAudioStream() {
  const int* config = m_pBoard->m_AudioConfig;
  AVStream* stream = avformat_new_stream(m_pContext, nullptr);
  if (!stream || config[kFieldSamplesPerSec] <= 0) {
    LOG_TAG(LS_ERROR, "AddAudioStream") << "FFMPEG: Could not alloc audio stream";
    return false;
  }
  AVCodecParameters* parameters = stream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_AUDIO;
  parameters->codec_id = AV_CODEC_ID_AAC;
  parameters->profile = FF_PROFILE_AAC_LOW;
  parameters->sample_rate = config[kFieldSamplesPerSec];
  av_channel_layout_default(&parameters->ch_layout, kSoundChannels);
  parameters->format = AV_SAMPLE_FMT_FLT;
  parameters->bit_rate = kSoundBitRate;
  parameters->frame_size = kSoundFrameLength;
  parameters->block_align = config[kFieldBlockAlign];
  stream->time_base = kTimeBase;
  m_SoundDuration = static_cast<int64_t>(kSoundFrameLength) * VSMuxTimeline::kTicksPerSecond /
                    config[kFieldSamplesPerSec];
  m_pAudioStream = stream;
  return true;
}

bool VSMuxerffmpeg::AddVideoStreams() {
  const VSPictureRate& rate = m_pBoard->m_PictureRate;
  m_PictureDuration = rate.IsPaced() ? VSMuxTimeline::kTicksPerSecond / rate.PerSecond() : 0;
  const int count = std::clamp(m_pBoard->m_VideoStreams, 1, kMaxVideoStreams);
  for (int i = 0; i < count; ++i) {
    AVStream* stream = avformat_new_stream(m_pContext, nullptr);
    if (!stream) {
      LOG_TAG(LS_ERROR, "AddVideoStream") << "FFMPEG: Could not alloc video stream";
      return false;
    }
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_H264;
    parameters->codec_tag = kH264StreamType;
    // Each stripe is a band of the picture; a decoder takes the exact size
    // from the stream itself.
    parameters->width = static_cast<int>(m_pBoard->m_Width);
    parameters->height = static_cast<int>(m_pBoard->m_Height) / count;
    parameters->format = AV_PIX_FMT_YUV420P;
    parameters->bit_rate = 0;
    parameters->video_delay = 0;  // no B-frames
    stream->time_base = kTimeBase;
    if (rate.IsPaced()) stream->avg_frame_rate = AVRational{rate.PerSecond(), 1};
    m_pVideoStreams[i] = stream;
  }
  m_VideoStreamCount = count;
  return true;
}

bool VSMuxerffmpeg::OpenFile() {
  const int opened = avio_open(&m_pContext->pb, m_FileName.c_str(), AVIO_FLAG_WRITE);
  if (opened < 0) {
    LOG_TAG(LS_ERROR, "Init") << "FFMPEG: Could not open " << m_FileName << " (" << ErrorText(opened) << ")";
    return false;
  }
  return true;
}

void VSMuxerffmpeg::OnDataReady(int kind, void* payload) {
  if ((kind & kKindMuxed) || !payload) return;
  std::unique_lock<std::mutex> handing(m_HandOverMutex, std::defer_lock);
  {
    std::lock_guard<std::mutex> writing(m_WriteMutex);
    if (!m_bInitialised || !WriteHeaderOnce()) return;
    switch (kind & kVSKind_MediumMask) {
      case kVSKind_Sound:
        MuxSound(*static_cast<const tEncodedAudioFrame*>(payload));
        break;
      case kVSKind_Picture:
        MuxStripe(*static_cast<const tEncodedStripe*>(payload), &handing);
        break;
      default:
        break;
    }
  }
  if (handing.owns_lock()) SignalDataReady(kVSKind_Picture | kKindMuxed, &m_OutgoingRecord);
}

bool VSMuxerffmpeg::WriteHeaderOnce() {
  if (m_bHeaderPending) {
    m_bHeaderPending = false;
    const int written = avformat_write_header(m_pContext, nullptr);
    if (written < 0) {
      m_bHeaderFailed = true;
      LOG_TAG(LS_ERROR, "OnDataReady") << "Muxer write header error! (" << ErrorText(written) << ")";
      LOG_TAG(LS_INFO, "OnDataReady") << "Muxer exiting";
      SignalStateChanged(this, kState_Exiting);
    }
  }
  return !m_bHeaderFailed;
}

// Empty records (no sound, or the encoder filling its delay) are no AAC
// frames and are left out.
void VSMuxerffmpeg::MuxSound(const tEncodedAudioFrame& frame) {
  if (!m_pAudioStream || frame.size == 0 || !frame.data) return;
  if (!m_bFileMode && m_Frame.soundBytes >= kHeldSoundLimit) {
    if (!m_bSoundDropped) LOG_TAG(LS_WARNING, "OnDataReady") << "Muxer: no picture takes the sound; sound left out";
    m_bSoundDropped = true;
    return;
  }
  const size_t held = m_Frame.bytes.size();
  const int64_t dts = m_pTimeline->NextSound(m_HostClock());
  WritePacket(m_pAudioStream, frame.data, frame.size, dts, m_SoundDuration, true);
  // The mpegts muxer gathers sound into larger packets and keeps a frame
  // back until the next one comes; written out now, it leaves with the next
  // picture.
  av_write_frame(m_pContext, nullptr);
  avio_flush(m_pContext->pb);
  m_Frame.soundBytes += m_Frame.bytes.size() - held;
}

// With one picture stream every stripe completes its frame, so a stripe
// never finds its own held; a frame completed here is therefore the only
// one of the call.
void VSMuxerffmpeg::MuxStripe(const tEncodedStripe& stripe, std::unique_lock<std::mutex>* handing) {
  // The held picture lacks a stripe: it leaves as it is, so that the frames
  // still keep step with the pictures.
  if (HoldsStripe(stripe.stripeIndex)) CompleteFrame(handing);
  MuxPicture(stripe);
  if (HoldsWholePicture()) CompleteFrame(handing);
}

// A stripe with no bytes still counts as its picture's stripe.
void VSMuxerffmpeg::MuxPicture(const tEncodedStripe& stripe) {
  if (stripe.stripeIndex >= static_cast<uint32_t>(m_VideoStreamCount)) return;
  m_Frame.stripesHeld |= 1u << stripe.stripeIndex;
  const uint32_t length = stripe.size & kStripeLengthMask;
  if (length == 0 || !stripe.data) return;
  const int index = static_cast<int>(stripe.stripeIndex);
  const bool key = stripe.keyFrame != 0;
  m_Frame.key = m_Frame.key || key;
  const int64_t dts = m_pTimeline->NextPicture(index, m_HostClock());
  WritePacket(m_pVideoStreams[index], stripe.data, length, dts, m_PictureDuration, key);
}

bool VSMuxerffmpeg::HoldsStripe(uint32_t index) const {
  return !m_bFileMode && index < static_cast<uint32_t>(m_VideoStreamCount) &&
         (m_Frame.stripesHeld & (1u << index)) != 0;
}

bool VSMuxerffmpeg::HoldsWholePicture() const {
  return !m_bFileMode && m_VideoStreamCount > 0 && m_Frame.stripesHeld == (1u << m_VideoStreamCount) - 1;
}

// Waits for the frame before it to have left: the outgoing buffer is then
// free, and the frames leave in order.
void VSMuxerffmpeg::CompleteFrame(std::unique_lock<std::mutex>* handing) {
  handing->lock();
  m_Outgoing.swap(m_Frame.bytes);
  m_Frame.bytes.clear();
  m_OutgoingRecord = {0, static_cast<uint32_t>(m_Outgoing.size()), m_Outgoing.data(), m_Frame.key ? 1u : 0u};
  m_Frame.soundBytes = 0;
  m_Frame.stripesHeld = 0;
  m_Frame.key = false;
  m_bSoundDropped = false;
}

// Written at once rather than interleaved, and flushed: the interleaving
// queue would hold every picture until the sound stream had a packet too.
void VSMuxerffmpeg::WritePacket(AVStream* stream, const uint8_t* data, uint32_t size, int64_t dts,
                                int64_t duration, bool key) {
  m_pPacket->data = const_cast<uint8_t*>(data);
  m_pPacket->size = static_cast<int>(size);
  m_pPacket->stream_index = stream->index;
  m_pPacket->dts = dts;
  m_pPacket->pts = dts;
  m_pPacket->duration = duration;
  m_pPacket->flags = key ? AV_PKT_FLAG_KEY : 0;
  av_packet_rescale_ts(m_pPacket, kTimeBase, stream->time_base);
  const int written = av_write_frame(m_pContext, m_pPacket);
  if (written < 0) LOG_TAG(LS_ERROR, "OnDataReady") << "Muxer write packet error (" << ErrorText(written) << ")";
  avio_flush(m_pContext->pb);
  // The bytes are the caller's: the packet only pointed at them.
  av_packet_unref(m_pPacket);
}

void VSMuxerffmpeg::Close() {
  if (m_pContext && m_bInitialised && !m_bHeaderPending && !m_bHeaderFailed) {
    av_write_trailer(m_pContext);
    avio_flush(m_pContext->pb);
  }
  if (m_pWriter) {
    av_freep(&m_pWriter->buffer);
    avio_context_free(&m_pWriter);
  } else if (m_pContext && m_bFileMode) {
    avio_closep(&m_pContext->pb);
  }
  if (m_pContext) m_pContext->pb = nullptr;
  avformat_free_context(m_pContext);
  m_pContext = nullptr;
  av_packet_free(&m_pPacket);
  m_pAudioStream = nullptr;
  std::fill(std::begin(m_pVideoStreams), std::end(m_pVideoStreams), nullptr);
  m_VideoStreamCount = 0;
  m_bInitialised = false;
}

// Under the write lock: the writer is only used from within the muxer.
int VSMuxerffmpeg::OnWrite(void* opaque, uint8_t* data, int size) {
  auto* muxer = static_cast<VSMuxerffmpeg*>(opaque);
  if (size > 0) muxer->m_Frame.bytes.insert(muxer->m_Frame.bytes.end(), data, data + size);
  return size;
}

void VSMuxerffmpeg::SetHostClock(HostClock clock) {
  std::lock_guard<std::mutex> lock(m_WriteMutex);
  m_HostClock = clock ? std::move(clock) : HostClock(&VSMuxerffmpeg::SteadyNanoseconds);
}

int64_t VSMuxerffmpeg::SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
