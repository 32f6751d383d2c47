#ifndef BASE_NULLSOCKETSERVER_H_
#define BASE_NULLSOCKETSERVER_H_

#include <condition_variable>
#include <mutex>

#include "base/SocketServer.h"

namespace talk_base {

// The socket server of a queue that only waits for messages: Wait blocks on
// a condition variable until WakeUp or the time-out. A WakeUp made while
// nobody waits is kept for the next Wait, so none is lost. Makes no sockets.
class NullSocketServer : public SocketServer {
 public:
  NullSocketServer() = default;
  NullSocketServer(const NullSocketServer&) = delete;
  NullSocketServer& operator=(const NullSocketServer&) = delete;

  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

  Socket* CreateSocket(int type) override;
  AsyncSocket* CreateAsyncSocket(int type) override;

 private:
  std::mutex mutex_;  // guards woken_
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace talk_base

#endif  // BASE_NULLSOCKETSERVER_H_
