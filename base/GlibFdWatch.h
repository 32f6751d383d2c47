#ifndef BASE_GLIBFDWATCH_H_
#define BASE_GLIBFDWATCH_H_

#include <functional>

// GLib's own types, declared here to keep the GLib headers out of this one.
struct _GMainContext;
struct _GSource;

namespace talk_base {

// Calls `on_readable` whenever `fd` is readable during an iteration of
// `context`, e.g. a GlibSocketServer's; also when it has hung up or failed,
// so that the reader sees the end or the error. The watch does not own the
// descriptor, which must stay open while the watch exists (one closed under
// it is reported too, rather than polled in vain).
//
// Threads: the callback runs on the thread that iterates the context. Make
// and destroy the watch on that thread (or while nobody iterates): once the
// destructor returns, the callback is never called again.
class GlibFdWatch {
 public:
  GlibFdWatch(_GMainContext* context, int fd, std::function<void()> on_readable);
  ~GlibFdWatch();
  GlibFdWatch(const GlibFdWatch&) = delete;
  GlibFdWatch& operator=(const GlibFdWatch&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
  std::function<void()> on_readable_;
  _GSource* source_;
};

}  // namespace talk_base

#endif  // BASE_GLIBFDWATCH_H_
