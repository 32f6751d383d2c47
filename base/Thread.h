#ifndef BASE_THREAD_H_
#define BASE_THREAD_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "base/MessageQueue.h"

namespace talk_base {

class MessageHandler;
class Thread;

// The Thread that is "current" on each OS thread: a per-OS-thread slot that
// a started Thread fills on its own thread and that callers may set by hand
// (to make another thread's objects report to that thread while they are
// built).
//
// The main OS thread is wrapped on first use: the first CurrentThread() on
// it (with the slot empty) installs a process-lifetime Thread for it, so
// Thread::Current() there always returns a Thread whose queue the main
// thread can process with ProcessMessages. Other OS threads that no Thread
// runs on have no current Thread until one is set or wrapped.
class ThreadManager {
 public:
  static Thread* CurrentThread();
  // Makes `thread` current on the calling OS thread (null empties the slot).
  // From then on `thread` accepts Sends, served wherever it is current.
  static void SetCurrent(Thread* thread);
  // The current Thread, creating one owned by the manager when there is none.
  static Thread* WrapCurrentThread();
  // Empties the slot; deletes the Thread if WrapCurrentThread made it.
  static void UnwrapCurrentThread();
  // The Thread of the main OS thread.
  static Thread* MainThread();

 private:
  friend class Thread;
  static void SetSlot(Thread* thread);
  static Thread* Slot();
};

// A message queue with an OS thread that serves it. Start runs Run() on a
// new OS thread; a Thread may instead be served by the thread it is made
// current on.
//
// The thread rule. Threads form a hierarchy: a thread may wait (join, or
// wait on an event or a completion) only for threads below it. Threads
// below post upward and never wait for an answer from above without a bound
// that a stop can cut short. A stop first cancels what the stopped thread
// waits for (it completes the pending requests as refused and closes the
// streams the thread reads), and only then joins. A slot never blocks on
// the network while its signal's lock is held. Each class's header says
// which thread runs what.
//
// A subclass that overrides Run must call Stop() in its own destructor: by
// the time ~Thread runs, the overriding Run is gone.
class Thread : public MessageQueue {
 public:
  explicit Thread(SocketServer* ss = nullptr);
  ~Thread() override;

  static Thread* Current() { return ThreadManager::CurrentThread(); }
  bool IsCurrent() const { return ThreadManager::CurrentThread() == this; }
  static void Sleep(int cms);

  // Only before Start. `obj`, when given, is appended to the name as an
  // address, to tell threads of the same kind apart. The OS thread is named
  // after `name` (its first 15 characters).
  bool SetName(const std::string& name, const void* obj);
  const std::string& name() const { return name_; }

  // False if the thread is already running or cannot be made. A queue that
  // was told to quit starts afresh.
  bool Start();
  // Quits, wakes and joins. On its own thread (or on one never started) it
  // only quits.
  void Stop();
  bool started();

  // Serves the queue until it quits.
  virtual void Run();
  // Dispatches messages until `cms` milliseconds have passed (kForever: no
  // limit) or the queue quits. Returns !IsQuitting().
  bool ProcessMessages(int cms);

  // Handles the message synchronously: directly when this is the current
  // thread, otherwise on this thread while the caller waits, serving the
  // Sends made to the caller's own thread meanwhile (so two threads may Send
  // to each other). Returns without handling it when this thread is
  // quitting, nobody serves it, or it quits first. Never takes `data`.
  void Send(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);

 private:
  friend class ThreadManager;

  void Entry();
  void Join();
  void ApplyOsName();

  std::string name_;
  std::string os_name_;
  bool made_by_manager_ = false;  // created by WrapCurrentThread
  std::mutex thread_mutex_;       // guards thread_ between Start, Stop and started()
  std::thread thread_;
};

}  // namespace talk_base

#endif  // BASE_THREAD_H_
