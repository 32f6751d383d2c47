#include "bench/lipsync/ReceivedMedia.h"

#include <algorithm>

#include "bench/lipsync/DecodedPictures.h"
#include "bench/lipsync/DecodedSound.h"
#include "bench/lipsync/ReceiverLog.h"
#include "bench/lipsync/ScreenFlasher.h"
#include "bench/lipsync/TonePlayer.h"
#include "bench/lipsync/WallClockMapping.h"

namespace lipsync {

namespace {

// The luma of a grey level after the sender's limited-range conversion.
double LimitedRangeLuma(int grey) { return 16.0 + grey * 219.0 / 255.0; }

// A sample this large is the tone (it starts at full height); the onset
// must follow a tenth of a second without one.
constexpr float kToneLevel = TonePlayer::kAmplitude * 0.4f;

}  // namespace

bool ReceivedMedia::Load(const std::string& folder, DecodedSound::Codec codec, const WallClockMapping& clocks,
                         std::string* error) {
  ReceiverLog log;
  if (!log.Read(folder + "/events.jsonl")) {
    *error = "no events from the receiver";
    return false;
  }
  DecodedPictures pictures;
  if (!pictures.Decode(folder + "/video.h264", error)) return false;
  const double brightAbove =
      (LimitedRangeLuma(ScreenFlasher::kDark) + LimitedRangeLuma(ScreenFlasher::kBright)) / 2;
  const size_t pictureCount = std::min(pictures.Count(), log.Pictures().size());
  for (size_t i = 0; i < pictureCount; ++i) {
    const ArrivedFrame& frame = log.Pictures()[i];
    m_Pictures.push_back({clocks.ToMonotonicUs(frame.arrivalWallUs), frame.timeStamp,
                          pictures.MeanLuma(i) > brightAbove});
  }

  m_SoundFrames = static_cast<int>(log.Sounds().size());
  if (m_SoundFrames == 0) return true;
  m_FirstSoundUs = clocks.ToMonotonicUs(log.Sounds().front().arrivalWallUs);
  std::vector<uint32_t> lengths;
  for (const ArrivedFrame& frame : log.Sounds()) lengths.push_back(frame.length);
  DecodedSound sound;
  const int rate = log.SampleRate();
  const int frameSize = log.FrameSize();
  if (rate <= 0 || frameSize <= 0) {
    *error = "no sound configuration from the receiver";
    return false;
  }
  if (!sound.Decode(codec, folder + "/audio.bin", lengths, frameSize, error)) return false;
  for (const DecodedSound::Onset& onset : sound.Onsets(kToneLevel, rate)) {
    const ArrivedFrame& frame = log.Sounds()[onset.frame];
    const int64_t after = (sound.FrameSamples(onset.frame) - onset.withinFrame) * 1000000 / rate;
    m_Onsets.push_back({clocks.ToMonotonicUs(frame.arrivalWallUs) - after, frame.timeStamp,
                        static_cast<double>(onset.withinFrame) * 1000.0 / rate});
  }
  return true;
}

const ReceivedPicture* ReceivedMedia::FirstBrightPicture(int64_t fromUs, int64_t toUs) const {
  for (const ReceivedPicture& picture : m_Pictures) {
    if (picture.arrivalUs >= fromUs && picture.arrivalUs < toUs && picture.bright) return &picture;
  }
  return nullptr;
}

const ReceivedOnset* ReceivedMedia::FirstOnset(int64_t fromUs, int64_t toUs) const {
  for (const ReceivedOnset& onset : m_Onsets) {
    if (onset.arrivalUs >= fromUs && onset.arrivalUs < toUs) return &onset;
  }
  return nullptr;
}

}  // namespace lipsync
