#ifndef QVPLAYER_QVCONNECTCANCEL_H_
#define QVPLAYER_QVCONNECTCANCEL_H_

#include <functional>
#include <mutex>

class QVStream;

// Lets one thread cut short what another thread does to reach a peer: a
// connection it is making, or a wait for the peer's streams or channels.
// The working thread shows here, for as long as it works, how to wake it;
// Cancel, from any thread, wakes it that way (for a connection: it closes
// the stream, whose Close must end a connect in progress and refuse a later
// one). A Cancel that comes before the thread has shown itself makes Attach
// refuse, so the work is never begun.
class QVConnectCancel {
 public:
  QVConnectCancel() = default;
  QVConnectCancel(const QVConnectCancel&) = delete;
  QVConnectCancel& operator=(const QVConnectCancel&) = delete;

  // On the working thread, before it connects `stream`: false when the
  // connection is already cancelled (do not connect).
  bool Attach(QVStream* stream);
  // On the working thread, before it waits: `wake` is called at most once,
  // on the cancelling thread and under this object's lock, when a Cancel
  // comes while attached. False when already cancelled (do not wait).
  bool Attach(std::function<void()> wake);
  // On the working thread once the work has returned, before what `wake`
  // touches goes: a Cancel no longer reaches it (a wake in progress has
  // finished when this returns).
  void Detach();
  // Any thread; once cancelled, always cancelled.
  void Cancel();
  bool IsCancelled() const;

  // Attached for the length of a scope, and detached at its end, before
  // what the wake touches goes (declare it after that). A null cancel
  // attaches nothing and never refuses.
  class Scope {
   public:
    Scope(QVConnectCancel* cancel, std::function<void()> wake)
        : cancel_(cancel), attached_(!cancel || cancel->Attach(std::move(wake))) {}
    Scope(QVConnectCancel* cancel, QVStream* stream)
        : cancel_(cancel), attached_(!cancel || cancel->Attach(stream)) {}
    ~Scope() {
      if (cancel_ && attached_) cancel_->Detach();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // False when the cancel came first: the work is not to be begun.
    bool attached() const { return attached_; }

   private:
    QVConnectCancel* const cancel_;
    const bool attached_;
  };

 private:
  // Held while Cancel wakes the working thread, so that Detach, and with it
  // the end of what the wake touches, waits for the wake to finish.
  mutable std::mutex lock_;  // guards wake_ and cancelled_
  std::function<void()> wake_;  // only between Attach and Detach
  bool cancelled_ = false;
};

#endif  // QVPLAYER_QVCONNECTCANCEL_H_
