#ifndef COMMON_QVSOCKET_QVPOSIXSIGNALDISPATCHER_H_
#define COMMON_QVSOCKET_QVPOSIXSIGNALDISPATCHER_H_

#include <map>

#include "base/Dispatcher.h"

class QVSocketManager;

// Runs the handlers of received POSIX signals on the thread of the manager's
// wait loop. Registered with its manager while it lives.
class QVPosixSignalDispatcher : public talk_base::Dispatcher {
 public:
  using Handler = void (*)(int signum);

  explicit QVPosixSignalDispatcher(QVSocketManager* manager);
  ~QVPosixSignalDispatcher() override;
  QVPosixSignalDispatcher(const QVPosixSignalDispatcher&) = delete;
  QVPosixSignalDispatcher& operator=(const QVPosixSignalDispatcher&) = delete;

  void SetHandler(int signum, Handler handler);
  void ClearHandler(int signum);
  bool HasHandlers() const { return !handlers_.empty(); }

  uint32_t GetRequestedEvents() override { return talk_base::DE_READ; }
  // Drains the signal pipe.
  void OnPreEvent(uint32_t events) override;
  // Calls the handler of every signal received since the last event.
  void OnEvent(uint32_t events, int error) override;
  int GetDescriptor() override;
  bool IsDescriptorClosed() override { return false; }

 private:
  QVSocketManager* const manager_;
  std::map<int, Handler> handlers_;  // used on the manager's thread only
};

#endif  // COMMON_QVSOCKET_QVPOSIXSIGNALDISPATCHER_H_
