#include "base/SignalThread.h"

#include "base/LogMessage.h"

namespace talk_base {

SignalThread::EnterExit::EnterExit(SignalThread* t) : t_(t) {
  t_->cs_.Enter();
  ++t_->refcount_;
}

SignalThread::EnterExit::~EnterExit() {
  bool last = --t_->refcount_ == 0;
  t_->cs_.Leave();
  if (last) delete t_;
}

SignalThread::SignalThread() : main_(Thread::Current()), worker_(this) {
  if (main_ != nullptr) {
    main_->SignalQueueDestroyed.connect(this, &SignalThread::OnMainThreadDestroyed);
  }
  worker_.SetName("SignalThread", this);
}

SignalThread::~SignalThread() {
  // Waits for a destruction notice of the owner thread in progress.
  disconnect_all();
}

bool SignalThread::SetName(const std::string& name, const void* obj) {
  return worker_.SetName(name, obj);
}

void SignalThread::Start() {
  // Made on a thread without a Thread: report to the one that starts it.
  // Connected outside cs_, which the destruction notice takes.
  Thread* adopted = nullptr;
  {
    CritScope cs(&cs_);
    if (main_ == nullptr) adopted = main_ = Thread::Current();
  }
  if (adopted != nullptr) {
    adopted->SignalQueueDestroyed.connect(this, &SignalThread::OnMainThreadDestroyed);
  }

  EnterExit ee(this);
  if (state_ != kInit && state_ != kComplete) {
    LOG(LS_WARNING) << "SignalThread::Start: already started";
    return;
  }
  state_ = kRunning;
  OnWorkStart();
  if (!worker_.Start()) {
    // Report the run as over, so that a released object still ends.
    if (main_ != nullptr) main_->Post(this, ST_MSG_WORKER_DONE);
  }
}

void SignalThread::Destroy(bool wait) {
  EnterExit ee(this);
  destroyed_ = true;
  if (state_ == kInit || state_ == kComplete) {
    --refcount_;
    return;
  }
  if (state_ != kRunning && state_ != kReleasing) return;  // already being destroyed

  state_ = kStopping;
  joining_ = wait;
  // Quit first, so that a DoWork woken by OnWorkStop finds ContinueWork false.
  worker_.Quit();
  OnWorkStop();
  if (wait) {
    // The worker takes cs_ to post its completion before it ends.
    cs_.Leave();
    worker_.Stop();
    cs_.Enter();
    --refcount_;
  }
}

void SignalThread::Release() {
  EnterExit ee(this);
  if (state_ == kInit || state_ == kComplete) {
    --refcount_;
  } else if (state_ == kRunning) {
    state_ = kReleasing;
  }
}

bool SignalThread::ContinueWork() { return worker_.ProcessMessages(0); }

void SignalThread::OnMessage(Message* msg) {
  if (msg->message_id != ST_MSG_WORKER_DONE) return;
  EnterExit ee(this);
  if (state_ == kStopping) {
    // Destroy without wait: the worker has finished; end silently.
    --refcount_;
    return;
  }
  const bool release = state_ == kReleasing;
  state_ = kComplete;
  // The worker has posted this as its last act; join it so that the object
  // can be started again or deleted.
  worker_.Stop();
  OnWorkDone();
  if (!destroyed_) SignalWorkDone(this);
  if (release && !destroyed_) --refcount_;
}

void SignalThread::Run() {
  DoWork();
  EnterExit ee(this);
  if (main_ != nullptr && !joining_) main_->Post(this, ST_MSG_WORKER_DONE);
}

void SignalThread::OnMainThreadDestroyed() {
  CritScope cs(&cs_);
  main_ = nullptr;
}

}  // namespace talk_base
