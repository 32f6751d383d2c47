#include "platform/audio/PulseAudioCaptureStream.h"

#include <pulse/sample.h>

#include <utility>

#include "base/LogMessage.h"

namespace qvplatform {
namespace {

constexpr size_t kFrameBytes = kCaptureChannels * sizeof(float);

bool StreamSettled(pa_stream* stream) {
  const pa_stream_state_t state = pa_stream_get_state(stream);
  return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

}  // namespace

PulseAudioCaptureStream::PulseAudioCaptureStream(PulseMainLoop& loop, std::string sourceName,
                                                 const AudioCaptureFormat& format,
                                                 AudioPacketCallback onPacket)
    : loop_(loop), sourceName_(std::move(sourceName)), format_(format), onPacket_(std::move(onPacket)) {}

PulseAudioCaptureStream::~PulseAudioCaptureStream() { Stop(); }

bool PulseAudioCaptureStream::Start() {
  PulseMainLoop::Lock lock(loop_);
  if (stream_) return true;
  if (format_.framesPerPacket == 0) {
    LOG(LS_ERROR) << "audio capture: a packet needs at least one frame";
    return false;
  }
  assembler_.Reset(format_.framesPerPacket);
  if (Connect()) return true;
  Disconnect();
  return false;
}

void PulseAudioCaptureStream::Stop() {
  // The loop's thread holds this lock while it delivers a packet, so taking
  // it waits for a callback in progress; a disconnected stream gets no more.
  PulseMainLoop::Lock lock(loop_);
  Disconnect();
}

bool PulseAudioCaptureStream::Connect() {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = format_.sampleRate;
  spec.channels = kCaptureChannels;
  if (!pa_sample_spec_valid(&spec)) {
    LOG(LS_ERROR) << "audio capture: unusable sample rate " << format_.sampleRate;
    return false;
  }
  stream_ = pa_stream_new(loop_.context(), "capture", &spec, nullptr);
  if (!stream_) {
    LOG(LS_ERROR) << "audio capture: cannot create a stream: " << loop_.LastError();
    return false;
  }
  pa_stream_set_state_callback(stream_, &PulseAudioCaptureStream::OnState, this);
  pa_stream_set_read_callback(stream_, &PulseAudioCaptureStream::OnReadable, this);
  // Fragments of one packet keep the latency near one packet's duration.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(format_.framesPerPacket * kFrameBytes);
  if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0 ||
      !loop_.WaitUntil([this] { return StreamSettled(stream_); }) ||
      pa_stream_get_state(stream_) != PA_STREAM_READY) {
    LOG(LS_ERROR) << "audio capture: cannot record from \"" << sourceName_
                  << "\": " << loop_.LastError();
    return false;
  }
  return true;
}

void PulseAudioCaptureStream::Disconnect() {
  if (!stream_) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseAudioCaptureStream::OnState(pa_stream*, void* self) {
  static_cast<PulseAudioCaptureStream*>(self)->loop_.Signal();
}

void PulseAudioCaptureStream::OnReadable(pa_stream*, size_t, void* self) {
  static_cast<PulseAudioCaptureStream*>(self)->ReadAvailable();
}

void PulseAudioCaptureStream::ReadAvailable() {
  while (pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    const size_t frames = bytes / kFrameBytes;
    // Null data with a length is a hole in the recording: the server had
    // nothing for that stretch.
    if (data)
      assembler_.Append(static_cast<const float*>(data), frames, onPacket_);
    else
      assembler_.AppendGap(frames, onPacket_);
    pa_stream_drop(stream_);
  }
}

}  // namespace qvplatform
