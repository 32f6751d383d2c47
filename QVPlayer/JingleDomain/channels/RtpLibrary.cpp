#include "QVPlayer/JingleDomain/channels/RtpLibrary.h"

#include <ortp/ortp.h>
#include <sys/time.h>

#include <mutex>

namespace qvjingle {

namespace {

constexpr int kJitterCompensationMs = 15;

std::once_flag g_init_once;
std::once_flag g_scheduler_once;

// A new sender SSRC restarts the session's sequence and time-stamp state.
void ResetOnSsrcChange(RtpSession* session, void* /*a*/, void* /*b*/, void* /*c*/) {
  rtp_session_reset(session);
}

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

RtpSession* RtpLibrary::NewReceiveSession(int payload_type, int receive_size, int max_packets) {
  RtpSession* session = rtp_session_new(RTP_SESSION_RECVONLY);
  rtp_session_set_scheduling_mode(session, TRUE);
  rtp_session_set_blocking_mode(session, FALSE);
  rtp_session_set_connected_mode(session, TRUE);
  rtp_session_set_symmetric_rtp(session, TRUE);
  rtp_session_enable_rtcp(session, FALSE);
  JBParameters jitter;
  rtp_session_get_jitter_buffer_params(session, &jitter);
  jitter.nom_size = kJitterCompensationMs;
  jitter.adaptive = FALSE;
  if (max_packets > 0) jitter.max_packets = max_packets;
  rtp_session_set_jitter_buffer_params(session, &jitter);
  rtp_session_set_profile(session, &av_profile);
  rtp_session_set_payload_type(session, payload_type);
  rtp_session_set_recv_buf_size(session, receive_size);
  rtp_session_signal_connect(session, "ssrc_changed", &ResetOnSsrcChange, nullptr);
  return session;
}

}  // namespace qvjingle
