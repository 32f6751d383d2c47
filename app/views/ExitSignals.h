#ifndef APP_VIEWS_EXITSIGNALS_H_
#define APP_VIEWS_EXITSIGNALS_H_

#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl-C, and a desktop session's end)
// into a call on the Qt main thread, so the application exits through its
// usual path (playback stopped, what the system changed restored). The
// handler only writes to a pipe.
class ExitSignals {
 public:
  explicit ExitSignals(std::function<void()> on_signal);
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  std::function<void()> on_signal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

#endif  // APP_VIEWS_EXITSIGNALS_H_
