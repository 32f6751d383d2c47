#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_QVVIDEOSTREAMER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_QVVIDEOSTREAMER_H_

#include "base/sigslot.h"

class AudioReader;
class QVStreamHub;
class VideoFrameReader;

// A media streamer as a feature knows it: built from a picture source and
// an optional sound source, handed the session's streams, then run.
class QVVideoStreamer {
 public:
  QVVideoStreamer() = default;
  QVVideoStreamer(const QVVideoStreamer&) = delete;
  QVVideoStreamer& operator=(const QVVideoStreamer&) = delete;
  virtual ~QVVideoStreamer() = default;

  virtual bool Init(VideoFrameReader* video, AudioReader* audio) = 0;
  virtual void SetStreamHub(QVStreamHub* hub) = 0;
  virtual void Start() = 0;
  // Stops and ends the streamer: the caller drops its pointer.
  virtual void Stop() = 0;
  virtual void Suspend() {}
  virtual void Resume() {}

  // (streamer, 1007) once when the streamer can no longer go on.
  sigslot::signal<void*, int> SignalStateChanged;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_QVVIDEOSTREAMER_H_
