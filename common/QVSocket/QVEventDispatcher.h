#ifndef COMMON_QVSOCKET_QVEVENTDISPATCHER_H_
#define COMMON_QVSOCKET_QVEVENTDISPATCHER_H_

#include "common/QVSocket/SocketWakeupDispatcher.h"

class QVSocketManager;

// A wake-up pipe registered with its manager while it lives: signalling it
// makes the manager's wait loop deliver its event.
class QVEventDispatcher : public SocketWakeupDispatcher {
 public:
  explicit QVEventDispatcher(QVSocketManager* manager);
  ~QVEventDispatcher() override;

 protected:
  QVSocketManager* manager() const { return manager_; }

 private:
  QVSocketManager* const manager_;
};

#endif  // COMMON_QVSOCKET_QVEVENTDISPATCHER_H_
