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

// Two per-OS-thread slots:
//
// - the current Thread (Thread::Current()): where objects made on this OS
//   thread report (a SignalThread posts its completion there). A started
//   Thread is current on its own OS thread; callers may set it by hand for a
//   while (ScopedCurrentThread) so that another thread's objects report to
//   that thread while they are built.
// - the served Thread: the one whose queue this OS thread serves, that is
//   handles its Sends and may process its messages. A started Thread is
//   served by its own OS thread, a wrapped one by the OS thread that wrapped
//   it. Making a Thread current by hand never makes this OS thread serve it.
//
// Thread::IsCurrent() asks whether the calling OS thread serves the Thread,
// so an owner check is not fooled by a current Thread set by hand.
//
// The main OS thread is wrapped on first use: the first use of the slots on
// it (with nothing served there) installs a process-lifetime Thread for it,
// so Thread::Current() there returns a Thread whose queue the main thread
// can process with ProcessMessages. Other OS threads that no Thread runs on
// have no current Thread until one is set or wrapped.
class ThreadManager {
 public:
  static Thread* CurrentThread();
  // Makes `thread` current on the calling OS thread (null empties the slot)
  // without serving it here. Prefer ScopedCurrentThread, which puts the
  // previous one back.
  static void SetCurrent(Thread* thread);
  // The Thread the calling OS thread serves, creating one owned by the
  // manager when there is none; it also becomes current when nothing is.
  static Thread* WrapCurrentThread();
  // Stops serving the wrapped Thread here (its waiting Sends are refused)
  // and empties the current slot; deletes the Thread if WrapCurrentThread
  // made it.
  static void UnwrapCurrentThread();
  // The Thread of the main OS thread.
  static Thread* MainThread();
  // The Thread the calling OS thread serves, or null.
  static Thread* ServedThread();

 private:
  friend class Thread;
  static void WrapMainThreadOnFirstUse();
  static void SetSlot(Thread* thread);
  static Thread* Slot();
  static void SetServed(Thread* thread);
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
  // Whether the calling OS thread is the one that serves this Thread (its
  // own started thread, or the one that wrapped it).
  bool IsCurrent() const { return ThreadManager::ServedThread() == this; }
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

  // Handles the message synchronously: directly when the calling OS thread
  // serves this Thread, otherwise on the OS thread that does while the
  // caller waits, serving the Sends made to the caller's own served Thread
  // meanwhile (so two threads may Send to each other). Returns at once
  // without handling it when this thread is quitting or nobody serves it
  // (a Thread that is only current somewhere by hand is served by nobody),
  // and without handling it when it quits first. Never takes `data`.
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
