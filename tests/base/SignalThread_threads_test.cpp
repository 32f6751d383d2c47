/*
 * Runs a SignalThread subclass through its ways of ending and checks which thread each step ran on
 * and when the object was deleted. The worker writes what happens into a Probe on the test's
 * stack, because the worker may already be gone when the checks run. Completion and self-deletion
 * are delivered through the owner thread's queue, so a test that owns the worker on its own thread
 * has to pump that queue. The pump ends when the worker's signal handler or its destructor quits
 * the queue named in the probe.
 */
#include "base/SignalThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/base/Latch.h"

namespace talk_base {
namespace {

using testing_support::Latch;

// What a worker did and where; outlives the self-deleting worker.
struct Probe {
  // These ids are plain fields, so tests read them only after a pump, a join or a latch has shown
  // that the writing thread is past them.
  std::thread::id start_thread, work_thread, done_thread, signal_thread;
  // Kept beside done_thread because the two can differ: this is the Thread object that was
  // current, the other the OS thread that ran.
  Thread* done_current = nullptr;
  std::atomic<int> work_done_calls{0};
  std::atomic<int> signals{0};
  std::atomic<bool> dowork_returned{false};
  std::atomic<bool> destroyed{false};
  bool signal_before_destroy = false;
  Thread* quit_on_end = nullptr;  // quit when the object is gone, to stop the pump
};

enum class Work {
  kReturnAtOnce,     // DoWork returns by itself
  kUntilStopped,     // loops on ContinueWork, waiting in the worker's socket server
  kUntilOnWorkStop,  // waits on its own event, which OnWorkStop sets
};

class ProbeWorker : public SignalThread {
 public:
  ProbeWorker(Probe* probe, Work work) : probe_(probe), work_(work) {
    // The worker listens to its own signal, so every test records it without connecting anything.
    SignalWorkDone.connect(this, &ProbeWorker::OnSignal);
  }

 protected:
  ~ProbeWorker() override {
    probe_->destroyed = true;
    if (probe_->quit_on_end) probe_->quit_on_end->Quit();
  }

  void OnWorkStart() override { probe_->start_thread = std::this_thread::get_id(); }

  void DoWork() override {
    probe_->work_thread = std::this_thread::get_id();
    switch (work_) {
      case Work::kReturnAtOnce:
        break;
      case Work::kUntilStopped:
        while (ContinueWork()) worker()->socketserver()->Wait(kForever, false);
        break;
      case Work::kUntilOnWorkStop:
        // The latch stays set, so a stop that arrives before this wait still ends it. The wait has
        // a limit, so a missing OnWorkStop shows up as a delay and not as a hang.
        stop_.WaitFor();
        Thread::Sleep(50);  // a Destroy that does not join returns meanwhile
        break;
    }
    // Set as the last step of DoWork, so finding it true right after Destroy(true) shows that the
    // call waited for the work to end.
    probe_->dowork_returned = true;
  }

  void OnWorkStop() override { stop_.Set(); }

  void OnWorkDone() override {
    probe_->done_thread = std::this_thread::get_id();
    probe_->done_current = Thread::Current();
    ++probe_->work_done_calls;
  }

 private:
  void OnSignal(SignalThread*) {
    probe_->signal_thread = std::this_thread::get_id();
    probe_->signal_before_destroy = !probe_->destroyed;
    ++probe_->signals;
    // Normally the signal ends the pump. A released worker is deleted only after signalling, so
    // quitting here could end the pump before the deletion; the destructor quits it instead.
    if (probe_->quit_on_end && !released_) probe_->quit_on_end->Quit();
  }

 public:
  // Set by the test before Start, so the signal handler sees a settled value.
  bool released_ = false;

