#ifndef BASE_SCOPEDCURRENTTHREAD_H_
#define BASE_SCOPEDCURRENTTHREAD_H_

#include "base/Thread.h"

namespace talk_base {

// Makes a Thread current on the calling OS thread for the life of the scope
// and puts back the one that was current before, so that objects built
// meanwhile report to that Thread and nothing stays redirected afterwards.
// The calling OS thread does not serve the Thread meanwhile: Sends to it
// still go to the OS thread that does, and its owner checks stay false here.
class ScopedCurrentThread {
 public:
  explicit ScopedCurrentThread(Thread* thread) : previous_(ThreadManager::CurrentThread()) {
    ThreadManager::SetCurrent(thread);
  }
  ~ScopedCurrentThread() { ThreadManager::SetCurrent(previous_); }
  ScopedCurrentThread(const ScopedCurrentThread&) = delete;
  ScopedCurrentThread& operator=(const ScopedCurrentThread&) = delete;

 private:
  Thread* const previous_;
};

}  // namespace talk_base

#endif  // BASE_SCOPEDCURRENTTHREAD_H_
