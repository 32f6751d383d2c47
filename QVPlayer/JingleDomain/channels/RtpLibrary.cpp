#include "QVPlayer/JingleDomain/channels/RtpLibrary.h"

#include <ortp/ortp.h>
#include <sys/time.h>

#include <mutex>

namespace qvjingle {

namespace {
std::once_flag g_init_once;
std::once_flag g_scheduler_once;
}  // namespace

void RtpLibrary::Init() {
  std::call_once(g_init_once, [] {
    ortp_init();
    // The library's own lines would otherwise go to stderr at every level.
    ortp_set_log_level_mask("ortp", ORTP_ERROR | ORTP_FATAL);
  });
}

void RtpLibrary::StartScheduler() {
  Init();
  std::call_once(g_scheduler_once, [] { ortp_scheduler_init(); });
}

bool RtpLibrary::AwaitReport(_SessionSet* set, _RtpSession* session) {
  session_set_set(set, session);
  timeval bound{0, kReportWaitUs};
  const int ready = session_set_timedselect(set, nullptr, nullptr, &bound);
  // The library answers -1 once the bound has passed.
  return ready > 0 && session_set_is_set(set, session);
}

}  // namespace qvjingle
