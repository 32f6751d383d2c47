/*
 * Turns a delivered wake-up event into StopWaiting on the manager.
 */
#include "common/QVSocket/QVSignaler.h"

#include "common/QVSocket/QVSocketManager.h"

void QVSignaler::OnEvent(uint32_t events, int error) { manager()->StopWaiting(); }
