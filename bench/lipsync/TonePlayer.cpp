/*
 * Feeds a PulseAudio stream from its write callback with silence, or with a tone where one has
 * been placed. PlaceTone turns an instant into a frame number, counted from the first frame
 * written, and Write looks the onsets up as it reaches them. The caller's thread and the callbacks
 * share the onsets and the frame count, so outside the callbacks they are touched only under the
 * loop's lock. Start must have succeeded before a tone can be placed.
 */
#include "bench/lipsync/TonePlayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bench/lipsync/WallClockMapping.h"

namespace lipsync {

namespace {

constexpr int kChannels = 2;
constexpr size_t kFrameBytes = kChannels * sizeof(float);
// Room left for the writes between the placement and the callback that
// writes the onset.
constexpr int64_t kPlacementMarginUs = 20000;

// A cosine, so that the tone starts at full height: its onset is one sample.
float ToneSample(int64_t frame, int64_t onset) {
  // At the onset t is 0 and the cosine 1, so the first sample already has the full 0.5.
  const double t = static_cast<double>(frame - onset) / TonePlayer::kRate;
  return TonePlayer::kAmplitude * static_cast<float>(std::cos(2.0 * M_PI * TonePlayer::kFrequency * t));
}

// A failed or ended stream counts as settled too, or the wait in Start would go on after a
// refusal; Start then checks which it was.
bool StreamSettled(pa_stream* stream) {
  const pa_stream_state_t state = pa_stream_get_state(stream);
  return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

}  // namespace

TonePlayer::TonePlayer(std::string server, int latencyMs) : m_Server(std::move(server)), m_LatencyMs(latencyMs) {}

TonePlayer::~TonePlayer() {
  if (m_pStream == nullptr) return;
  qvplatform::PulseMainLoop::Lock lock(m_Loop);
  // The callbacks hold a bare pointer to this object, so they are removed before the stream is let
  // go.
  pa_stream_set_state_callback(m_pStream, nullptr, nullptr);
  pa_stream_set_write_callback(m_pStream, nullptr, nullptr);
  pa_stream_disconnect(m_pStream);
  pa_stream_unref(m_pStream);
}

bool TonePlayer::Start(std::string* error) {
  if (!m_Loop.Connect(m_Server, "lipsync-player", std::chrono::milliseconds(10000), error)) return false;
  qvplatform::PulseMainLoop::Lock lock(m_Loop);
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
  m_pStream = pa_stream_new(m_Loop.context(), "tones", &spec, nullptr);
  if (m_pStream == nullptr) {
    *error = "cannot make a playback stream: " + m_Loop.LastError();
    return false;
  }
  pa_stream_set_state_callback(m_pStream, &TonePlayer::OnState, this);
  pa_stream_set_write_callback(m_pStream, &TonePlayer::OnWritable, this);
  pa_buffer_attr attr;
  // In PulseAudio the largest value means that the server chooses.
  attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
  // PlaceTone depends on the stream's latency, so timing is refreshed automatically and
  // interpolated between updates.
  int flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE;
  if (m_LatencyMs > 0) {
    // For 100 ms this is 4800 frames of 8 bytes, 38400 bytes.
    attr.tlength = static_cast<uint32_t>(static_cast<uint64_t>(m_LatencyMs) * kRate / 1000 * kFrameBytes);
    flags |= PA_STREAM_ADJUST_LATENCY;
  }
  // No device: the stream plays on the default output and moves with it.
  if (pa_stream_connect_playback(m_pStream, nullptr, &attr, static_cast<pa_stream_flags_t>(flags), nullptr,
                                 nullptr) < 0 ||
      !m_Loop.WaitUntil([this] { return StreamSettled(m_pStream); }) ||
      pa_stream_get_state(m_pStream) != PA_STREAM_READY) {
    *error = "cannot play: " + m_Loop.LastError();
    return false;
  }
  return true;
}

// Wakes the WaitUntil in Start, which then looks at the state again.
void TonePlayer::OnState(pa_stream*, void* self) { static_cast<TonePlayer*>(self)->m_Loop.Signal(); }

void TonePlayer::OnWritable(pa_stream*, size_t bytes, void* self) { static_cast<TonePlayer*>(self)->Write(bytes); }

void TonePlayer::Write(size_t bytes) {
  const size_t frames = bytes / kFrameBytes;
  m_Block.resize(frames * kChannels);
  for (size_t i = 0; i < frames; ++i) {
    const float sample = SampleAt(m_FramesWritten + static_cast<int64_t>(i));
    m_Block[2 * i] = sample;
    m_Block[2 * i + 1] = sample;
  }
  // Without a free callback PulseAudio copies the data, so m_Block can be used again for the next
  // write.
  pa_stream_write(m_pStream, m_Block.data(), frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
  m_FramesWritten += static_cast<int64_t>(frames);
  const int64_t toneFrames = static_cast<int64_t>(kToneMs) * kRate / 1000;
  // A tone is kept until its last frame is written, since it may span several writes. At 12000
  // frames a tone, an onset at 1000 goes once 13000 are written.
  m_Onsets.erase(std::remove_if(m_Onsets.begin(), m_Onsets.end(),
                                [&](int64_t onset) { return onset + toneFrames <= m_FramesWritten; }),
                 m_Onsets.end());
}

float TonePlayer::SampleAt(int64_t frame) const {
  const int64_t toneFrames = static_cast<int64_t>(kToneMs) * kRate / 1000;
  // Where tones overlap, the one placed first is heard; they are not added up.
  for (int64_t onset : m_Onsets) {
    if (frame >= onset && frame < onset + toneFrames) return ToneSample(frame, onset);
  }
  return 0.0f;
}

// The time from now until the sample at the write index is heard.
bool TonePlayer::PlaybackLatencyUs(int64_t* latencyUs) {
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(m_pStream, &latency, &negative) < 0) return false;
  *latencyUs = negative ? -static_cast<int64_t>(latency) : static_cast<int64_t>(latency);
  return true;
}

bool TonePlayer::PlaceTone(int64_t atUs, int64_t* heardUs) {
  qvplatform::PulseMainLoop::Lock lock(m_Loop);
  int64_t latencyUs = 0;
  if (m_pStream == nullptr || !PlaybackLatencyUs(&latencyUs)) return false;
  const int64_t now = MonotonicUs();
  const int64_t writeIndexHeardUs = now + latencyUs;
  if (atUs < writeIndexHeardUs + kPlacementMarginUs) return false;
  // Rounds down to a whole frame, so the tone may come up to about 21 us early, and heardUs tells
  // the true instant. With the write index heard at 1050000 and atUs 1100010, this gives 2400
  // frames and heardUs 1100000.
  const int64_t framesAhead = (atUs - writeIndexHeardUs) * kRate / 1000000;
  m_Onsets.push_back(m_FramesWritten + framesAhead);
  *heardUs = writeIndexHeardUs + framesAhead * 1000000 / kRate;
  return true;
}

int64_t TonePlayer::LeadUs() {
  qvplatform::PulseMainLoop::Lock lock(m_Loop);
  int64_t latencyUs = 0;
  // Here 0 means that the latency is not known, not that a tone can be placed at once.
  if (m_pStream == nullptr || !PlaybackLatencyUs(&latencyUs)) return 0;
  return latencyUs + kPlacementMarginUs;
}

}  // namespace lipsync
