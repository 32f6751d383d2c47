#ifndef APP_VIEWS_QTINTERFACETIMER_H_
#define APP_VIEWS_QTINTERFACETIMER_H_

#include <QObject>

#include "app/core/InterfaceTimer.h"

// Single-shot Qt timers on the main thread; those still pending when this
// goes never fire.
class QtInterfaceTimer : public InterfaceTimer {
 public:
  // Made on the Qt main thread.
  QtInterfaceTimer() = default;
  void PostAfter(int delay_ms, std::function<void()> work) override;

 private:
  QObject context_;  // the timers' receiver: they die with it
};

#endif  // APP_VIEWS_QTINTERFACETIMER_H_
