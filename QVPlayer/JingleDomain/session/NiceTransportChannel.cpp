/*
 * Carries packets between the session's transport interface and one component of a libnice agent.
 * The constructor hooks up the agent's state signal and the receive callback, then reads the
 * present state. From there ApplyState turns state changes into the writable flag, which gates
 * SendPacket and decides whether SetOption reaches a socket at once or only stores the value.
 * Failed calls leave an errno value in error_ for GetError, and incoming data goes straight out
 * through SignalReadPacket.
 */
#include "QVPlayer/JingleDomain/session/NiceTransportChannel.h"

#include <gio/gio.h>
#include <nice/agent.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/Socket.h"

namespace cricket {

NiceTransportChannel::NiceTransportChannel(const std::string& content_name,
                                           const std::string& name, _NiceAgent* agent,
                                           unsigned stream_id, unsigned component_id,
                                           _GMainContext* context)
    : TransportChannel(content_name, name),
      agent_(static_cast<NiceAgent*>(g_object_ref(agent))),
      stream_id_(stream_id),
      component_id_(component_id),
      context_(context) {
  // Connected before the state is read below, so no change can fall between the two.
  state_handler_ = g_signal_connect(agent_, "component-state-changed",
                                    G_CALLBACK(&NiceTransportChannel::OnStateChanged), this);
  nice_agent_attach_recv(agent_, stream_id_, component_id_, context_,
                         &NiceTransportChannel::OnReceived, this);
  // The component may be ready already (a channel made again for a content).
  ApplyState(nice_agent_get_component_state(agent_, stream_id_, component_id_));
}

NiceTransportChannel::~NiceTransportChannel() {
  // A null function detaches the receive callback. Both hooks carry a bare `this`, so they go
  // first, while our reference still holds the agent.
  nice_agent_attach_recv(agent_, stream_id_, component_id_, context_, nullptr, nullptr);
  g_signal_handler_disconnect(agent_, state_handler_);
  g_object_unref(agent_);
}

int NiceTransportChannel::SendPacket(const char* data, size_t length) {
  if (!writable()) {
    error_ = EWOULDBLOCK;
    return -1;
  }
  GOutputVector buffer = {data, length};
  NiceOutputMessage message = {&buffer, 1};
  GError* failure = nullptr;
  const gint sent = nice_agent_send_messages_nonblocking(agent_, stream_id_, component_id_,
                                                          &message, 1, nullptr, &failure);
  // The result counts messages, not bytes: one was offered, so 1 means the whole packet was taken.
  if (sent == 1) return static_cast<int>(length);
  // Nothing sent and no error set is treated as a full socket, like an explicit would-block.
  if (failure == nullptr || g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
    error_ = EWOULDBLOCK;
  } else if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE)) {
    error_ = ENOTCONN;
  } else {
    error_ = EIO;
  }
  if (failure) g_error_free(failure);
  return -1;
}

int NiceTransportChannel::SetOption(int option, int value) {
  if (option == talk_base::Socket::OPT_RCVBUF) {
    receive_buffer_ = value;
  } else if (option == talk_base::Socket::OPT_SNDBUF) {
    send_buffer_ = value;
  } else {
    error_ = ENOPROTOOPT;
    return -1;
  }
  // Before a pair is selected the value waits for READY.
  if (!writable()) return 0;
  if (ApplyBufferOptions()) return 0;
  error_ = EINVAL;
  return -1;
}

bool NiceTransportChannel::ApplyBufferOptions() {
  GSocket* socket = nice_agent_get_selected_socket(agent_, stream_id_, component_id_);
  // A relayed pair has no socket of its own to tune; nothing to apply then.
  if (socket == nullptr) return true;
  // Each setter stands to the left of &&, so the send buffer is still tried after the receive
  // buffer was refused.
  bool applied = true;
  if (receive_buffer_ > 0)
    applied = g_socket_set_option(socket, SOL_SOCKET, SO_RCVBUF, receive_buffer_, nullptr) && applied;
  if (send_buffer_ > 0)
    applied = g_socket_set_option(socket, SOL_SOCKET, SO_SNDBUF, send_buffer_, nullptr) && applied;
  g_object_unref(socket);
  return applied;
}

void NiceTransportChannel::ApplyState(unsigned state) {
  // Other states, such as CONNECTING, match neither branch and leave the writable flag as it was.
  if (state == NICE_COMPONENT_STATE_READY) {
    set_writable(true);
    ApplyBufferOptions();
  } else if (state == NICE_COMPONENT_STATE_FAILED || state == NICE_COMPONENT_STATE_DISCONNECTED) {
    set_writable(false);
  }
}

void NiceTransportChannel::OnStateChanged(_NiceAgent* /*agent*/, unsigned stream_id,
                                          unsigned component_id, unsigned state, void* self) {
  auto* channel = static_cast<NiceTransportChannel*>(self);
  // The signal is the agent's, not the component's: a change on component 2 also reaches the
  // channel of component 1, which drops it here.
  if (stream_id != channel->stream_id_ || component_id != channel->component_id_) return;
  channel->ApplyState(state);
}

void NiceTransportChannel::OnReceived(_NiceAgent* /*agent*/, unsigned /*stream_id*/,
                                      unsigned /*component_id*/, unsigned length, char* data,
                                      void* self) {
  auto* channel = static_cast<NiceTransportChannel*>(self);
  channel->SignalReadPacket(channel, data, length);
}

}  // namespace cricket
