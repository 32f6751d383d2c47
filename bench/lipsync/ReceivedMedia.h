// What the receiver emulator got in a run, decoded and put on the sender's
// monotonic clock: each picture with its arrival, its time stamp and
// whether it shows the flashed screen; each tone onset found in the sound
// with its arrival and time stamp, both placed inside its frame by sample
// position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/lipsync/DecodedSound.h"

namespace lipsync {

class WallClockMapping;

struct ReceivedPicture {
  int64_t arrivalUs;
  uint32_t stamp;  // the frame header's time stamp
  bool bright;
};

struct ReceivedOnset {
  // When the onset's own sample would have arrived: its frame's arrival
  // less the duration of the samples after it in the frame.
  int64_t arrivalUs;
  uint32_t frameStamp;  // the frame header's time stamp
  double withinFrameMs;  // the onset's place in the frame
};

class ReceivedMedia {
 public:
  // Reads the emulator's events and dumps in `folder`; false with `error`
  // set when they cannot be decoded.
  bool Load(const std::string& folder, DecodedSound::Codec codec, const WallClockMapping& clocks,
            std::string* error);

  // The first flashed picture, or onset, arriving in [fromUs, toUs); null
  // when there is none.
  const ReceivedPicture* FirstBrightPicture(int64_t fromUs, int64_t toUs) const;
  const ReceivedOnset* FirstOnset(int64_t fromUs, int64_t toUs) const;

  // Arrival of the first picture and the first sound frame; 0 when none came.
  int64_t FirstPictureUs() const { return m_Pictures.empty() ? 0 : m_Pictures.front().arrivalUs; }
  int64_t FirstSoundUs() const { return m_FirstSoundUs; }
  int PictureCount() const { return static_cast<int>(m_Pictures.size()); }
  int SoundFrameCount() const { return m_SoundFrames; }

 private:
  std::vector<ReceivedPicture> m_Pictures;
  std::vector<ReceivedOnset> m_Onsets;
  int64_t m_FirstSoundUs = 0;
  int m_SoundFrames = 0;
};

}  // namespace lipsync
