#ifndef COMMON_QVSOCKET_QVASYNCSOCKET_H_
#define COMMON_QVSOCKET_QVASYNCSOCKET_H_

#include "base/Dispatcher.h"
#include "common/QVSocket/QVSocket.h"

// A non-blocking socket registered with its manager: the manager's wait loop
// reports its readiness through the four signals of talk_base::AsyncSocket.
class QVAsyncSocket : public talk_base::Dispatcher, public QVSocket {
 public:
  // A descriptor given here is registered and made non-blocking at once.
  explicit QVAsyncSocket(QVSocketManager* manager, int descriptor = -1);
  ~QVAsyncSocket() override;

  uint32_t GetRequestedEvents() override { return enabled_events(); }
  void OnPreEvent(uint32_t events) override;
  void OnEvent(uint32_t events, int error) override;
  int GetDescriptor() override { return descriptor(); }
  bool IsDescriptorClosed() override;

  bool Create(int type) override;
  int Close() override;

 private:
  void Register();
};

#endif  // COMMON_QVSOCKET_QVASYNCSOCKET_H_
