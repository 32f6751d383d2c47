/*
 * Carries exit signals from the handler to the Qt event loop through a non-blocking pipe: a
 * notifier watches the read end, drains it and runs the callback there. The pipe is shared by the
 * whole process, so only one ExitSignals may exist at a time.
 */
#include "app/views/ExitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "base/LogMessage.h"

namespace {

const int kExitSignals[] = {SIGINT, SIGTERM, SIGHUP};

int g_pipe[2] = {-1, -1};

// Uses write(), which is allowed in a signal handler, and puts errno back for the code it
// interrupted.
void OnExitSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  ssize_t written = write(g_pipe[1], &byte, 1);  // a full pipe already holds a wake-up
  (void)written;
  errno = saved;
}

}  // namespace

ExitSignals::ExitSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    LOG_ERRNO(LS_ERROR) << "No pipe for the exit signals";
    return;
  }
  notifier_.reset(new QSocketNotifier(g_pipe[0], QSocketNotifier::Read));
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char bytes[16];
    // Emptied first, so signals that piled up give one call.
    while (read(g_pipe[0], bytes, sizeof(bytes)) > 0) {
    }
    LOG(LS_INFO) << "Exit signal received";
    on_signal_();
  });
  struct sigaction action = {};
  action.sa_handler = OnExitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kExitSignals) sigaction(number, &action, nullptr);
}

ExitSignals::~ExitSignals() {
  // Handlers go first: none may write to a closed descriptor.
  for (int number : kExitSignals) signal(number, SIG_DFL);
  notifier_.reset();
  if (g_pipe[0] >= 0) close(g_pipe[0]);
  if (g_pipe[1] >= 0) close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}
