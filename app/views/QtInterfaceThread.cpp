/*
 * Queues work even when called on the main thread itself.
 */
#include "app/views/QtInterfaceThread.h"

#include <QMetaObject>

void QtInterfaceThread::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
}
