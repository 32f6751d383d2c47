// A program playing into the system's default output, as a media player
// would: one playback stream that follows the default device when it
// changes, playing silence with short tones at moments asked for. A tone is
// placed by the stream's own clock so that its onset is heard (played by the
// sink) at the monotonic instant asked for, whatever the stream's buffering.
#pragma once

#include <pulse/stream.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/PulseMainLoop.h"

namespace lipsync {

class TonePlayer {
 public:
  static constexpr uint32_t kRate = 48000;
  static constexpr double kFrequency = 1000.0;
  static constexpr float kAmplitude = 0.5f;
  static constexpr int kToneMs = 250;

  // `latencyMs` the buffering the player asks for; 0 leaves it to the server
  // (a player that asks for nothing).
  TonePlayer(std::string server, int latencyMs);
  ~TonePlayer();
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  // Connects and starts playing silence; false with `error` set when the
  // server refuses.
  bool Start(std::string* error);
  // Places a tone whose onset is heard at `atUs`; false when the stream has
  // already written that moment. `heardUs`: the instant the onset's sample
  // falls on.
  bool PlaceTone(int64_t atUs, int64_t* heardUs);
  // How far ahead of the moment it is heard the stream writes; a tone must be
  // placed at least this early.
  int64_t LeadUs();

 private:
  static void OnState(pa_stream* stream, void* self);
  static void OnWritable(pa_stream* stream, size_t bytes, void* self);
  void Write(size_t bytes);
  float SampleAt(int64_t frame) const;
  bool PlaybackLatencyUs(int64_t* latencyUs);

  const std::string m_Server;
  const int m_LatencyMs;
  qvplatform::PulseMainLoop m_Loop;
  pa_stream* m_pStream = nullptr;
  // Under the loop's lock: frames written so far, and the tones' first frames.
  int64_t m_FramesWritten = 0;
  std::vector<int64_t> m_Onsets;
  std::vector<float> m_Block;
};

}  // namespace lipsync
