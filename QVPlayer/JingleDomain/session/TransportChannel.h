#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_TRANSPORTCHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_TRANSPORTCHANNEL_H_

#include <cstddef>
#include <string>

#include "base/sigslot.h"

namespace cricket {

// One component of a session's transport for one content: what the RTP and
// pseudo-TCP channels send their packets through. The session makes and
// destroys it (BaseSession::CreateChannel / DestroyChannel).
//
// Threads: every call and every signal happens on the session's worker
// thread, the one whose GLib main context runs the ICE agent.
class TransportChannel : public sigslot::has_slots<> {
 public:
  TransportChannel(const std::string& content_name, const std::string& name)
      : content_name_(content_name), name_(name) {}
  virtual ~TransportChannel() = default;

  TransportChannel(const TransportChannel&) = delete;
  TransportChannel& operator=(const TransportChannel&) = delete;

  const std::string& content_name() const { return content_name_; }
  // The channel's own name within its content: "rtp", "rtcp", "video_rtp",
  // "video_rtcp", or the name a pseudo-TCP channel connects with.
  const std::string& name() const { return name_; }
  // True once a packet can reach the peer (the ICE component is ready).
  bool writable() const { return writable_; }

  // Sends one packet: its length when all of it went out, else -1 with the
  // reason in GetError (an errno name's value, EWOULDBLOCK when not writable).
  virtual int SendPacket(const char* data, size_t length) = 0;
  // A talk_base::Socket::Option and its value; the transport's answer.
  virtual int SetOption(int option, int value) = 0;
  virtual int GetError() = 0;

  // Emitted when writable() changes.
  sigslot::signal1<TransportChannel*> SignalWritableState;
  // One packet from the peer; the data lives only for the call.
  sigslot::signal3<TransportChannel*, const char*, size_t> SignalReadPacket;

 protected:
  void set_writable(bool writable) {
    if (writable_ == writable) return;
    writable_ = writable;
    SignalWritableState(this);
  }

 private:
  const std::string content_name_;
  const std::string name_;
  bool writable_ = false;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_TRANSPORTCHANNEL_H_
