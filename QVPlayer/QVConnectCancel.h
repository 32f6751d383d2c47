#ifndef QVPLAYER_QVCONNECTCANCEL_H_
#define QVPLAYER_QVCONNECTCANCEL_H_

#include <mutex>

class QVStream;

// Lets one thread cut short a connection that another thread is making.
// The connecting thread shows its stream here for as long as it connects;
// Cancel, from any thread, closes that stream, which wakes the connect (the
// stream's Close must end a connect in progress and refuse a later one). A
// Cancel that comes before the stream is shown makes Attach refuse, so the
// connection is never begun.
class QVConnectCancel {
 public:
  QVConnectCancel() = default;
  QVConnectCancel(const QVConnectCancel&) = delete;
  QVConnectCancel& operator=(const QVConnectCancel&) = delete;

  // On the connecting thread, before it connects `stream`: false when the
  // connection is already cancelled (do not connect).
  bool Attach(QVStream* stream);
  // On the connecting thread once the connect has returned, before the
  // stream is handed on or destroyed: a Cancel no longer reaches it.
  void Detach();
  // Any thread; once cancelled, always cancelled.
  void Cancel();
  bool IsCancelled() const;

 private:
  // Held while Cancel closes the stream, so that Detach, and with it the
  // stream's destruction, waits for the close to finish.
  mutable std::mutex lock_;  // guards stream_ and cancelled_
  QVStream* stream_ = nullptr;  // not owned; only between Attach and Detach
  bool cancelled_ = false;
};

#endif  // QVPLAYER_QVCONNECTCANCEL_H_
