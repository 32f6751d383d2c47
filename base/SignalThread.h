#ifndef BASE_SIGNALTHREAD_H_
#define BASE_SIGNALTHREAD_H_

#include <string>

#include "base/CriticalSection.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "base/sigslot.h"

namespace talk_base {

// A piece of work on a worker thread of its own, reported back to the
// thread that owns the object: the Thread that was current when the object
// was made (or, if there was none, the one that calls Start).
//
// Start() runs OnWorkStart() on the caller and then DoWork() on the worker.
// When DoWork returns, the owner thread is posted the completion, which runs
// OnWorkDone() and emits SignalWorkDone there, so that thread must process
// its messages. DoWork may loop while ContinueWork() is true, or wait on its
// own event and leave when OnWorkStop() tells it to.
//
// The object ends itself: Release() deletes it once the work is done (the
// completion is still delivered); Destroy(wait) stops the work, calling
// OnWorkStop() on the caller, and delivers no completion afterwards; with
// wait it joins the worker and deletes the object before returning,
// without, it deletes itself once the worker has finished.
class SignalThread : public sigslot::has_slots<>, protected MessageHandler {
 public:
  SignalThread();
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

  // Names the worker thread; only before Start.
  bool SetName(const std::string& name, const void* obj);

  // From init or complete; ignored otherwise.
  void Start();
  void Destroy(bool wait);
  void Release();

  sigslot::signal1<SignalThread*> SignalWorkDone;

  enum { ST_MSG_WORKER_DONE, ST_MSG_FIRST_AVAILABLE };

 protected:
  ~SignalThread() override;

  Thread* worker() { return &worker_; }

  // On the thread that calls Start, before the worker starts.
  virtual void OnWorkStart() {}
  // On the worker.
  virtual void DoWork() = 0;
  // On the worker: handles the worker's pending messages, and says whether
  // DoWork should go on (false once Destroy or Release stopped the work).
  bool ContinueWork();
  // On the thread that calls Destroy, once the worker has been told to quit:
  // whatever makes a blocked DoWork return (set its event, wake its socket
  // server).
  virtual void OnWorkStop() {}
  // On the owner thread, when the completion arrives.
  virtual void OnWorkDone() {}

  // Subclasses that add messages of their own call this first.
  void OnMessage(Message* msg) override;

 private:
  enum State {
    kInit,       // not started yet
    kRunning,    // started
    kReleasing,  // started, to delete itself when done
    kComplete,   // done; may be started again
    kStopping,   // Destroy called while the work ran
  };

  class Worker : public Thread {
   public:
    explicit Worker(SignalThread* parent) : parent_(parent) {}
    ~Worker() override { Stop(); }
    void Run() override { parent_->Run(); }

   private:
    SignalThread* parent_;
  };

  // Holds cs_ and a reference for a method's duration; the last reference
  // out deletes the object.
  class EnterExit {
   public:
    explicit EnterExit(SignalThread* t);
    ~EnterExit();
    EnterExit(const EnterExit&) = delete;
    EnterExit& operator=(const EnterExit&) = delete;

   private:
    SignalThread* t_;
  };

  void Run();
  void OnMainThreadDestroyed();

  // Guards state_, refcount_ and main_. Held around the hooks that run on
  // the owner thread; the worker takes it only to post its completion.
  CriticalSection cs_;
  Thread* main_;
  Worker worker_;
  State state_ = kInit;
  int refcount_ = 1;
  bool joining_ = false;    // Destroy(true) is deleting the object itself
  bool destroyed_ = false;  // Destroy was called: no completion any more
};

}  // namespace talk_base

#endif  // BASE_SIGNALTHREAD_H_
