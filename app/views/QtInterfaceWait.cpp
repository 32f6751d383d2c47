/*
 * Blocks the caller until a wake or the time limit, whichever comes first.
 */
#include "app/views/QtInterfaceWait.h"

#include <QMetaObject>
#include <QTimer>

void QtInterfaceWait::WaitForWake(int max_ms) {
  // Consumes an earlier wake, so the wait returns at once.
  if (woken_.exchange(false)) return;
  QEventLoop loop;
  QTimer::singleShot(max_ms, &loop, &QEventLoop::quit);
  loop_ = &loop;
  loop.exec();
  loop_ = nullptr;
  woken_ = false;
}

void QtInterfaceWait::Wake() {
  woken_ = true;
  QMetaObject::invokeMethod(
      &context_, [this] {
        if (loop_) loop_->quit();
      },
      Qt::QueuedConnection);
}
