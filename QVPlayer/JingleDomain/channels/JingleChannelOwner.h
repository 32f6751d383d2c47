#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_JINGLECHANNELOWNER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_JINGLECHANNELOWNER_H_

namespace qvjingle {

class QVJingleBaseChannel;

// Whoever made a session's channels and deletes them (the session's stream
// hub): a channel whose stream has ended asks it to do so, and a control
// channel gives its reliable channel back to it.
//
// Threads: DestroyChannel is called on the signalling thread; the owner
// sets the channel not writable, emits its SignalDestroyed and deletes it,
// or ignores a channel it does not hold.
class JingleChannelOwner {
 public:
  virtual ~JingleChannelOwner() = default;
  virtual void DestroyChannel(QVJingleBaseChannel* channel) = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_JINGLECHANNELOWNER_H_
