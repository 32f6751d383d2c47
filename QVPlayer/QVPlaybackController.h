#ifndef QVPLAYER_QVPLAYBACKCONTROLLER_H_
#define QVPLAYER_QVPLAYBACKCONTROLLER_H_

#include "base/sigslot.h"

class QVPlayerFeature;
class QVStreamHub;

// A facility, created by name, that takes over a session's channel set-up and
// starts together with the feature. No controller is registered in the
// system; the playback road uses these operations only.
class QVPlaybackController : public sigslot::has_slots<> {
 public:
  ~QVPlaybackController() override = default;

  virtual bool Init(QVPlayerFeature* feature) = 0;
  // For a peer that is not being discovered: the controller prepares the
  // feature itself.
  virtual bool SetupFeature(QVPlayerFeature* feature) = 0;
  // The session hub, given the broker's hub or none.
  virtual QVStreamHub* SetupChannels(QVStreamHub* broker_hub) = 0;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  // The hub the player releases at the end of the session.
  virtual QVStreamHub* GetStreamHub() = 0;

  // As the broker's stream-flag signals.
  sigslot::signal<unsigned*> SignalQueryStreamFlags;
  sigslot::signal<unsigned> SignalStreamsOpened;
};

#endif  // QVPLAYER_QVPLAYBACKCONTROLLER_H_
