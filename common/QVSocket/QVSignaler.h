#ifndef COMMON_QVSOCKET_QVSIGNALER_H_
#define COMMON_QVSOCKET_QVSIGNALER_H_

#include "common/QVSocket/QVEventDispatcher.h"

// The manager's own wake-up: its event ends the manager's wait loop.
class QVSignaler : public QVEventDispatcher {
 public:
  explicit QVSignaler(QVSocketManager* manager) : QVEventDispatcher(manager) {}

  void OnEvent(uint32_t events, int error) override;
};

#endif  // COMMON_QVSOCKET_QVSIGNALER_H_
