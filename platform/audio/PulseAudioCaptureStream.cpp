#include "platform/audio/PulseAudioCaptureStream.h"

#include <pulse/introspect.h>
#include <pulse/sample.h>

#include <cstdint>
#include <utility>

#include "base/LogMessage.h"

namespace qvplatform {
namespace {

constexpr size_t kFrameBytes = kCaptureChannels * sizeof(float);

// A monitored sink this far ahead of its monitor is started afresh.
constexpr uint64_t kRenderAheadLimitUs = 100000;

bool StreamSettled(pa_stream* stream) {
  const pa_stream_state_t state = pa_stream_get_state(stream);
  return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

void OnMonitoredSink(pa_context*, const pa_source_info* info, int eol, void* sink) {
  if (!eol && info) *static_cast<uint32_t*>(sink) = info->monitor_of_sink;
}

void OnSinkLatency(pa_context*, const pa_sink_info* info, int eol, void* latency) {
  if (!eol && info) *static_cast<pa_usec_t*>(latency) = info->latency;
}

}  // namespace

PulseAudioCaptureStream::PulseAudioCaptureStream(PulseMainLoop& loop, std::string sourceName,
                                                 const AudioCaptureFormat& format,
                                                 AudioPacketCallback onPacket)
    : loop_(loop), sourceName_(std::move(sourceName)), format_(format), onPacket_(std::move(onPacket)) {}

PulseAudioCaptureStream::~PulseAudioCaptureStream() { Stop(); }

bool PulseAudioCaptureStream::Prepare() {
  PulseMainLoop::Lock lock(loop_);
  return Open();
}

bool PulseAudioCaptureStream::Start() {
  PulseMainLoop::Lock lock(loop_);
  if (!Open()) return false;
  if (!delivering_) assembler_.Reset(format_.framesPerPacket, format_.sampleRate);
  delivering_ = true;
  return true;
}

void PulseAudioCaptureStream::Stop() {
  // The loop's thread holds this lock while it delivers a packet, so taking
  // it waits for a callback in progress; a disconnected stream gets no more.
  PulseMainLoop::Lock lock(loop_);
  delivering_ = false;
  Disconnect();
}

bool PulseAudioCaptureStream::Open() {
  if (stream_) return true;
  if (format_.framesPerPacket == 0) {
    LOG(LS_ERROR) << "audio capture: a packet needs at least one frame";
    return false;
  }
  if (!Connect()) {
    Disconnect();
    return false;
  }
  RestartMonitoredSink();
  return true;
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
  delivering_ = false;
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
  // Timing, so that every read knows how old its sound is.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attr, flags) < 0 ||
      !loop_.WaitUntil([this] { return StreamSettled(stream_); }) ||
      pa_stream_get_state(stream_) != PA_STREAM_READY) {
    LOG(LS_ERROR) << "audio capture: cannot record from \"" << sourceName_
                  << "\": " << loop_.LastError();
    return false;
  }
  return true;
}

// Once this stream's latency is asked for, a resumed sink renders no
// further ahead than that. What the sink had rendered was never going to
// reach this stream: it went to the monitor before the stream was there.
void PulseAudioCaptureStream::RestartMonitoredSink() {
  pa_context* context = loop_.context();
  uint32_t sink = PA_INVALID_INDEX;
  if (!loop_.Complete(pa_context_get_source_info_by_name(context, sourceName_.c_str(), &OnMonitoredSink, &sink)) ||
      sink == PA_INVALID_INDEX)
    return;
  pa_usec_t ahead = 0;
  if (!loop_.Complete(pa_context_get_sink_info_by_index(context, sink, &OnSinkLatency, &ahead)) ||
      ahead <= kRenderAheadLimitUs)
    return;
  LOG(LS_INFO) << "audio capture: the monitored sink is " << ahead / 1000 << " ms ahead; it starts afresh";
  if (!loop_.Complete(pa_context_suspend_sink_by_index(context, sink, 1, nullptr, nullptr)) ||
      !loop_.Complete(pa_context_suspend_sink_by_index(context, sink, 0, nullptr, nullptr))) {
    LOG(LS_WARNING) << "audio capture: the monitored sink cannot start afresh: " << loop_.LastError();
  }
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

// When the sample at the read index was recorded: now less the stream's
// latency (which is negative when a monitored sink rendered the sample ahead
// of playing it); now while the server has not told its timing yet.
int64_t PulseAudioCaptureStream::ReadIndexRecordedUs() {
  const int64_t nowUs = AudioClockNowUs();
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_, &latency, &negative) < 0) return nowUs;
  return negative ? nowUs + static_cast<int64_t>(latency) : nowUs - static_cast<int64_t>(latency);
}

void PulseAudioCaptureStream::ReadAvailable() {
  int64_t recordedUs = ReadIndexRecordedUs();
  while (pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    const size_t frames = bytes / kFrameBytes;
    if (!delivering_) {
      // Opened early, not started: nothing is kept.
    } else if (data) {
      assembler_.Append(static_cast<const float*>(data), frames, recordedUs, onPacket_);
    } else {
      // Null data with a length is a hole in the recording: the server had
      // nothing for that stretch.
      assembler_.AppendGap(frames, recordedUs, onPacket_);
    }
    pa_stream_drop(stream_);
    recordedUs += static_cast<int64_t>(frames) * 1000000 / format_.sampleRate;
  }
}

}  // namespace qvplatform
