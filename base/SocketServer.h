#ifndef BASE_SOCKETSERVER_H_
#define BASE_SOCKETSERVER_H_

namespace talk_base {

class AsyncSocket;
class MessageQueue;
class Socket;

// Makes sockets. A socket server that cannot make sockets returns null.
class SocketFactory {
 public:
  virtual ~SocketFactory() = default;
  // `type` is SOCK_STREAM or SOCK_DGRAM.
  virtual Socket* CreateSocket(int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int type) = 0;
};

// What a message queue waits in between its messages. Wait returns when the
// time-out has passed (milliseconds; -1 waits without limit), when WakeUp
// has been called, or, with process_io, after socket events were handled.
class SocketServer : public SocketFactory {
 public:
  virtual void SetMessageQueue(MessageQueue* queue) {}
  virtual bool Wait(int cms, bool process_io) = 0;
  virtual void WakeUp() = 0;
};

}  // namespace talk_base

#endif  // BASE_SOCKETSERVER_H_
