/*
 * Sets SIGPIPE to ignored for the whole process, so a write to a closed socket fails with EPIPE
 * instead.
 */
#include "app/core/SigPipe.h"

#include <signal.h>

bool IgnoreSigPipe() {
  struct sigaction current = {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0) return false;
  if (current.sa_handler == SIG_IGN) return true;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}
