// What the receiver emulator got in a run, decoded and put on the sender's
// monotonic clock: each picture with its arrival, its time stamp and
// whether it shows the flashed screen; each tone onset found in the sound
// with its arrival and time stamp, both placed inside its frame by sample
// position.
//
// The sound comes either on a stream of its own (CELT or AAC, stamped in
// the frame headers by the sender's millisecond wall clock), or muxed with
// the pictures into a transport stream on the picture stream (AAC, every
// packet with its 90 kHz presentation stamp, one frame a picture).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/lipsync/DecodedSound.h"

namespace lipsync {

class WallClockMapping;

struct ReceivedPicture {
  int64_t arrivalUs;
  double stampMs;  // on the stream's clock (see StampsOnWallClock)
  bool bright;
};

struct ReceivedOnset {
  // When the onset's own sample would have arrived: its frame's arrival
  // less the duration of the samples after it in the frame.
  int64_t arrivalUs;
  // Its frame's (or packet's) stamp plus its place in it, on the stream's
  // clock.
  double stampMs;
};

class ReceivedMedia {
 public:
  // Reads the emulator's events and dumps in `folder`: the pictures and the
  // sound on their own streams, the sound coded as `codec`. False with
  // `error` set when they cannot be decoded.
  bool Load(const std::string& folder, DecodedSound::Codec codec, const WallClockMapping& clocks,
            std::string* error);
  // The same for a transport stream that carries both on the picture stream.
  bool LoadMuxed(const std::string& folder, const WallClockMapping& clocks, std::string* error);

  // The first flashed picture, or onset, arriving in [fromUs, toUs); null
  // when there is none.
  const ReceivedPicture* FirstBrightPicture(int64_t fromUs, int64_t toUs) const;
  const ReceivedOnset* FirstOnset(int64_t fromUs, int64_t toUs) const;

  // Arrival of the first picture and the first sound frame; 0 when none came.
  int64_t FirstPictureUs() const { return m_Pictures.empty() ? 0 : m_Pictures.front().arrivalUs; }
  int64_t FirstSoundUs() const { return m_FirstSoundUs; }
  int PictureCount() const { return static_cast<int>(m_Pictures.size()); }
  int SoundFrameCount() const { return m_SoundFrames; }
  // Whether the stamps are the sender's wall clock in milliseconds (frame
  // headers), so that they can be set against the sender's own instants;
  // a transport stream's clock starts where its muxer started it.
  bool StampsOnWallClock() const { return m_StampsOnWallClock; }

 private:
  bool DecodePictures(const std::string& h264Path, const std::vector<int64_t>& arrivalsUs,
                      const std::vector<double>& stampsMs, std::string* error);

  std::vector<ReceivedPicture> m_Pictures;
  std::vector<ReceivedOnset> m_Onsets;
  int64_t m_FirstSoundUs = 0;
  int m_SoundFrames = 0;
  bool m_StampsOnWallClock = true;
};

}  // namespace lipsync
