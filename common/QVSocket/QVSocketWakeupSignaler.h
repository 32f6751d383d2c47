#ifndef COMMON_QVSOCKET_QVSOCKETWAKEUPSIGNALER_H_
#define COMMON_QVSOCKET_QVSOCKETWAKEUPSIGNALER_H_

#include "common/QVSocket/SocketWakeupDispatcher.h"

// A socket's own wake-up pipe. The single-socket waits watch it beside the
// socket, so that a close from another thread ends them. It is never
// dispatched by a manager, so the socket drains it itself whenever it takes a
// new descriptor; otherwise every later wait would end at once.
class QVSocketWakeupSignaler : public SocketWakeupDispatcher {
 public:
  // Makes the pipe quiet again.
  void Reset();
};

#endif  // COMMON_QVSOCKET_QVSOCKETWAKEUPSIGNALER_H_
