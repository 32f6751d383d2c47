#ifndef BASE_SOCKET_H_
#define BASE_SOCKET_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "base/SocketAddress.h"

namespace talk_base {

inline bool IsBlockingError(int e) { return e == EWOULDBLOCK || e == EAGAIN || e == EINPROGRESS; }

// A BSD-style socket. Results follow the system calls: -1 on failure with the
// error kept in GetError().
class Socket {
 public:
  virtual ~Socket() = default;

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  virtual int Bind(const SocketAddress& addr) = 0;
  virtual int Connect(const SocketAddress& addr) = 0;
  virtual int Send(const void* data, size_t length) = 0;
  virtual int SendTo(const void* data, size_t length, const SocketAddress& addr) = 0;
  virtual int Recv(void* buffer, size_t length) = 0;
  virtual int RecvFrom(void* buffer, size_t length, SocketAddress* from) = 0;
  virtual int Listen(int backlog) = 0;
  virtual Socket* Accept(SocketAddress* from) = 0;
  virtual int Close() = 0;
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;
  bool IsBlocking() const { return IsBlockingError(GetError()); }

  enum ConnState { CS_CLOSED = 0, CS_CONNECTING = 1, CS_CONNECTED = 2 };
  virtual ConnState GetState() const = 0;

  virtual int EstimateMTU(uint16_t* mtu) = 0;

  // Option numbers; 4 is unused.
  enum Option {
    OPT_DONTFRAGMENT = 0,
    OPT_RCVBUF = 1,
    OPT_SNDBUF = 2,
    OPT_NODELAY = 3,
    OPT_BROADCAST = 5,
    OPT_KEEPALIVE = 6,
    OPT_KEEPIDLE = 7,
    OPT_REUSEADDR = 8,
    OPT_KEEPINTVL = 9,      // seconds between keep-alive probes
    OPT_KEEPCNT = 10,       // unanswered probes before the connection ends
    OPT_USER_TIMEOUT = 11,  // milliseconds sent data may stay unacknowledged
  };
  virtual int GetOption(Option opt, int* value) = 0;
  virtual int SetOption(Option opt, int value) = 0;
};

}  // namespace talk_base

#endif  // BASE_SOCKET_H_
