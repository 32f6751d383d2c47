#ifndef COMMON_QVSOCKET_SOCKETWAKEUPDISPATCHER_H_
#define COMMON_QVSOCKET_SOCKETWAKEUPDISPATCHER_H_

#include <mutex>

#include "base/Dispatcher.h"

// A pipe that is readable while signalled. It holds at most one byte, so
// signalling never blocks; the drain before the event reads it back.
// Not registered with a manager by itself (see QVEventDispatcher).
class SocketWakeupDispatcher : public talk_base::Dispatcher {
 public:
  SocketWakeupDispatcher();
  ~SocketWakeupDispatcher() override;
  SocketWakeupDispatcher(const SocketWakeupDispatcher&) = delete;
  SocketWakeupDispatcher& operator=(const SocketWakeupDispatcher&) = delete;

  // Makes the pipe readable, once until the next drain. Any thread.
  void Signal();

  uint32_t GetRequestedEvents() override { return talk_base::DE_READ; }
  // Drains the pipe.
  void OnPreEvent(uint32_t events) override;
  void OnEvent(uint32_t events, int error) override {}
  // The read end of the pipe.
  int GetDescriptor() override { return read_fd_; }
  bool IsDescriptorClosed() override { return false; }

 protected:
  void Drain();

 private:
  std::mutex mutex_;  // serialises Signal and Drain; guards signalled_
  bool signalled_ = false;
  int read_fd_ = -1;
  int write_fd_ = -1;
};

#endif  // COMMON_QVSOCKET_SOCKETWAKEUPDISPATCHER_H_
