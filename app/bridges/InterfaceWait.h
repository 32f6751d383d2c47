#ifndef APP_BRIDGES_INTERFACEWAIT_H_
#define APP_BRIDGES_INTERFACEWAIT_H_

// How the interface thread waits for a core thread without stopping its
// own work: the application runs a nested event loop, tests a condition
// variable. Wake may be called from any thread, also before the wait
// begins (the next wait then returns at once).
class InterfaceWait {
 public:
  virtual ~InterfaceWait() = default;
  // Returns when woken or after max_ms milliseconds, whichever is first.
  virtual void WaitForWake(int max_ms) = 0;
  virtual void Wake() = 0;
};

#endif  // APP_BRIDGES_INTERFACEWAIT_H_
