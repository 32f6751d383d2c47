#ifndef PLATFORM_AUDIO_PULSEMAINLOOP_H_
#define PLATFORM_AUDIO_PULSEMAINLOOP_H_

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <functional>
#include <string>

namespace qvplatform {

// A connection to the sound server served by libpulse's own thread. Every
// pulse call and every callback runs under the loop's lock; callbacks run on
// the loop's thread with the lock held, so taking the lock also waits for any
// callback in progress.
class PulseMainLoop {
 public:
  class Lock {
   public:
    explicit Lock(PulseMainLoop& loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_.mainloop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_.mainloop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    PulseMainLoop& loop_;
  };

  PulseMainLoop();
  ~PulseMainLoop();
  PulseMainLoop(const PulseMainLoop&) = delete;
  PulseMainLoop& operator=(const PulseMainLoop&) = delete;

  // Starts the loop's thread and connects to serverAddress (empty: libpulse's
  // default server). On failure error says why.
  bool Connect(const std::string& serverAddress, const std::string& applicationName,
               std::chrono::milliseconds timeout, std::string* error);

  pa_context* context() const { return context_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // With the lock held: sleeps until done() or the connection's timeout.
  // Woken by Signal, which every callback that changes a waited-for state
  // calls (the context's and every operation's state changes do).
  bool WaitUntil(const std::function<bool()>& done);
  void Signal();

  // With the lock held: waits for op to finish and releases it; false when it
  // failed to start, was cancelled or timed out.
  bool Complete(pa_operation* op);

  // With the lock held: the server's last error as text.
  std::string LastError() const;

 private:
  static void OnContextState(pa_context* context, void* self);
  static void OnOperationState(pa_operation* op, void* self);
  bool ContextSettled() const;

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  std::chrono::milliseconds timeout_{5000};
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_PULSEMAINLOOP_H_
