#ifndef COMMON_QVSOCKET_QVASYNCRESOLVER_H_
#define COMMON_QVSOCKET_QVASYNCRESOLVER_H_

#include <functional>
#include <mutex>
#include <thread>

#include "base/SocketAddress.h"
#include "common/QVSocket/QVEventDispatcher.h"

// Looks a host name up on a worker thread and reports the result on the
// thread that runs the manager's wait loop. Destroying it waits for the
// look-up to end.
class QVAsyncResolver : public QVEventDispatcher {
 public:
  // `error` is 0 on success, else the resolver's error.
  using DoneCallback = std::function<void(const talk_base::SocketAddress& address, int error)>;

  QVAsyncResolver(QVSocketManager* manager, DoneCallback on_done);
  ~QVAsyncResolver() override;

  void Start(const talk_base::SocketAddress& address);

  // Calls the callback with the result. The callback may destroy the
  // resolver.
  void OnEvent(uint32_t events, int error) override;

 private:
  void Resolve(talk_base::SocketAddress address);

  DoneCallback on_done_;
  std::thread worker_;
  std::mutex mutex_;  // guards the result below, written by the worker
  bool done_ = false;
  talk_base::SocketAddress result_;
  int error_ = 0;
};

#endif  // COMMON_QVSOCKET_QVASYNCRESOLVER_H_
