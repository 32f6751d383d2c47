#include "bench/lipsync/LipSyncRun.h"

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <queue>
#include <thread>

#include "bench/lipsync/PushDesktopSender.h"
#include "bench/lipsync/ReceivedMedia.h"
#include "bench/lipsync/ScreenFlasher.h"
#include "bench/lipsync/TonePlayer.h"
#include "bench/lipsync/WallClockMapping.h"
#include "tests/support/LoopbackEmulator.h"
#include "tests/support/PulseAudioFixture.h"

namespace lipsync {

namespace {

// Before the events: how long a player plays before Play, and how long the
// session runs before the first event, so that the start is over.
constexpr int kPlayingBeforePlayMs = 1000;
constexpr int kSettleMs = 1000;
constexpr int kAfterLastEventMs = 1000;
// What a receiver that wants AAC sound requires, and one that wants the
// transport stream with AAC sound in it.
constexpr unsigned kRequirementAac = 0x2000;
constexpr unsigned kRequirementTransportStream = 0x2002;

void SleepUntil(int64_t monotonicUs) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(monotonicUs / 1000000);
  until.tv_nsec = static_cast<long>(monotonicUs % 1000000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

double Ms(int64_t us) { return static_cast<double>(us) / 1000.0; }

// The millisecond wall clock of a monotonic instant, as the sender's
// GetTimeMs would have read it.
double SenderClockMs(const WallClockMapping& clocks, int64_t monotonicUs) {
  return static_cast<double>(clocks.ToWallUs(monotonicUs) / 1000);
}

unsigned RequirementOf(SoundForm sound) {
  switch (sound) {
    case SoundForm::kAac:
      return kRequirementAac;
    case SoundForm::kTransportStream:
      return kRequirementTransportStream;
    case SoundForm::kCelt:
      break;
  }
  return 0;
}

// The run does not authenticate, so the emulator cannot learn from its
// answer that the pictures come in the transport stream's tagged frames:
// it is told.
std::vector<std::string> EmulatorArguments(SoundForm sound) {
  std::vector<std::string> arguments{"--stream-mask", "0x83"};
  if (sound == SoundForm::kTransportStream) arguments.insert(arguments.end(), {"--video-form", "tagged"});
  return arguments;
}

// The server of the sound the sender reads, for libpulse's default
// connection (which the system sound reader uses) while it lives.
class PulseEnvironment {
 public:
  explicit PulseEnvironment(const qvtest::PulseAudioServer& server) {
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    setenv("PULSE_COOKIE", server.CookiePath().c_str(), 1);
  }
  ~PulseEnvironment() {
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_COOKIE");
  }
};

}  // namespace

RunFigures LipSyncRun::Run() {
  RunFigures figures;
  figures.scenario = m_Settings.scenario;
  figures.repetition = m_Settings.repetition;
  std::unique_ptr<qvtest::PulseAudioServer> sound;
  try {
    sound = std::make_unique<qvtest::PulseAudioServer>();
  } catch (const std::exception& error) {
    figures.note = std::string("no sound server: ") + error.what();
    return figures;
  }
  PulseEnvironment environment(*sound);
  qvtest::LoopbackEmulator receiver(std::string(QV_SOURCE_DIR) + "/tools/receiver-emulator/receiver_emulator.py",
                                    EmulatorArguments(m_Settings.sound));
  if (receiver.port() == 0) {
    figures.note = "the receiver emulator did not start";
    return figures;
  }
  m_Flasher.Paint(ScreenFlasher::kDark);
  TonePlayer player(sound->Address(), m_Settings.playerLatencyMs);
  std::string error;
  const bool playingBefore = m_Settings.scenario == "playing";
  if (playingBefore) {
    if (!player.Start(&error)) {
      figures.note = error;
      return figures;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPlayingBeforePlayMs));
  }

  const WallClockMapping clocks;
  PushDesktopSender sender;
  const int64_t playUs = MonotonicUs();
  // Another program, started by the user with the same click.
  bool playerStarted = playingBefore;
  std::thread starter;
  if (!playingBefore) starter = std::thread([&] { playerStarted = player.Start(&error); });
  const bool playing = sender.Play(receiver.port(), RequirementOf(m_Settings.sound), &error);
  if (starter.joinable()) starter.join();
  if (!playing || !playerStarted) {
    figures.note = error;
    return figures;
  }
  // Muxed, the sound comes in the picture stream's frames.
  const bool soundApart = m_Settings.sound != SoundForm::kTransportStream;
  if (!receiver.WaitForEvent("video_frame") || (soundApart && !receiver.WaitForEvent("audio_frame"))) {
    figures.note = "no picture or no sound frame arrived";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));

  std::vector<SenderEvent> events(static_cast<size_t>(m_Settings.events));
  PlayEvents(player, &events);
  std::this_thread::sleep_for(std::chrono::milliseconds(kAfterLastEventMs));
  sender.Stop();
  receiver.Stop();
  figures.clockDriftMs = Ms(clocks.DriftUs());
  Measure(receiver, clocks, playUs, events, &figures);
  KeepDumps(receiver);
  return figures;
}

