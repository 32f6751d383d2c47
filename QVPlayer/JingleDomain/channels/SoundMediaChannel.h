#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDMEDIACHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDMEDIACHANNEL_H_

#include "QVPlayer/JingleDomain/channels/MediaChannel.h"

namespace qvjingle {

// The media channel behind a SoundChannel. Threads: the SoundChannel calls
// these on the worker thread while it changes state.
class SoundMediaChannel : public MediaChannel {
 public:
  using MediaChannel::MediaChannel;

  // libjingle's send modes: nothing, mute, send the microphone.
  enum SendMode { SEND_NOTHING = 0, SEND_RINGBACKTONE = 1, SEND_MICROPHONE = 2 };

  virtual bool SetPlayout(bool playout) = 0;
  virtual bool SetSend(int mode) = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDMEDIACHANNEL_H_
