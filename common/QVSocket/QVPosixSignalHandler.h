#ifndef COMMON_QVSOCKET_QVPOSIXSIGNALHANDLER_H_
#define COMMON_QVSOCKET_QVPOSIXSIGNALHANDLER_H_

#include <atomic>

// The process-wide receiver of POSIX signals. Its signal-handling function
// only records the signal and writes a byte to a non-blocking pipe, which a
// QVPosixSignalDispatcher watches; the handlers then run on the thread of the
// manager's wait loop, outside signal context.
class QVPosixSignalHandler {
 public:
  static constexpr int kNumPosixSignals = 128;

  // Made on first use and never destroyed: a signal may arrive at any time,
  // even while the process ends.
  static QVPosixSignalHandler* Instance();

  // The function installed with sigaction.
  static void OnPosixSignal(int signum);

  // Whether `signum` was received since the last ClearSignal.
  bool IsSignalSet(int signum) const;
  void ClearSignal(int signum);

  // The read end of the pipe.
  int GetDescriptor() const { return read_fd_; }

 private:
  QVPosixSignalHandler();
  ~QVPosixSignalHandler() = default;
  QVPosixSignalHandler(const QVPosixSignalHandler&) = delete;
  QVPosixSignalHandler& operator=(const QVPosixSignalHandler&) = delete;

  void RecordSignal(int signum);

  // Set in signal context; lock-free atomics are async-signal-safe.
  std::atomic<bool> received_[kNumPosixSignals];
  int read_fd_ = -1;
  int write_fd_ = -1;
};

#endif  // COMMON_QVSOCKET_QVPOSIXSIGNALHANDLER_H_
