#ifndef QVPLAYER_QVPLAYBACKCONTROLLER_H_
#define QVPLAYER_QVPLAYBACKCONTROLLER_H_

// A facility, created by name, that takes over a session's channel set-up and
// starts together with the feature. No controller is registered yet; the
// playback road adds the operations it calls.
class QVPlaybackController {
 public:
  virtual ~QVPlaybackController() = default;
};

#endif  // QVPLAYER_QVPLAYBACKCONTROLLER_H_
