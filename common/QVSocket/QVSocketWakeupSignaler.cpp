/*
 * Opens the base class's protected drain to the owning socket.
 */
#include "common/QVSocket/QVSocketWakeupSignaler.h"

void QVSocketWakeupSignaler::Reset() { Drain(); }
