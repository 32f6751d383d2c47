// One run: a fresh sound server and receiver, a play of the pushed desktop,
// then a series of events (the screen flashed and a tone heard at the same
// instant), the stop, and what the receiver got, decoded and measured.
//
// Scenarios: "playing", a player already plays into the system's output
// before Play (and is moved onto the loopback device by the sender's device
// switch); "at-play", the player starts at the instant of Play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/lipsync/RunFigures.h"

namespace qvtest {
class LoopbackEmulator;
}

namespace lipsync {

class ScreenFlasher;
class TonePlayer;
class WallClockMapping;

// How the receiver asks for the sound: CELT or AAC on a stream of its own,
// or AAC muxed with the pictures into a transport stream on the picture
// stream.
enum class SoundForm { kCelt, kAac, kTransportStream };

struct RunSettings {
  std::string scenario;
  int repetition = 1;
  int events = 20;
  int periodMs = 1500;
  int playerLatencyMs = 0;  // 0: the server's default buffering
  SoundForm sound = SoundForm::kCelt;
  std::string keepDir;      // where the receiver's dumps are copied; empty: dropped
};

class LipSyncRun {
 public:
  LipSyncRun(const RunSettings& settings, ScreenFlasher& flasher) : m_Settings(settings), m_Flasher(flasher) {}

  RunFigures Run();

 private:
  struct SenderEvent {
    int64_t toneUs = 0;   // when the tone's onset is heard
    int64_t flashUs = 0;  // when the flash was on the screen
    bool placed = false;
  };

  void PlayEvents(TonePlayer& player, std::vector<SenderEvent>* events);
  void Measure(const qvtest::LoopbackEmulator& receiver, const WallClockMapping& clocks, int64_t playUs,
               const std::vector<SenderEvent>& events, RunFigures* figures) const;
  void KeepDumps(const qvtest::LoopbackEmulator& receiver) const;

  const RunSettings m_Settings;
  ScreenFlasher& m_Flasher;
};

}  // namespace lipsync
