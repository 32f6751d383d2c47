#ifndef APP_CORE_INTERFACETHREAD_H_
#define APP_CORE_INTERFACETHREAD_H_

#include <functional>

// Moves work to the interface thread. Post never waits: a core thread that
// reports to the interface goes on at once, whatever the interface thread
// is doing (a scan stop, for one, may wait for that core thread).
class InterfaceThread {
 public:
  virtual ~InterfaceThread() = default;
  virtual void Post(std::function<void()> work) = 0;
};

#endif  // APP_CORE_INTERFACETHREAD_H_
