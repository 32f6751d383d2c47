// What one run measured. Times in milliseconds; NAN where nothing was found.
#pragma once

#include <string>
#include <vector>

namespace lipsync {

// One flash of the screen with a tone heard at the same instant.
struct EventFigures {
  bool pictureFound = false;
  bool soundFound = false;
  // The flash's instant less the instant the tone's onset was heard at (the
  // two were asked for at the same instant).
  double flashLessToneMs = 0;
  // Arrival at the receiver of the first changed picture, less the flash;
  // of the tone's onset (inside its frame, by sample position), less the
  // instant it was heard.
  double pictureLatencyMs = 0;
  double soundLatencyMs = 0;
  // The picture's arrival less the onset's.
  double arrivalOffsetMs = 0;
  // The picture's frame-header time stamp less the onset's (its frame's
  // time stamp plus its position in the frame), both on the sender's clock.
  double stampOffsetMs = 0;
  // Each time stamp less the instant of the sender's own event.
  double pictureStampLessFlashMs = 0;
  double soundStampLessToneMs = 0;
};

struct RunFigures {
  std::string scenario;
  int repetition = 0;
  std::string note;  // why the run, or part of it, failed
  double playToFirstPictureMs = 0;
  double playToFirstSoundMs = 0;
  int pictures = 0;
  int soundFrames = 0;
  std::vector<EventFigures> events;
  // How far the wall clock moved against the monotonic one during the run.
  double clockDriftMs = 0;
};

}  // namespace lipsync
