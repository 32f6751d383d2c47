#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEBASECHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEBASECHANNEL_H_

#include <atomic>
#include <cstddef>

#include "QVPlayer/QVStream.h"
#include "base/sigslot.h"

namespace qvjingle {

// The root of every channel of an internet session: the RTP sound and video
// channels and the pseudo-TCP data channels. The stream hub hands each out
// as the QVStream of its stream type, so features write and read them as
// they do LAN streams.
//
// Threads: the ready flag is set by the session side and read by the
// threads that read and write the stream, hence atomic.
class QVJingleBaseChannel : public QVStream {
 public:
  QVJingleBaseChannel() = default;

  // Stores whether the channel may carry data now.
  virtual void SetWritable(bool ready) { ready_.store(ready); }
  // Hands bytes to the channel's transport: the count taken, or -1 when the
  // channel is not ready.
  virtual int SendData(const char* data, size_t length) = 0;
  // Takes received bytes: the count, or -1 when the channel is not ready.
  virtual int ReceiveData(char* buffer, size_t length) = 0;

  bool ready() const { return ready_.load(); }

  // Emitted by the hub just before it deletes the channel, so that adapters
  // and readers let go of it.
  sigslot::signal0<> SignalDestroyed;

 private:
  std::atomic<bool> ready_{true};
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEBASECHANNEL_H_
