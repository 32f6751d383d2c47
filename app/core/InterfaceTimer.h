#ifndef APP_CORE_INTERFACETIMER_H_
#define APP_CORE_INTERFACETIMER_H_

#include <functional>

// Runs work on the interface thread once a delay has passed. Called on the
// interface thread; never waits. Work still pending when the timer goes is
// dropped.
class InterfaceTimer {
 public:
  virtual ~InterfaceTimer() = default;
  virtual void PostAfter(int delay_ms, std::function<void()> work) = 0;
};

#endif  // APP_CORE_INTERFACETIMER_H_
