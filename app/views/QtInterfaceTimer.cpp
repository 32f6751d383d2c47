/*
 * Runs work once after a delay without blocking the caller.
 */
#include "app/views/QtInterfaceTimer.h"

#include <QTimer>

void QtInterfaceTimer::PostAfter(int delay_ms, std::function<void()> work) {
  QTimer::singleShot(delay_ms, &context_, std::move(work));
}
