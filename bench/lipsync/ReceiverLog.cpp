/*
 * Picks the few events the bench needs out of a file with one JSON object a line, by text search
 * and not with a parser. Read sorts each line by its event name, and the field helpers turn it
 * into an ArrivedFrame or the sound configuration.
 */
#include "bench/lipsync/ReceiverLog.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace lipsync {

namespace {

// The number after "key": in one JSON line; NAN when it is not there.
double NumberField(const std::string& line, const std::string& key) {
  // The quotes keep "time" from matching "timestamp"; the single space after the colon must be as
  // the emulator writes it.
  const std::string tag = "\"" + key + "\": ";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return NAN;
  return std::strtod(line.c_str() + at + tag.size(), nullptr);
}

bool IsEvent(const std::string& line, const char* name) {
  return line.find(std::string("\"event\": \"") + name + "\"") != std::string::npos;
}

ArrivedFrame FrameOf(const std::string& line) {
  // Seconds become microseconds, rounded because a decimal fraction is seldom exact in a double.
  return {std::llround(NumberField(line, "time") * 1e6), static_cast<uint32_t>(NumberField(line, "length")),
          static_cast<uint32_t>(NumberField(line, "timestamp"))};
}

}  // namespace

bool ReceiverLog::Read(const std::string& eventsPath) {
  std::ifstream in(eventsPath);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    // A line without a substream gives NAN, which equals nothing, so it is passed over.
    if (IsEvent(line, "video_frame") && NumberField(line, "substream") == 0) {
      m_Pictures.push_back(FrameOf(line));
    } else if (IsEvent(line, "audio_frame")) {
      m_Sounds.push_back(FrameOf(line));
    } else if (IsEvent(line, "audio_config")) {
      // A later configuration replaces an earlier one.
      m_SampleRate = static_cast<int>(NumberField(line, "samples_per_second"));
      m_FrameSize = static_cast<int>(NumberField(line, "frame_size"));
    }
  }
  return true;
}

}  // namespace lipsync
