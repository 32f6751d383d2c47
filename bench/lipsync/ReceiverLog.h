// What the receiver emulator reports of a session: every picture of the
// first video sub-stream and every sound frame, in order, with the wall
// clock when the emulator had read it whole and the header's time stamp;
// and the sound's configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lipsync {

struct ArrivedFrame {
  int64_t arrivalWallUs;
  uint32_t length;
  uint32_t timeStamp;
};

class ReceiverLog {
 public:
  // Reads the emulator's events file; false when it cannot be read.
  bool Read(const std::string& eventsPath);

  const std::vector<ArrivedFrame>& Pictures() const { return m_Pictures; }
  const std::vector<ArrivedFrame>& Sounds() const { return m_Sounds; }
  int SampleRate() const { return m_SampleRate; }
  int FrameSize() const { return m_FrameSize; }

 private:
  std::vector<ArrivedFrame> m_Pictures;
  std::vector<ArrivedFrame> m_Sounds;
  int m_SampleRate = 0;
  int m_FrameSize = 0;
};

}  // namespace lipsync
