/*
 * Carries signals from the pipe to ordinary handlers. OnPreEvent takes the wake-up bytes, then
 * OnEvent scans the recorded flags and calls the handler set for each number found. The flags, not
 * the bytes, say which signals came, so repeats before a scan merge into one call.
 */
#include "common/QVSocket/QVPosixSignalDispatcher.h"

#include <unistd.h>

#include "base/LogMessage.h"
#include "common/QVSocket/QVPosixSignalHandler.h"
#include "common/QVSocket/QVSocketManager.h"

QVPosixSignalDispatcher::QVPosixSignalDispatcher(QVSocketManager* manager) : manager_(manager) {
  // Made before its function can be installed for any signal.
  QVPosixSignalHandler::Instance();
  manager_->Add(this);
}

QVPosixSignalDispatcher::~QVPosixSignalDispatcher() { manager_->Remove(this); }

void QVPosixSignalDispatcher::SetHandler(int signum, Handler handler) {
  handlers_[signum] = handler;
}

void QVPosixSignalDispatcher::ClearHandler(int signum) { handlers_.erase(signum); }

int QVPosixSignalDispatcher::GetDescriptor() {
  return QVPosixSignalHandler::Instance()->GetDescriptor();
}

void QVPosixSignalDispatcher::OnPreEvent(uint32_t events) {
  char buffer[16];
  // Takes at most 16 bytes; leftovers keep the pipe readable and merely cause another scan.
  const ssize_t got = ::read(GetDescriptor(), buffer, sizeof(buffer));
  if (got < 0) {
    LOG_ERRNO(LS_WARNING) << "Error in read()";
  } else if (got == 0) {
    LOG(LS_WARNING) << "Should have read at least one byte";
  }
}

void QVPosixSignalDispatcher::OnEvent(uint32_t events, int error) {
  QVPosixSignalHandler* received = QVPosixSignalHandler::Instance();
  for (int signum = 0; signum < QVPosixSignalHandler::kNumPosixSignals; ++signum) {
    if (!received->IsSignalSet(signum)) continue;
    // Cleared before the handler runs, so the same signal arriving during the handler is recorded
    // for the next scan, not lost.
    received->ClearSignal(signum);
    const auto found = handlers_.find(signum);
    if (found == handlers_.end()) {
      LOG(LS_INFO) << "Received signal with no handler: " << signum;
    } else {
      found->second(signum);
    }
  }
}
