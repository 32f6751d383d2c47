#ifndef TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ALLOCATIONCOUNTER_H_
#define TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ALLOCATIONCOUNTER_H_

#include <atomic>
#include <cstddef>

// Counts every heap allocation of the process (malloc and operator new alike,
// libraries included) while armed, through the AddressSanitizer allocator's
// hooks. Without AddressSanitizer there is nothing to hook: Available() is
// false and the tests that need it skip.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

class AllocationCounter {
 public:
  static bool Available() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks != nullptr &&
        __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    return installed;
#else
    return false;
#endif
  }

  // Counts from now on.
  void Arm() {
    Count() = 0;
    Armed() = true;
  }
  // Stops counting; the allocations made while armed.
  int Disarm() {
    Armed() = false;
    return Count().load();
  }

 private:
  static std::atomic<int>& Count() {
    static std::atomic<int> count{0};
    return count;
  }
  static std::atomic<bool>& Armed() {
    static std::atomic<bool> armed{false};
    return armed;
  }
  static void OnMalloc(const volatile void*, size_t) {
    if (Armed().load()) ++Count();
  }
  static void OnFree(const volatile void*) {}
};

#endif  // TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ALLOCATIONCOUNTER_H_
