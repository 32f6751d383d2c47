#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOMEDIACHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOMEDIACHANNEL_H_

#include "QVPlayer/JingleDomain/channels/MediaChannel.h"

namespace qvjingle {

// The media channel behind a VideoChannel. Threads: the VideoChannel calls
// these on the worker thread while it changes state.
class VideoMediaChannel : public MediaChannel {
 public:
  using MediaChannel::MediaChannel;

  virtual bool SetRender(bool render) = 0;
  // True when the channel took the flag.
  virtual bool SetSend(bool send) = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOMEDIACHANNEL_H_
