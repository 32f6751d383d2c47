#include "QVPlayer/JingleDomain/channels/ORtpReceiverThread.h"

#include <ortp/ortp.h>

#include "QVPlayer/JingleDomain/channels/MediaChannel.h"
#include "QVPlayer/JingleDomain/channels/RtpLibrary.h"

namespace qvjingle {

namespace {

constexpr int kJitterCompensationMs = 15;
constexpr int kReceiveBufferSize = 2048;
// Room for a whole 1 MiB frame's fragments and the next frame's.
constexpr int kQueuedPackets = 1200;
constexpr int kSocketBuffer = 4 * 1024 * 1024;

void ResetOnSsrcChange(RtpSession* session, void* /*a*/, void* /*b*/, void* /*c*/) {
  rtp_session_reset(session);
}

}  // namespace

ORtpReceiverThread::ORtpReceiverThread(MediaChannel* channel, uint16_t feeder_port,
                                       int payload_type, uint32_t time_stamp_step)
    : channel_(channel), time_stamp_step_(time_stamp_step) {
  RtpLibrary::StartScheduler();
  if (!socket_.ok() || !rtcp_socket_.ok() || !socket_.ConnectTo(feeder_port)) return;
  socket_.SetReceiveBuffer(kSocketBuffer);
  session_ = rtp_session_new(RTP_SESSION_RECVONLY);
  rtp_session_set_scheduling_mode(session_, TRUE);
  rtp_session_set_blocking_mode(session_, FALSE);
  rtp_session_set_connected_mode(session_, TRUE);
  rtp_session_set_symmetric_rtp(session_, TRUE);
  rtp_session_enable_rtcp(session_, FALSE);
  JBParameters jitter;
  rtp_session_get_jitter_buffer_params(session_, &jitter);
  jitter.nom_size = kJitterCompensationMs;
  jitter.adaptive = FALSE;
  jitter.max_packets = kQueuedPackets;
  rtp_session_set_jitter_buffer_params(session_, &jitter);
  rtp_session_set_profile(session_, &av_profile);
  rtp_session_set_payload_type(session_, payload_type);
  rtp_session_set_recv_buf_size(session_, kReceiveBufferSize);
  rtp_session_signal_connect(session_, "ssrc_changed", &ResetOnSsrcChange, nullptr);
  rtp_session_set_sockets(session_, socket_.fd(), rtcp_socket_.fd());
  session_set_ = session_set_new();
  thread_ = std::thread(&ORtpReceiverThread::Run, this);
}

ORtpReceiverThread::~ORtpReceiverThread() {
  Stop();
  if (session_) rtp_session_destroy(session_);
  if (session_set_) session_set_destroy(session_set_);
}

void ORtpReceiverThread::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ORtpReceiverThread::Run() {
  while (!stop_) ReceiveOnce();
}

// One turn: wait for the scheduler's report (bounded, so a stop is seen),
// then drain what is due. A wait that runs out is a turn too, as a report
// can be lost (see RtpLibrary::AwaitReport): a lost report then costs one
// wait, not the session, whose datagrams would otherwise stay in the socket
// for good (a burst such as a picture's fragments among them).
void ORtpReceiverThread::ReceiveOnce() {
  RtpLibrary::AwaitReport(session_set_, session_);
  while (!stop_) {
    mblk_t* packet = rtp_session_recvm_with_ts(session_, time_stamp_);
    if (packet == nullptr) break;
    unsigned char* payload = nullptr;
    const int length = rtp_get_payload(packet, &payload);
    if (length > 0) channel_->OnRtpPayload(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
    freemsg(packet);
  }
  time_stamp_ += time_stamp_step_;
}

}  // namespace qvjingle
