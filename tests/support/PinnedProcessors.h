#ifndef TESTS_SUPPORT_PINNEDPROCESSORS_H_
#define TESTS_SUPPORT_PINNEDPROCESSORS_H_

// Pins the calling thread to the first `count` of the processors it may run
// on while this lives, so that what depends on the processor count (retry
// limits, thread counts) is the same on every machine. Threads the pinned
// thread starts inherit the set.

#include <sched.h>

class PinnedProcessors {
 public:
  explicit PinnedProcessors(int count) {
    sched_getaffinity(0, sizeof(m_Saved), &m_Saved);
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &m_Saved)) {
        CPU_SET(cpu, &pinned);
        ++taken;
      }
    }
    m_bPinned = CPU_COUNT(&pinned) == count && sched_setaffinity(0, sizeof(pinned), &pinned) == 0;
  }
  ~PinnedProcessors() { sched_setaffinity(0, sizeof(m_Saved), &m_Saved); }
  PinnedProcessors(const PinnedProcessors&) = delete;
  PinnedProcessors& operator=(const PinnedProcessors&) = delete;

  // False when the thread may run on fewer than `count` processors.
  bool Pinned() const { return m_bPinned; }

 private:
  cpu_set_t m_Saved;
  bool m_bPinned = false;
};

#endif  // TESTS_SUPPORT_PINNEDPROCESSORS_H_
