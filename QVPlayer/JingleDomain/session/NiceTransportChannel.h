#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_NICETRANSPORTCHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_NICETRANSPORTCHANNEL_H_

#include <cstddef>
#include <string>

#include "QVPlayer/JingleDomain/session/TransportChannel.h"

// GLib's and libnice's own types, declared here so that this header keeps
// the GLib headers out of the units that include it.
struct _NiceAgent;
struct _GMainContext;

namespace cricket {

// A transport channel on one component of a libnice agent's stream. It is
// writable once the component reaches READY and stops being writable when
// the component fails or falls back to DISCONNECTED; packets go out with
// nice_agent_send and come in through the receive callback attached on the
// worker's GLib main context. The agent (kept alive by a reference of our
// own) and its stream belong to whoever made them.
//
// Threads: made, used and destroyed on the worker thread, the one whose
// GLib main context (`context`, the agent's) it is; libnice emits the state
// signal and runs the receive callback there, so nothing here is locked.
// Destruction detaches the callback and the signal: once the destructor
// returns, libnice calls nothing of ours.
class NiceTransportChannel : public TransportChannel {
 public:
  NiceTransportChannel(const std::string& content_name, const std::string& name, _NiceAgent* agent,
                       unsigned stream_id, unsigned component_id, _GMainContext* context);
  ~NiceTransportChannel() override;

  int SendPacket(const char* data, size_t length) override;
  // Socket::OPT_RCVBUF and OPT_SNDBUF apply to the component's selected
  // socket (kept and applied when one is selected); other options are
  // refused with ENOPROTOOPT.
  int SetOption(int option, int value) override;
  int GetError() override { return error_; }

  unsigned stream_id() const { return stream_id_; }
  unsigned component_id() const { return component_id_; }

 private:
  static void OnStateChanged(_NiceAgent* agent, unsigned stream_id, unsigned component_id,
                             unsigned state, void* self);
  static void OnReceived(_NiceAgent* agent, unsigned stream_id, unsigned component_id,
                         unsigned length, char* data, void* self);
  void ApplyState(unsigned state);
  bool ApplyBufferOptions();

  _NiceAgent* const agent_;
  const unsigned stream_id_;
  const unsigned component_id_;
  _GMainContext* const context_;
  unsigned long state_handler_ = 0;
  int error_ = 0;
  int receive_buffer_ = 0;  // 0: not asked for
  int send_buffer_ = 0;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_NICETRANSPORTCHANNEL_H_