// The events on one timeline: each tone is placed by the player's clock well
// before it is heard, and the flash follows at the instant the placement
// gave; the screen goes dark again a third of a period later.
void LipSyncRun::PlayEvents(TonePlayer& player, std::vector<SenderEvent>* events) {
  enum Kind { kPlace, kFlash, kDarken };
  struct Step {
    int64_t atUs;
    Kind kind;
    size_t event;
    bool operator>(const Step& other) const { return atUs > other.atUs; }
  };
  const int64_t periodUs = static_cast<int64_t>(m_Settings.periodMs) * 1000;
  const int64_t placeAheadUs = player.LeadUs() + 200000;
  const int64_t firstUs = MonotonicUs() + placeAheadUs + 100000;
  std::priority_queue<Step, std::vector<Step>, std::greater<Step>> steps;
  for (size_t i = 0; i < events->size(); ++i) {
    (*events)[i].toneUs = firstUs + static_cast<int64_t>(i) * periodUs;
    steps.push({(*events)[i].toneUs - placeAheadUs, kPlace, i});
  }
  while (!steps.empty()) {
    const Step step = steps.top();
    steps.pop();
    SleepUntil(step.atUs);
    SenderEvent& event = (*events)[step.event];
    switch (step.kind) {
      case kPlace:
        event.placed = player.PlaceTone(event.toneUs, &event.toneUs);
        if (event.placed) steps.push({event.toneUs, kFlash, step.event});
        break;
      case kFlash:
        event.flashUs = m_Flasher.Paint(ScreenFlasher::kBright);
        steps.push({event.toneUs + periodUs / 3, kDarken, step.event});
        break;
      case kDarken:
        m_Flasher.Paint(ScreenFlasher::kDark);
        break;
    }
  }
}

void LipSyncRun::Measure(const qvtest::LoopbackEmulator& receiver, const WallClockMapping& clocks, int64_t playUs,
                         const std::vector<SenderEvent>& events, RunFigures* figures) const {
  ReceivedMedia media;
  std::string error;
  const DecodedSound::Codec codec =
      m_Settings.sound == SoundForm::kCelt ? DecodedSound::Codec::kCelt : DecodedSound::Codec::kAac;
  const bool loaded = m_Settings.sound == SoundForm::kTransportStream
                          ? media.LoadMuxed(receiver.File(""), clocks, &error)
                          : media.Load(receiver.File(""), codec, clocks, &error);
  if (!loaded) {
    figures->note = error;
    return;
  }
  figures->pictures = media.PictureCount();
  figures->soundFrames = media.SoundFrameCount();
  figures->playToFirstPictureMs = media.PictureCount() > 0 ? Ms(media.FirstPictureUs() - playUs) : NAN;
  figures->playToFirstSoundMs = media.SoundFrameCount() > 0 ? Ms(media.FirstSoundUs() - playUs) : NAN;
  const int64_t periodUs = static_cast<int64_t>(m_Settings.periodMs) * 1000;
  for (const SenderEvent& event : events) {
    EventFigures measured;
    if (!event.placed) {
      figures->events.push_back(measured);
      continue;
    }
    measured.flashLessToneMs = Ms(event.flashUs - event.toneUs);
    const ReceivedPicture* picture = media.FirstBrightPicture(event.flashUs, event.flashUs + 2 * periodUs / 3);
    const ReceivedOnset* onset = media.FirstOnset(event.toneUs - periodUs / 3, event.toneUs + 2 * periodUs / 3);
    measured.pictureFound = picture != nullptr;
    measured.soundFound = onset != nullptr;
    if (picture) {
      measured.pictureLatencyMs = Ms(picture->arrivalUs - event.flashUs);
      measured.pictureStampLessFlashMs =
          media.StampsOnWallClock() ? picture->stampMs - SenderClockMs(clocks, event.flashUs) : NAN;
    }
    if (onset) {
      measured.soundLatencyMs = Ms(onset->arrivalUs - event.toneUs);
      measured.soundStampLessToneMs =
          media.StampsOnWallClock() ? onset->stampMs - SenderClockMs(clocks, event.toneUs) : NAN;
    }
    if (picture && onset) {
      measured.arrivalOffsetMs = Ms(picture->arrivalUs - onset->arrivalUs);
      measured.stampOffsetMs = picture->stampMs - onset->stampMs;
    }
    figures->events.push_back(measured);
  }
}

void LipSyncRun::KeepDumps(const qvtest::LoopbackEmulator& receiver) const {
  if (m_Settings.keepDir.empty()) return;
  const std::string to =
      m_Settings.keepDir + "/" + m_Settings.scenario + "-" + std::to_string(m_Settings.repetition);
  std::error_code ignored;
  std::filesystem::create_directories(to, ignored);
  for (const char* name :
       {"events.jsonl", "video.h264", "audio.bin", "audio-config.json", "pictures.h264", "sound.aac"}) {
    std::filesystem::copy_file(receiver.File(name), to + "/" + name,
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
}

}  // namespace lipsync
