#include "QVPlayer/JingleDomain/channels/RtpLibrary.h"

#include <ortp/ortp.h>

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

}  // namespace qvjingle
