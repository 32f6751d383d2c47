#ifndef APP_BRIDGES_CONDITIONINTERFACEWAIT_H_
#define APP_BRIDGES_CONDITIONINTERFACEWAIT_H_

#include <condition_variable>
#include <mutex>

#include "app/bridges/InterfaceWait.h"

// An InterfaceWait that blocks the waiting thread: for controllers run
// without an event loop (tests).
class ConditionInterfaceWait : public InterfaceWait {
 public:
  void WaitForWake(int max_ms) override;
  void Wake() override;

 private:
  std::mutex mutex_;  // guards woken_
  std::condition_variable woken_changed_;
  bool woken_ = false;
};

#endif  // APP_BRIDGES_CONDITIONINTERFACEWAIT_H_
