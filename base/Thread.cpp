#include "base/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

#include "base/LogMessage.h"
#include "base/MessageHandler.h"
#include "base/TimeUtils.h"

namespace talk_base {

namespace {

// The per-OS-thread slots: the current Thread, the Thread this OS thread
// serves, and the Thread whose Run executes on this OS thread (to keep a
// thread from joining itself).
thread_local Thread* tls_current = nullptr;
thread_local Thread* tls_served = nullptr;
thread_local Thread* tls_running = nullptr;

// The longest name Linux keeps for a thread.
constexpr size_t kMaxOsThreadName = 15;

bool IsMainOsThread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace

// ---- ThreadManager ----

Thread* ThreadManager::MainThread() {
  // Lives as long as the process: objects on other threads may still post
  // to it while the process exits.
  static Thread* main_thread = [] {
    Thread* thread = new Thread;
    thread->name_ = "main";
    thread->SetServer(Thread::kAttached, true);
    return thread;
  }();
  return main_thread;
}

// Also after UnwrapCurrentThread on the main thread: the next use wraps it
// again.
void ThreadManager::WrapMainThreadOnFirstUse() {
  if (tls_served != nullptr && tls_current != nullptr) return;
  if (!IsMainOsThread()) return;
  if (tls_served == nullptr) {
    tls_served = MainThread();
    tls_served->SetServer(Thread::kAttached, true);
  }
  if (tls_current == nullptr) tls_current = MainThread();
}

Thread* ThreadManager::CurrentThread() {
  WrapMainThreadOnFirstUse();
  return tls_current;
}

Thread* ThreadManager::ServedThread() {
  WrapMainThreadOnFirstUse();
  return tls_served;
}

void ThreadManager::SetCurrent(Thread* thread) {
  WrapMainThreadOnFirstUse();  // the main thread stays served whatever is current
  tls_current = thread;
}

void ThreadManager::SetSlot(Thread* thread) { tls_current = thread; }

Thread* ThreadManager::Slot() { return tls_current; }

void ThreadManager::SetServed(Thread* thread) { tls_served = thread; }

Thread* ThreadManager::WrapCurrentThread() {
  Thread* served = ServedThread();
  if (served == nullptr) {
    served = new Thread;
    served->made_by_manager_ = true;
    served->SetServer(Thread::kAttached, true);
    tls_served = served;
  }
  if (tls_current == nullptr) tls_current = served;
  return served;
}

void ThreadManager::UnwrapCurrentThread() {
  Thread* served = tls_served;
  tls_current = nullptr;
  if (served == nullptr || served == tls_running) return;
  tls_served = nullptr;
  if (served->made_by_manager_) {
    delete served;
  } else {
    served->SetServer(Thread::kAttached, false);
  }
}

// ---- Thread ----

Thread::Thread(SocketServer* ss) : MessageQueue(ss) {}

Thread::~Thread() {
  Stop();
  if (ThreadManager::Slot() == this) ThreadManager::SetSlot(nullptr);
  if (tls_served == this) tls_served = nullptr;
  // Destroyed by its own Run: the OS thread cannot join itself.
  if (thread_.joinable()) thread_.detach();
}

void Thread::Sleep(int cms) { std::this_thread::sleep_for(std::chrono::milliseconds(cms)); }

bool Thread::SetName(const std::string& name, const void* obj) {
  {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (thread_.joinable()) return false;
  }
  name_ = name;
  if (obj != nullptr) {
    char address[32];
    std::snprintf(address, sizeof(address), " 0x%p", obj);
    name_ += address;
  }
  os_name_ = name.substr(0, kMaxOsThreadName);
  if (IsCurrent()) ApplyOsName();
  return true;
}

void Thread::ApplyOsName() {
  if (!os_name_.empty()) pthread_setname_np(pthread_self(), os_name_.c_str());
}

bool Thread::Start() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (thread_.joinable()) return false;
  Restart();
  SetServer(kOwnThread, true);
  try {
    thread_ = std::thread(&Thread::Entry, this);
  } catch (const std::system_error& e) {
    LOG(LS_ERROR) << "Thread::Start: cannot create thread " << name_ << ": " << e.what();
    SetServer(kOwnThread, false);
    return false;
  }
  return true;
}

bool Thread::started() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  return thread_.joinable();
}

void Thread::Entry() {
  tls_running = this;
  ThreadManager::SetServed(this);
  ThreadManager::SetSlot(this);
  ApplyOsName();
  Run();
  // Sends that arrive from now on would wait for nobody.
  SetServer(kOwnThread, false);
  ThreadManager::SetSlot(nullptr);
  ThreadManager::SetServed(nullptr);
  tls_running = nullptr;
}

void Thread::Run() { ProcessMessages(kForever); }

void Thread::Stop() {
  Quit();
  Join();
}

void Thread::Join() {
  if (tls_running == this) return;
  std::thread finishing;
  {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    finishing = std::move(thread_);
  }
  if (finishing.joinable()) finishing.join();
}

bool Thread::ProcessMessages(int cms) {
  const uint32_t end = (cms == kForever) ? 0 : TimeAfter(cms);
  int cms_next = cms;
  for (;;) {
    Message msg;
    if (!Get(&msg, cms_next)) return !IsQuitting();
    Dispatch(&msg);
    if (cms != kForever) {
      cms_next = TimeUntil(end);
      if (cms_next < 0) return true;
    }
  }
}

void Thread::Send(MessageHandler* handler, uint32_t id, MessageData* data) {
  if (IsQuitting()) return;
  Message msg;
  msg.phandler = handler;
  msg.message_id = id;
  msg.pdata = data;
  if (IsCurrent()) {
    if (handler != nullptr) handler->OnMessage(&msg);
    return;
  }

  // A caller that serves no Thread waits as a temporary one, which takes
  // the Sends made to it meanwhile.
  Thread* waiter = ThreadManager::ServedThread();
  std::unique_ptr<Thread> stand_in;
  const bool empty_slot = ThreadManager::Slot() == nullptr;
  if (waiter == nullptr) {
    stand_in.reset(new Thread);
    waiter = stand_in.get();
    waiter->SetServer(kAttached, true);
    ThreadManager::SetServed(waiter);
    if (empty_slot) ThreadManager::SetSlot(waiter);
  }

  PendingSend send;
  send.msg = msg;
  send.waiter = waiter;
  if (EnqueueSend(&send)) waiter->AwaitSend(&send);

  if (stand_in) {
    ThreadManager::SetServed(nullptr);
    if (empty_slot) ThreadManager::SetSlot(nullptr);
    stand_in->SetServer(kAttached, false);
  }
}

}  // namespace talk_base
