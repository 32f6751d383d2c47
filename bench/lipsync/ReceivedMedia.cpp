/*
 * Turns the dumps of one run into two lists, pictures and tone onsets, each entry with a monotonic
 * arrival in microseconds and a stamp in milliseconds. Load takes sound and pictures from separate
 * dumps; LoadMuxed first splits one dump and writes its two parts back as files for the decoders.
 * Both pass their pictures through DecodePictures, then turn onsets found by sample position into
 * times. They append to the members without clearing them, so an object serves for one load, after
 * which the two searches can be called.
 */
#include "bench/lipsync/ReceivedMedia.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "bench/lipsync/DecodedPictures.h"
#include "bench/lipsync/DecodedSound.h"
#include "bench/lipsync/MuxedStream.h"
#include "bench/lipsync/ReceiverLog.h"
#include "bench/lipsync/ScreenFlasher.h"
#include "bench/lipsync/TonePlayer.h"
#include "bench/lipsync/TransportStream.h"
#include "bench/lipsync/WallClockMapping.h"

namespace lipsync {

namespace {

// The luma of a grey level after the sender's limited-range conversion.
double LimitedRangeLuma(int grey) { return 16.0 + grey * 219.0 / 255.0; }

// A sample this large is the tone (it starts at full height); the onset
// must follow a tenth of a second without one.
constexpr float kToneLevel = TonePlayer::kAmplitude * 0.4f;

// The frame size given to the decoder for muxed sound; Load takes it from the receiver's log
// instead.
constexpr int kAacFrameSamples = 1024;

// A frame header's stamp (the sender's wall clock in milliseconds, cut to
// 32 bits) as the whole wall-clock millisecond nearest the frame's arrival.
double WallStampMs(uint32_t stamp, int64_t arrivalWallUs) {
  const int64_t arrivalMs = arrivalWallUs / 1000;
  // The unsigned difference wraps, and read as signed it is the short way round, so a stamp from
  // just before a 32-bit rollover still fits. With arrivalMs 4294967300 (low bits 4) and stamp
  // 4294967290 the difference is -10, giving 4294967290. This holds while stamp and arrival are
  // less than about 24 days apart.
  return static_cast<double>(arrivalMs + static_cast<int32_t>(stamp - static_cast<uint32_t>(arrivalMs)));
}

double TicksToMs(int64_t ticks) {
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(TransportStream::kTicksPerSecond);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool ReceivedMedia::Load(const std::string& folder, DecodedSound::Codec codec, const WallClockMapping& clocks,
                         std::string* error) {
  ReceiverLog log;
  if (!log.Read(folder + "/events.jsonl")) {
    *error = "no events from the receiver";
    return false;
  }
  std::vector<int64_t> arrivals;
  std::vector<double> stamps;
  for (const ArrivedFrame& frame : log.Pictures()) {
    // Entry i of both lists belongs to picture i of the log; DecodePictures pairs them with the
    // decoded pictures by that index alone.
    arrivals.push_back(clocks.ToMonotonicUs(frame.arrivalWallUs));
    stamps.push_back(WallStampMs(frame.timeStamp, frame.arrivalWallUs));
  }
  if (!DecodePictures(folder + "/video.h264", arrivals, stamps, error)) return false;

  m_SoundFrames = static_cast<int>(log.Sounds().size());
  // A run without sound is a success, so this comes before the configuration check, which would
  // otherwise fail it.
  if (m_SoundFrames == 0) return true;
  m_FirstSoundUs = clocks.ToMonotonicUs(log.Sounds().front().arrivalWallUs);
  std::vector<uint32_t> lengths;
  // One length for each logged frame, in log order, since onset.frame is used below as an index
  // into log.Sounds().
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
    // The arrival is that of the whole frame, so the samples from the onset to its end are taken
    // off. In a 480-sample frame at 48000 Hz with the onset at sample 120, 360 samples remain: the
    // arrival moves back 7500 us and the stamp forward 2.5 ms.
    const int64_t after = (sound.FrameSamples(onset.frame) - onset.withinFrame) * 1000000 / rate;
    m_Onsets.push_back({clocks.ToMonotonicUs(frame.arrivalWallUs) - after,
                        WallStampMs(frame.timeStamp, frame.arrivalWallUs) +
                            static_cast<double>(onset.withinFrame) * 1000.0 / rate});
  }
  return true;
}

// An onset is placed in its packet as in a frame of its own: the packet's
// stamp plus the samples before the onset; its arrival, the packet's less
// the samples after it.
bool ReceivedMedia::LoadMuxed(const std::string& folder, const WallClockMapping& clocks, std::string* error) {
  // The stamps below come from presentation ticks, so they can be compared with each other but not
  // with the sender's wall clock.
  m_StampsOnWallClock = false;
  ReceiverLog log;
  if (!log.Read(folder + "/events.jsonl")) {
    *error = "no events from the receiver";
    return false;
  }
  MuxedStream stream;
  if (!stream.Split(ReadAll(folder + "/video.h264"), log.Pictures(), error)) return false;
  std::vector<int64_t> arrivals;
  std::vector<double> stamps;
  for (const MuxedPacket& picture : stream.Pictures()) {
    arrivals.push_back(clocks.ToMonotonicUs(picture.arrivalWallUs));
    stamps.push_back(TicksToMs(picture.pts));
  }
  // The decoder reads from a path, so the pictures taken out of the stream go into a file of their
  // own beside the dump.
  const std::string pictures = folder + "/pictures.h264";
  if (!WriteAll(pictures, stream.PictureBytes()) || !DecodePictures(pictures, arrivals, stamps, error)) return false;
  // Every packet here is whole, so each must decode: one that did not
  // would shift every later picture onto the wrong packet's stamp.
  if (m_Pictures.size() != arrivals.size()) {
    *error = "ffmpeg decoded " + std::to_string(m_Pictures.size()) + " of the " + std::to_string(arrivals.size()) +
             " muxed pictures";
    return false;
  }

  m_SoundFrames = static_cast<int>(stream.SoundFrameLengths().size());
  if (m_SoundFrames == 0) return true;
  m_FirstSoundUs = clocks.ToMonotonicUs(stream.SoundPackets().front().arrivalWallUs);
  const int rate = stream.SampleRate();
  if (rate <= 0) {
    *error = "no sample rate in the muxed sound";
    return false;
  }
  const std::string soundPath = folder + "/sound.aac";
  DecodedSound sound;
  if (!WriteAll(soundPath, stream.SoundBytes()) ||
      !sound.Decode(DecodedSound::Codec::kAac, soundPath, stream.SoundFrameLengths(), kAacFrameSamples, error)) {
    return false;
  }
  // Onsets come by AAC frame, but stamp and arrival are known by packet, and a packet may hold
  // several frames.
  for (const DecodedSound::Onset& onset : sound.Onsets(kToneLevel, rate)) {
    const MuxedPacket& packet = stream.SoundPackets()[stream.SoundPacketOf(onset.frame)];
    int64_t before = onset.withinFrame;
    int64_t inPacket = 0;
    // Counts the samples of the packet ahead of the onset and in the whole packet. With two
    // 1024-sample frames and the onset at sample 256 of the second, before is 1280 and inPacket
    // 2048; at 48000 Hz the arrival moves back 16000 us and the stamp forward about 26.67 ms.
    for (size_t frame = packet.firstFrame; frame < packet.firstFrame + packet.frameCount; ++frame) {
      if (frame < onset.frame) before += sound.FrameSamples(frame);
      inPacket += sound.FrameSamples(frame);
    }
    const int64_t afterUs = (inPacket - before) * 1000000 / rate;
    m_Onsets.push_back({clocks.ToMonotonicUs(packet.arrivalWallUs) - afterUs,
                        TicksToMs(packet.pts) + static_cast<double>(before) * 1000.0 / rate});
  }
  return true;
}

// Pictures beyond those decoded (the last, cut off by the stop) are left out.
bool ReceivedMedia::DecodePictures(const std::string& h264Path, const std::vector<int64_t>& arrivalsUs,
                                   const std::vector<double>& stampsMs, std::string* error) {
  DecodedPictures pictures;
  if (!pictures.Decode(h264Path, error)) return false;
  // Halfway between the two painted greys as they look after conversion: 0x20 gives about 43.5 and
  // 0xE0 about 208.4, so the limit is about 125.9. The wide gap leaves room for coding error on
  // either side.
  const double brightAbove = (LimitedRangeLuma(ScreenFlasher::kDark) + LimitedRangeLuma(ScreenFlasher::kBright)) / 2;
  // Load accepts fewer decoded pictures than arrivals; LoadMuxed compares the counts afterwards
  // and refuses them.
  const size_t count = std::min(pictures.Count(), arrivalsUs.size());
  for (size_t i = 0; i < count; ++i) {
    m_Pictures.push_back({arrivalsUs[i], stampsMs[i], pictures.MeanLuma(i) > brightAbove});
  }
  return true;
}

// Bright is a level, not a change: a window that opens while an earlier flash still shows returns
// the first picture in it. The pointer leads into m_Pictures and lasts no longer than this object.
const ReceivedPicture* ReceivedMedia::FirstBrightPicture(int64_t fromUs, int64_t toUs) const {
  for (const ReceivedPicture& picture : m_Pictures) {
    if (picture.arrivalUs >= fromUs && picture.arrivalUs < toUs && picture.bright) return &picture;
  }
  return nullptr;
}

// The window is held against the onset's own arrival, which can lie before that of the frame that
// carried it.
const ReceivedOnset* ReceivedMedia::FirstOnset(int64_t fromUs, int64_t toUs) const {
  for (const ReceivedOnset& onset : m_Onsets) {
    if (onset.arrivalUs >= fromUs && onset.arrivalUs < toUs) return &onset;
  }
  return nullptr;
}

}  // namespace lipsync
