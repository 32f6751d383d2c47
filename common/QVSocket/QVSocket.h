#ifndef COMMON_QVSOCKET_QVSOCKET_H_
#define COMMON_QVSOCKET_QVSOCKET_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/AsyncSocket.h"
#include "common/QVSocket/QVSocketDescriptor.h"
#include "common/QVSocket/QVSocketWakeupSignaler.h"

class QVAsyncResolver;
class QVSocketManager;

// An IPv4 socket of a QVSocketManager. Made by CreateSocket it blocks and is
// driven by the caller, who waits on it with WaitEvents; QVAsyncSocket is the
// registered, non-blocking form that the manager's loop drives.
//
// The single-socket waits take no lock and may run on several threads at
// once; Close may be called from another thread while they run and wakes
// them.
class QVSocket : public talk_base::AsyncSocket {
 public:
  // Results of WaitEvents and WaitEnabledEvents.
  static constexpr int kWaitFailed = -1;
  static constexpr int kWaitReady = 0;
  static constexpr int kWaitTimedOut = 1;
  static constexpr int kWaitWoken = 2;  // the socket is being closed

  // With a descriptor (owned from now on) the socket is connected; with -1 it
  // is closed until Create or Connect makes one.
  explicit QVSocket(QVSocketManager* manager, int descriptor = -1);
  ~QVSocket() override;

  talk_base::SocketAddress GetLocalAddress() const override;
  talk_base::SocketAddress GetRemoteAddress() const override;
  int Bind(const talk_base::SocketAddress& addr) override;
  int Connect(const talk_base::SocketAddress& addr) override;
  int Send(const void* data, size_t length) override;
  int SendTo(const void* data, size_t length, const talk_base::SocketAddress& addr) override;
  // The end of the stream gives -1 with EPIPE.
  int Recv(void* buffer, size_t length) override;
  int RecvFrom(void* buffer, size_t length, talk_base::SocketAddress* from) override;
  int Listen(int backlog) override;
  // The accepted socket is a QVAsyncSocket of the same manager (caller owns).
  talk_base::AsyncSocket* Accept(talk_base::SocketAddress* from) override;
  int Close() override;
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return state_; }
  int EstimateMTU(uint16_t* mtu) override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;

  // `type` is SOCK_STREAM or SOCK_DGRAM. Closes any descriptor first.
  virtual bool Create(int type);

  // Waits until the socket is ready for one of `events` (dispatcher event
  // bits), for at most `seconds` and `microseconds` (seconds below 0: without
  // limit). Returns kWaitReady, kWaitTimedOut, kWaitWoken, or kWaitFailed
  // (no descriptor, the wait failed, or a pending socket error, such as a
  // refused connect). GetError() then holds the failure's error, else 0.
  int WaitEvents(unsigned events, int seconds, int microseconds);
  // WaitEvents on the events the socket has enabled.
  int WaitEnabledEvents(int seconds, int microseconds);

 protected:
  uint8_t enabled_events() const { return enabled_events_; }
  void EnableEvents(uint8_t events) { enabled_events_ |= events; }
  void DisableEvents(uint8_t events) { enabled_events_ &= static_cast<uint8_t>(~events); }
  void SetState(ConnState state) { state_ = state; }
  int descriptor() const { return descriptor_.Get(); }
  QVSocketManager* manager() const { return manager_; }

 private:
  int ConnectAtOnce(const talk_base::SocketAddress& addr);
  void OnResolveResult(const talk_base::SocketAddress& address, int error);
  // Records errno after a failed call and 0 after a successful one.
  void RecordError(int result);
  int PollDescriptor(int fd, unsigned events, int seconds, int microseconds);
  static bool TranslateOption(Option opt, int* level, int* name);

  QVSocketManager* const manager_;
  // Used through Use() by every system call, including those of const
  // methods, so that a close on another thread waits for them.
  mutable QVSocketDescriptor descriptor_;
  std::atomic<uint8_t> enabled_events_{0};
  bool udp_ = false;
  std::atomic<int> error_{0};
  std::atomic<ConnState> state_{CS_CLOSED};
  std::unique_ptr<QVAsyncResolver> resolver_;  // only while a host name is resolved
  QVSocketWakeupSignaler wakeup_;
};

#endif  // COMMON_QVSOCKET_QVSOCKET_H_
