#ifndef APP_VIEWS_QTINTERFACETHREAD_H_
#define APP_VIEWS_QTINTERFACETHREAD_H_

#include <QObject>

#include "app/core/InterfaceThread.h"

// Posts work into the Qt main thread's event queue; never waits.
class QtInterfaceThread : public InterfaceThread {
 public:
  // Made on the Qt main thread.
  QtInterfaceThread() = default;
  void Post(std::function<void()> work) override;

 private:
  QObject context_;  // lives on the main thread: queued work runs there
};

#endif  // APP_VIEWS_QTINTERFACETHREAD_H_
