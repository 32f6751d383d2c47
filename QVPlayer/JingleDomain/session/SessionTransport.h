#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONTRANSPORT_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONTRANSPORT_H_

#include <functional>
#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/session/JingleMessage.h"
#include "QVPlayer/JingleDomain/session/TransportChannel.h"
#include "base/sigslot.h"

namespace cricket {

// The transport of one session: an ICE stream for every content its
// channels ask for, one component per channel name. Local credentials and
// candidates are reported as they come, and the peer's are taken as they
// arrive (before or after the content's stream exists).
//
// Threads: channels are made, used and destroyed on the worker thread;
// AddRemoteTransport is called and SignalLocalTransport emitted on the
// signalling thread. The transport is made and destroyed on the signalling
// thread; its destructor destroys what is left on the worker and waits for
// that (the worker is below the signalling thread).
class SessionTransport : public sigslot::has_slots<> {
 public:
  SessionTransport() = default;
  SessionTransport(const SessionTransport&) = delete;
  SessionTransport& operator=(const SessionTransport&) = delete;
  ~SessionTransport() override = default;

  virtual TransportChannel* CreateChannel(const std::string& content_name,
                                          const std::string& channel_name) = 0;
  virtual TransportChannel* GetChannel(const std::string& content_name,
                                       const std::string& channel_name) = 0;
  virtual void DestroyChannel(const std::string& content_name,
                              const std::string& channel_name) = 0;
  // How many components the content's stream carries, told before its
  // first channel is made: an RTP content made without RTCP needs one.
  // Without it the stream has one per channel name the content may use
  // (two for the RTP channel names, one for any other).
  virtual void SetComponents(const std::string& /*content_name*/, unsigned /*components*/) {}

  // The peer's credentials (when given) and candidates for a content.
  virtual void AddRemoteTransport(const std::string& content_name,
                                  const IceTransportInfo& info) = 0;

  // This side's credentials and new candidates for a content.
  sigslot::signal2<const std::string&, const IceTransportInfo&> SignalLocalTransport;
};

// Makes the transport of a new session; `controlling` for the initiator.
using SessionTransportFactory = std::function<std::unique_ptr<SessionTransport>(bool controlling)>;

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONTRANSPORT_H_
