#ifndef BASE_ASYNCSOCKET_H_
#define BASE_ASYNCSOCKET_H_

#include "base/Socket.h"
#include "base/sigslot.h"

namespace talk_base {

// A socket that reports readiness through signals, emitted on the thread
// that runs its socket server's wait loop.
class AsyncSocket : public Socket, public sigslot::has_slots<> {
 public:
  AsyncSocket* Accept(SocketAddress* from) override = 0;

  sigslot::signal<AsyncSocket*> SignalReadEvent;
  sigslot::signal<AsyncSocket*> SignalWriteEvent;
  sigslot::signal<AsyncSocket*> SignalConnectEvent;
  sigslot::signal<AsyncSocket*, int> SignalCloseEvent;
};

}  // namespace talk_base

#endif  // BASE_ASYNCSOCKET_H_
