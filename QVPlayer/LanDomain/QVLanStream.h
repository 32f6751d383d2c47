#ifndef QVPLAYER_LANDOMAIN_QVLANSTREAM_H_
#define QVPLAYER_LANDOMAIN_QVLANSTREAM_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "base/Socket.h"
#include "base/SocketAddress.h"
#include "QVPlayer/QVStream.h"

class QVAsyncSocket;
class QVSocketManager;

namespace talk_base {
class AsyncSocket;
}

// A session stream over one TCP socket of the socket server. Read and Write
// make one non-blocking call; the *WithTimeout forms wait on the socket
// itself, so they need no thread pumping the socket's manager, and a Close
// from another thread wakes them.
//
// Time-outs are in seconds: below 0 no limit, 0 the stream's own default.
class QVLanStream : public QVStream {
 public:
  // Defaults at construction. They bound a single call: a peer that stops
  // answering costs at most this long before the caller hears of it.
  static constexpr int kDefaultConnectTimeoutSeconds = 5;
  static constexpr int kDefaultReadTimeoutSeconds = 10;
  static constexpr int kDefaultWriteTimeoutSeconds = 15;
  // Each wait of ReadAll and WriteAll.
  static constexpr int kAllWaitSeconds = 5;
  // A peer that vanishes without closing (its power lost: no FIN, no RST)
  // is noticed by the kernel within about 20 s: keep-alive probes while
  // nothing is sent, a user time-out on data it does not acknowledge. The
  // connection then ends with ETIMEDOUT, which every call on the stream,
  // a wait without limit included, reports as the error of a lost
  // connection.
  static constexpr int kKeepAliveIdleSeconds = 5;
  static constexpr int kKeepAliveIntervalSeconds = 5;
  static constexpr int kKeepAliveProbes = 3;
  static constexpr int kUserTimeoutMs = 20000;
  // WriteAll gives up after this many waits in a row in which the peer took
  // no byte.
  static constexpr int kWriteAllMaxStalls = 3;

  // Takes ownership of `socket`, which must not be null, and sets its
  // dead-peer detection (above). `manager_keeper`, when given, keeps the
  // socket's manager alive as long as the stream: a hub's manager goes with
  // the hub, and a stream may outlive it.
  explicit QVLanStream(QVAsyncSocket* socket,
                       std::shared_ptr<QVSocketManager> manager_keeper = nullptr);
  ~QVLanStream() override;

  talk_base::StreamState GetState() const override;
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override;
  // Wakes every thread blocked on the stream, then closes the socket. Safe
  // from any thread, and final: a connect in progress ends, and one asked
  // for later fails without opening a socket.
  void Close() override;

  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override;
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) override;
  // Read and write time-outs; the connect time-out stays.
  void SetTimeout(int seconds) override;
  // maxTries 0: no limit (a Close still ends the wait).
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int maxTries) override;
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override;

  // Returns kConnected, kConnectTimedOut or kConnectFailed (`*error` then
  // holds the socket's error, such as a refused connection). A Close from
  // another thread ends the wait at once with kConnectFailed.
  static constexpr int kConnectFailed = 0;
  static constexpr int kConnected = 1;
  static constexpr int kConnectTimedOut = 2;
  int Connect(const talk_base::SocketAddress& address, int* error, int seconds);

  int GetConnectTimeout() const { return connect_timeout_seconds_.load(); }
  int GetReadTimeout() const { return read_timeout_seconds_.load(); }
  int GetWriteTimeout() const { return write_timeout_seconds_.load(); }

  talk_base::SocketAddress GetLocalAddress() const;
  talk_base::SocketAddress GetRemoteAddress() const;
  // Socket options of the socket server; 0 on success, -1 on failure.
  int SetOption(talk_base::Socket::Option option, int value);

 private:
  void DetectDeadPeer();
  // Bounds the repeats of failures that count as passing (error 0 or
  // EINVAL) within one call, so a socket stuck in such a state cannot spin.
  static constexpr int kMaxPassingRepeats = 3;

  void OnSocketConnect(talk_base::AsyncSocket* socket);
  void OnSocketRead(talk_base::AsyncSocket* socket);
  void OnSocketWrite(talk_base::AsyncSocket* socket);
  void OnSocketClose(talk_base::AsyncSocket* socket, int error);

  // Starts the connect unless the stream was closed; false then, or when
  // the socket refuses to start.
  bool StartConnect(const talk_base::SocketAddress& target, int* error);
  int WaitForConnection(int seconds, int* error);
  int SocketError() const;
  void StoreError(int* error) const;

  // Declared before the socket, so the socket goes first.
  const std::shared_ptr<QVSocketManager> manager_keeper_;
  const std::unique_ptr<QVAsyncSocket> socket_;
  // A closed socket would make itself a new descriptor on Connect; the lock
  // keeps a Close from slipping between the check and the start of a
  // connect, which would then wait without anyone left to wake it.
  std::mutex close_lock_;  // orders closed_ with the start of a connect
  // Set before the socket closes (and wakes the waits on it), so a wait
  // that the close wakes already finds the stream closed.
  std::atomic<bool> closed_{false};
  // What Connect found out; the socket's own state follows only when its
  // manager is pumped.
  enum ConnectOutcome { kNotKnown, kEstablished, kRefused };
  std::atomic<ConnectOutcome> connect_outcome_{kNotKnown};
  // Set on any thread, read by the threads that block on the stream.
  std::atomic<int> connect_timeout_seconds_{kDefaultConnectTimeoutSeconds};
  std::atomic<int> read_timeout_seconds_{kDefaultReadTimeoutSeconds};
  std::atomic<int> write_timeout_seconds_{kDefaultWriteTimeoutSeconds};
};

#endif  // QVPLAYER_LANDOMAIN_QVLANSTREAM_H_
