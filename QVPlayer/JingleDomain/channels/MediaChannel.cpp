#include "QVPlayer/JingleDomain/channels/MediaChannel.h"

#include <ortp/ortp.h>

#include "QVPlayer/JingleDomain/channels/RtpLibrary.h"
#include "QVPlayer/JingleDomain/channels/RtpSoundSenderReceiver.h"

namespace qvjingle {

MediaChannel::MediaChannel() = default;

MediaChannel::MediaChannel(bool sender) : sender_(sender) {}

MediaChannel::~MediaChannel() = default;

int MediaChannel::relay_port() const { return relay_ ? relay_->port() : -1; }

talk_base::StreamState MediaChannel::GetState() const {
  return closed_ ? talk_base::SS_CLOSED : talk_base::SS_OPEN;
}

talk_base::StreamResult MediaChannel::Read(void*, size_t, size_t*, int*) {
  return talk_base::SR_ERROR;
}

talk_base::StreamResult MediaChannel::Write(const void*, size_t, size_t*, int*) {
  return talk_base::SR_ERROR;
}

void MediaChannel::SetUpSending(int payload_type) {
  RtpLibrary::Init();
  relay_ = std::make_unique<RtpSoundSenderReceiver>(this);
  // This return and the two below leave ok_ unset; what was made so far stays until CloseRtp.
  if (!relay_->bound()) return;
  session_ = rtp_session_new(RTP_SESSION_SENDONLY);
  // The writer may be a device's callback thread: it must never wait.
  rtp_session_set_scheduling_mode(session_, FALSE);
  rtp_session_set_blocking_mode(session_, FALSE);
  rtp_session_set_connected_mode(session_, TRUE);
  rtp_session_enable_rtcp(session_, FALSE);
  rtp_session_set_profile(session_, &av_profile);
  rtp_session_set_payload_type(session_, payload_type);
  // Port -1 lets oRTP pick a free one, so it is read back for Start.
  if (rtp_session_set_local_addr(session_, "127.0.0.1", -1, -1) != 0) return;
  if (rtp_session_set_remote_addr(session_, "127.0.0.1", relay_->port()) != 0) return;
  ok_ = relay_->Start(static_cast<uint16_t>(rtp_session_get_local_port(session_)));
}

void MediaChannel::CloseRtp() {
  relay_.reset();
  if (session_) rtp_session_destroy(session_);
  session_ = nullptr;
}

}  // namespace qvjingle