 private:
  Probe* probe_;
  Work work_;
  Latch stop_;
};

// Processes the calling thread's queue until something quits it (bounded).
void PumpUntilQuit(Thread* thread) {
  thread->ProcessMessages(30000);
  // A queue that has quit drops new posts, so without this the next pump on the same thread would
  // receive nothing.
  thread->Restart();
}

TEST(SignalThreadTest, CompletionRunsOnTheCreatingThread) {
  Thread* main = Thread::Current();
  Probe probe;
  probe.quit_on_end = main;
  ProbeWorker* worker = new ProbeWorker(&probe, Work::kReturnAtOnce);
  worker->Start();
  PumpUntilQuit(main);

  // OnWorkStart runs on the thread that calls Start; only DoWork runs on the new thread.
  EXPECT_EQ(probe.start_thread, std::this_thread::get_id());
  EXPECT_NE(probe.work_thread, std::this_thread::get_id());
  EXPECT_EQ(probe.work_done_calls, 1);
  EXPECT_EQ(probe.signals, 1);
  EXPECT_EQ(probe.done_thread, std::this_thread::get_id());
  EXPECT_EQ(probe.signal_thread, std::this_thread::get_id());
  EXPECT_EQ(probe.done_current, main);
  // Keeps the destructor from quitting the main queue again, with no pump left to restart it for
  // later tests.
  probe.quit_on_end = nullptr;
  worker->Destroy(true);
  EXPECT_TRUE(probe.destroyed);
}

TEST(SignalThreadTest, ReportsToTheThreadMadeCurrentWhenItWasBuilt) {
  Thread* main = Thread::Current();
  Thread owner;
  ASSERT_TRUE(owner.Start());
  Probe probe;
  probe.quit_on_end = nullptr;
  Latch done;

  ThreadManager::SetCurrent(&owner);  // as the producer does while it builds its stages
  ProbeWorker* worker = new ProbeWorker(&probe, Work::kReturnAtOnce);
  // Restored before Start, so a worker that reported to the starting thread and not to the one
  // current at construction would fail the checks below.
  ThreadManager::SetCurrent(main);

  class Watcher : public sigslot::has_slots<> {
   public:
    explicit Watcher(Latch* done) : done_(done) {}
    void OnDone(SignalThread* t) {
      t->Destroy(false);  // complete: deletes at once, on the owner
      done_->Set();
    }

   private:
    Latch* done_;
  } watcher(&done);
  worker->SignalWorkDone.connect(&watcher, &Watcher::OnDone);
  worker->Start();
  // The watcher sets the latch after Destroy returns, so the deletion is over once this wait
  // succeeds. Main is not pumped here: the owner thread delivers everything.
  ASSERT_TRUE(done.WaitFor(std::chrono::seconds(30)));
  owner.Stop();

  EXPECT_EQ(probe.done_current, &owner);
  EXPECT_NE(probe.done_thread, std::this_thread::get_id());
  EXPECT_TRUE(probe.destroyed);
}

TEST(SignalThreadTest, DestroyWithWaitStopsJoinsAndDeletesAtOnce) {
  // The two kinds of work need different wake-ups: one sleeps in the socket server, the other on a
  // latch that only OnWorkStop sets.
  const Work works[] = {Work::kUntilStopped, Work::kUntilOnWorkStop};
  for (Work work : works) {
    Probe probe;
    ProbeWorker* worker = new ProbeWorker(&probe, work);
    worker->Start();
    worker->Destroy(true);
    EXPECT_TRUE(probe.dowork_returned) << static_cast<int>(work);
    EXPECT_TRUE(probe.destroyed) << static_cast<int>(work);
    Thread::Current()->ProcessMessages(0);  // a completion would arrive here
    EXPECT_EQ(probe.work_done_calls, 0);
    EXPECT_EQ(probe.signals, 0);
  }
}

TEST(SignalThreadTest, DestroyWithoutWaitDeletesItselfWhenTheWorkerEnds) {
  const Work works[] = {Work::kUntilStopped, Work::kUntilOnWorkStop};
  for (Work work : works) {
    Thread* main = Thread::Current();
    Probe probe;
    probe.quit_on_end = main;
    ProbeWorker* worker = new ProbeWorker(&probe, work);
    worker->Start();
    worker->Destroy(false);
    // A destroyed worker sends no signal, so only its destructor can quit this pump. A worker that
    // was never deleted would leave the pump to run to its 30-second limit and fail the first
    // check.
    PumpUntilQuit(main);  // the end is delivered on the owner thread
    EXPECT_TRUE(probe.destroyed) << static_cast<int>(work);
    EXPECT_TRUE(probe.dowork_returned) << static_cast<int>(work);
    EXPECT_EQ(probe.work_done_calls, 0) << static_cast<int>(work);
    EXPECT_EQ(probe.signals, 0) << static_cast<int>(work);
  }
}

TEST(SignalThreadTest, ReleaseDeletesItselfAfterTheCompletion) {
  Thread* main = Thread::Current();
  Probe probe;
  probe.quit_on_end = main;
  ProbeWorker* worker = new ProbeWorker(&probe, Work::kReturnAtOnce);
  worker->released_ = true;  // quit the pump from the destructor, not the signal
  worker->Start();
  // Called while the work may still be running. The completion and the signal must still come,
  // each once, and the deletion after them.
  worker->Release();
  PumpUntilQuit(main);
  EXPECT_EQ(probe.work_done_calls, 1);
  EXPECT_EQ(probe.signals, 1);
  EXPECT_TRUE(probe.signal_before_destroy);
  EXPECT_TRUE(probe.destroyed);
}

TEST(SignalThreadTest, CanBeStartedAgainAfterCompletion) {
  Thread* main = Thread::Current();
  Probe probe;
  probe.quit_on_end = main;
  ProbeWorker* worker = new ProbeWorker(&probe, Work::kReturnAtOnce);
  worker->Start();
  PumpUntilQuit(main);
  // The same object is started a second time. The signal count of 2 shows that the second run
  // reported as well.
  worker->Start();
  PumpUntilQuit(main);
  EXPECT_EQ(probe.signals, 2);
  probe.quit_on_end = nullptr;
  worker->Destroy(true);
  EXPECT_TRUE(probe.destroyed);
}

}  // namespace
}  // namespace talk_base
