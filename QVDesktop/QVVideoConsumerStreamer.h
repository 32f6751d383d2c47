#ifndef QVDESKTOP_QVVIDEOCONSUMERSTREAMER_H_
#define QVDESKTOP_QVVIDEOCONSUMERSTREAMER_H_

#include "base/sigslot.h"

class AudioRender;
class QVStreamHub;
class VideoFrameRender;

// The consuming streamer "VideoStreamer_Consumer" as a push feature's host
// side drives it: the producer's calls with renders in place of readers.
// Nothing in this system provides one; a component that does registers it
// under that name.
class QVVideoConsumerStreamer {
 public:
  static constexpr const char* kFacilityName = "VideoStreamer_Consumer";

  QVVideoConsumerStreamer() = default;
  QVVideoConsumerStreamer(const QVVideoConsumerStreamer&) = delete;
  QVVideoConsumerStreamer& operator=(const QVVideoConsumerStreamer&) = delete;
  virtual ~QVVideoConsumerStreamer() = default;

  virtual bool Init(VideoFrameRender* video, AudioRender* audio) = 0;
  virtual void SetStreamHub(QVStreamHub* hub) = 0;
  virtual void Start() = 0;
  // Stops and ends the streamer: the caller drops its pointer.
  virtual void Stop() = 0;
  virtual void Suspend() {}
  virtual void Resume() {}

  // (streamer, 1007) once when the streamer can no longer go on.
  sigslot::signal<void*, int> SignalStateChanged;
};

#endif  // QVDESKTOP_QVVIDEOCONSUMERSTREAMER_H_
