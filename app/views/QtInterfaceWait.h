#ifndef APP_VIEWS_QTINTERFACEWAIT_H_
#define APP_VIEWS_QTINTERFACEWAIT_H_

#include <QEventLoop>
#include <QObject>
#include <atomic>

#include "app/bridges/InterfaceWait.h"

// Waits on the Qt main thread in a nested event loop, so the interface keeps
// handling its events; Wake (from any thread) ends the loop.
class QtInterfaceWait : public InterfaceWait {
 public:
  void WaitForWake(int max_ms) override;
  void Wake() override;

 private:
  QObject context_;                  // main thread: the wake runs there
  QEventLoop* loop_ = nullptr;       // main thread only
  std::atomic<bool> woken_{false};   // a wake that came before the wait
};

#endif  // APP_VIEWS_QTINTERFACEWAIT_H_
