#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_CONTROLMEDIACHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_CONTROLMEDIACHANNEL_H_

#include <string>

#include "QVPlayer/JingleDomain/channels/QVJingleBaseChannel.h"
#include "base/sigslot.h"

namespace cricket {
class BaseSession;
}
namespace talk_base {
class Thread;
}

namespace qvjingle {

class QVJingleCallBackAdapt;

// A channel of a reliable content ("control", "rvideo", "data"): a stream
// carried by a pseudo-TCP connection over the session's transport. The
// control channel of the content starts its transport; QVJingleDataChannel
// is the implementation.
//
// Threads: ConnectTransport on the signalling thread; SignalWritable on the
// session's worker thread; the read-event signal on the channel's pump
// thread.
class ControlMediaChannel : public QVJingleBaseChannel {
 public:
  // Makes the pump and the pseudo-TCP connection over the session's
  // transport channel `channel_name` of the session's content
  // `content_name` (the name the content has on the wire); close events are
  // handled on `notify_thread`. False when the connection cannot start or
  // was started before.
  virtual bool ConnectTransport(cricket::BaseSession* session, talk_base::Thread* notify_thread,
                                const std::string& content_name, const std::string& channel_name) = 0;
  // Waits for transport work in progress on other threads (the channel
  // manager calls it before destroying the channel).
  virtual void FinishTransportWork() = 0;
  // Ends the pseudo-TCP connection and lets the session's transport go for
  // good: the channel may outlive its session (its streams hold it), the
  // connection must not. Called before the channel manager destroys the
  // channel, on the signalling thread.
  virtual void ReleaseTransport() = 0;
  // Received bytes in push mode, handed to the callback adapter.
  virtual void OnDataReceived(const char* data, size_t length) = 0;
  // Before ConnectTransport: the adapter that receives pushed bytes (not
  // owned), which puts the pump in push mode.
  virtual void SetCallBackAdapt(QVJingleCallBackAdapt* adapter) = 0;
  // Reads taken on demand (true) or pushed as they arrive (false).
  virtual void SetPullMode(bool pull) = 0;

  // The session's transport channel for the content became writable.
  sigslot::signal1<ControlMediaChannel*> SignalWritable;
  // In push mode, for listeners connected before ConnectTransport: bytes
  // are there to be taken with ReceiveData.
  sigslot::signal1<QVJingleBaseChannel*> SignalReadEvent;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_CONTROLMEDIACHANNEL_H_
