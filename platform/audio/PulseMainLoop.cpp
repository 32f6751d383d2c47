/*
 * Runs libpulse on a thread of its own and lets other threads wait for its answers. WaitUntil
 * sleeps on the loop, state callbacks or a deadline timer wake it through Signal, and it tests its
 * condition again; Connect and Complete are both built on this. Callers of WaitUntil and Complete
 * hold the loop's lock and are not on the loop's thread, which has to stay free to wake them.
 */
#include "platform/audio/PulseMainLoop.h"

#include <pulse/error.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

namespace qvplatform {
namespace {

// Lives on WaitUntil's stack; the timer is freed before that returns, so OnDeadline cannot reach
// it afterwards.
struct WaitDeadline {
  PulseMainLoop* loop;
  bool expired;
};

void OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* deadline = static_cast<WaitDeadline*>(userdata);
  deadline->expired = true;
  deadline->loop->Signal();
}

}  // namespace

PulseMainLoop::PulseMainLoop() : mainloop_(pa_threaded_mainloop_new()) {}

PulseMainLoop::~PulseMainLoop() {
  if (context_) {
    {
      // The loop's thread is still running, so the context is taken down under the lock. The block
      // ends before the loop is stopped, because stopping joins that thread, which may need the
      // lock to finish.
      Lock lock(*this);
      // Cleared first, as disconnecting changes the state and would call back into this object.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    context_ = nullptr;
  }
  if (mainloop_) {
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
  }
}

bool PulseMainLoop::Connect(const std::string& serverAddress, const std::string& applicationName,
                            std::chrono::milliseconds timeout, std::string* error) {
  // Kept for later requests as well as for connecting.
  timeout_ = timeout;
  if (!mainloop_ || pa_threaded_mainloop_start(mainloop_) < 0) {
    *error = "cannot start the sound server connection's thread";
    return false;
  }
  Lock lock(*this);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), applicationName.c_str());
  if (!context_) {
    *error = "cannot create a sound server context";
    return false;
  }
  pa_context_set_state_callback(context_, &PulseMainLoop::OnContextState, this);
  const char* server = serverAddress.empty() ? nullptr : serverAddress.c_str();
  // No autospawn: a missing server is an error to report, not one to start.
  if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    *error = "cannot connect to the sound server: " + LastError();
    return false;
  }
  // Settled includes failure, so the state is checked next; settled then only chooses between the
  // two error messages.
  const bool settled = WaitUntil([this] { return ContextSettled(); });
  if (pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
  *error = settled ? "cannot connect to the sound server: " + LastError()
                   : "no answer from the sound server within the timeout";
  return false;
}

bool PulseMainLoop::WaitUntil(const std::function<bool()>& done) {
  // One deadline covers the whole wait, however often it is woken: with 5000 ms, wake-ups after 1
  // s and 3 s still leave the end at 5 s.
  WaitDeadline deadline{this, false};
  pa_time_event* timer = pa_context_rttime_new(
      context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout_.count()) * PA_USEC_PER_MSEC,
      &OnDeadline, &deadline);
  while (!done() && !deadline.expired) pa_threaded_mainloop_wait(mainloop_);
  if (timer) pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
  // Asked once more, so a condition met just as the time ran out still counts.
  return done();
}

void PulseMainLoop::Signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

bool PulseMainLoop::Complete(pa_operation* op) {
  // libpulse returns null when it cannot issue a request, so callers can pass its result straight
  // in.
  if (!op) return false;
  pa_operation_set_state_callback(op, &PulseMainLoop::OnOperationState, this);
  const bool finished =
      WaitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  // After a timeout the caller's locals go away; cancelling keeps a late answer from being written
  // into them.
  if (!finished) pa_operation_cancel(op);
  // Read before the reference is given up; a cancelled operation gives false.
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

std::string PulseMainLoop::LastError() const { return pa_strerror(pa_context_errno(context_)); }

void PulseMainLoop::OnContextState(pa_context*, void* self) {
  // Failures cancel every operation in flight; waiters must look again.
  static_cast<PulseMainLoop*>(self)->Signal();
}

void PulseMainLoop::OnOperationState(pa_operation*, void* self) {
  static_cast<PulseMainLoop*>(self)->Signal();
}

bool PulseMainLoop::ContextSettled() const {
  // Connecting, authorizing and setting the name are good states but not ready, so the wait goes
  // on through them.
  const pa_context_state_t state = pa_context_get_state(context_);
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

}  // namespace qvplatform
