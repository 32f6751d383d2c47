#include "QVPlayer/JingleDomain/channels/QVJingleSoundChannel.h"

#include <ortp/ortp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "QVPlayer/JingleDomain/channels/RtpLibrary.h"
#include "base/ByteOrder.h"
#include "base/LogMessage.h"

namespace qvjingle {

namespace {

constexpr int kJitterCompensationMs = 15;

// A new sender SSRC restarts the session's sequence and time-stamp state.
void ResetOnSsrcChange(RtpSession* session, void* /*a*/, void* /*b*/, void* /*c*/) {
  rtp_session_reset(session);
}

}  // namespace

QVJingleSoundChannel::QVJingleSoundChannel(bool sender) : SoundMediaChannel(sender) {
  if (sender_) {
    SetUpSending(kPayloadType);
  } else {
    SetUpReceiver();
  }
}

void QVJingleSoundChannel::SetUpReceiver() {
  RtpLibrary::StartScheduler();
  loopback_ = std::make_unique<LoopbackUdpSocket>();
  if (!loopback_->ok()) return;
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
  rtp_session_set_jitter_buffer_params(session_, &jitter);
  rtp_session_set_profile(session_, &av_profile);
  rtp_session_set_payload_type(session_, kPayloadType);
  rtp_session_set_recv_buf_size(session_, static_cast<int>(kReceiveBundleSize));
  rtp_session_signal_connect(session_, "ssrc_changed", &ResetOnSsrcChange, nullptr);
  // The session reads a socket of ours that is connected to our loopback
  // socket, so the kernel lets in datagrams from that socket alone.
  session_socket_ = std::make_unique<LoopbackUdpSocket>();
  session_rtcp_socket_ = std::make_unique<LoopbackUdpSocket>();
  if (!session_socket_->ok() || !session_rtcp_socket_->ok()) return;
  if (!session_socket_->ConnectTo(loopback_->port()) ||
      !loopback_->ConnectTo(session_socket_->port()))
    return;
  rtp_session_set_sockets(session_, session_socket_->fd(), session_rtcp_socket_->fd());
  session_set_ = session_set_new();
  ok_ = true;
}

QVJingleSoundChannel::~QVJingleSoundChannel() {
  closed_ = true;
  // A read in progress ends within its wait's bound and sees the flag.
  std::lock_guard<std::mutex> reading(read_mutex_);
  CloseRtp();
  TearDownReceiver();
  if (!sender_) LOG(LS_INFO) << " -- ~ QVJingleSoundChannel";
}

void QVJingleSoundChannel::TearDownReceiver() {
  if (session_set_) session_set_destroy(session_set_);
  session_set_ = nullptr;
  // The library does not close sockets it was given.
  session_socket_.reset();
  session_rtcp_socket_.reset();
  loopback_.reset();
}

bool QVJingleSoundChannel::SetSender(bool sender) {
  std::lock_guard<std::mutex> writing(write_mutex_);
  // A read in progress ends within its wait's bound.
  std::lock_guard<std::mutex> reading(read_mutex_);
  std::lock_guard<std::mutex> sending(send_mutex_);
  std::lock_guard<std::mutex> receiving(receive_mutex_);
  if (sender == sender_) return ok_;
  LOG(LS_INFO) << "QVJingleSoundChannel: now " << (sender ? "sending" : "receiving");
  ok_ = false;
  CloseRtp();
  TearDownReceiver();
  bundle_out_.Reset();
  bundle_in_.Load(0);
  payload_pending_ = false;
  send_time_stamp_ = 0;
  receive_time_stamp_ = 0;
  sender_ = sender;
  if (sender) {
    SetUpSending(kPayloadType);
  } else {
    SetUpReceiver();
  }
  return ok_;
}

int QVJingleSoundChannel::receive_port() const {
  return session_socket_ ? session_socket_->port() : -1;
}

void QVJingleSoundChannel::Close() {
  if (closed_.exchange(true)) return;
  // A lone frame would otherwise wait for a pair that never comes.
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (bundle_out_.count() > 0) {
    int error = 0;
    SendBundle(&error);
  }
}

talk_base::StreamResult QVJingleSoundChannel::WriteWithTimeout(const void* data, size_t length,
                                                               size_t* written, int* error,
                                                               int /*seconds*/) {
  return BundleFrame(data, length, written, error);
}

talk_base::StreamResult QVJingleSoundChannel::WriteAll(const void* data, size_t length,
                                                       size_t* written, int* error) {
  return BundleFrame(data, length, written, error);
}

talk_base::StreamResult QVJingleSoundChannel::BundleFrame(const void* data, size_t length,
                                                          size_t* written, int* error) {
  int ignored_error = 0;
  if (error == nullptr) error = &ignored_error;
  *error = 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length < kFrameHeaderSize) {
    *error = EINVAL;
    if (written) *written = 0;
    return talk_base::SR_ERROR;
  }
  const uint32_t frame_length = talk_base::GetLittleEndian32(bytes);
  if (frame_length == 0) return talk_base::SR_SUCCESS;
  // The header's length must be what follows it, or the bundle would lie.
  if (frame_length != length - kFrameHeaderSize || closed_) {
    *error = closed_ ? EPIPE : EINVAL;
    if (written) *written = 0;
    return talk_base::SR_ERROR;
  }
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (!bundle_out_.FitsAlone(frame_length)) {
    *error = EMSGSIZE;
    if (written) *written = 0;
    return talk_base::SR_ERROR;
  }
  if (!bundle_out_.Fits(frame_length)) {
    // The pair would not fit: the held frame goes alone.
    const talk_base::StreamResult flushed = SendBundle(error);
    if (flushed != talk_base::SR_SUCCESS) {
      if (written) *written = 0;
      return flushed;
    }
  }
  bundle_out_.Append(bytes + kFrameHeaderSize, frame_length);
  if (!bundle_out_.full()) {
    if (written) *written = length;
    return talk_base::SR_SUCCESS;
  }
  const talk_base::StreamResult sent = SendBundle(error);
  if (written) *written = sent == talk_base::SR_SUCCESS ? length : 0;
  return sent;
}

// Under the write lock. A bundle that the channel does not send (not
// sending yet) is dropped and reported as blocked; a failure is an error.
talk_base::StreamResult QVJingleSoundChannel::SendBundle(int* error) {
  const int sent = SendData(reinterpret_cast<const char*>(bundle_out_.data()), bundle_out_.size());
  bundle_out_.Reset();
  if (sent < 0) {
    *error = EPIPE;
    return talk_base::SR_ERROR;
  }
  return sent == 0 ? talk_base::SR_BLOCK : talk_base::SR_SUCCESS;
}

talk_base::StreamResult QVJingleSoundChannel::ReadWithTimeout(void* buffer, size_t length,
                                                              size_t* read, int* error,
                                                              int /*seconds*/,
                                                              int /*microseconds*/) {
  int ignored_error = 0;
  if (error == nullptr) error = &ignored_error;
  size_t ignored_read = 0;
  if (read == nullptr) read = &ignored_read;
  *error = 0;
  *read = 0;
  std::lock_guard<std::mutex> lock(read_mutex_);
  if (closed_) return talk_base::SR_EOS;
  if (payload_pending_) return ReadPayload(buffer, length, read);
  if (length == kFrameHeaderSize) return ReadHeader(buffer, read, error);
  *error = EINVAL;  // a payload read without its header
  return talk_base::SR_ERROR;
}

talk_base::StreamResult QVJingleSoundChannel::ReadAll(void* buffer, size_t length, size_t* read,
                                                      int* error, int /*maxTries*/) {
  return ReadWithTimeout(buffer, length, read, error, 0, 0);
}

// Under the read lock. Every second header read (or the one after a lone
// frame) takes the next packet; an empty wait is reported as blocked.
talk_base::StreamResult QVJingleSoundChannel::ReadHeader(void* buffer, size_t* read, int* error) {
  if (bundle_in_.exhausted()) {
    const int received =
        ReceiveData(reinterpret_cast<char*>(bundle_in_.buffer()), bundle_in_.capacity());
    if (received < 0) {
      *error = EPIPE;
      return talk_base::SR_ERROR;
    }
    if (received == 0) return talk_base::SR_BLOCK;
    bundle_in_.Load(static_cast<size_t>(received));
  }
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  if (!bundle_in_.Next(&payload, &length)) return talk_base::SR_BLOCK;  // a broken bundle
  auto* header = static_cast<uint8_t*>(buffer);
  talk_base::PutLittleEndian32(header, length);
  talk_base::PutLittleEndian32(header + 4, 0);
  frame_payload_ = payload;
  frame_length_ = length;
  payload_pending_ = length > 0;
  *read = kFrameHeaderSize;
  return talk_base::SR_SUCCESS;
}

talk_base::StreamResult QVJingleSoundChannel::ReadPayload(void* buffer, size_t length,
                                                          size_t* read) {
  const size_t copied = std::min<size_t>(frame_length_, length);
  if (copied > 0) std::memcpy(buffer, frame_payload_, copied);
  payload_pending_ = false;
  *read = copied;
  return talk_base::SR_SUCCESS;
}

int QVJingleSoundChannel::SendData(const char* data, size_t length) {
  if (!ready()) return -1;
  return SendFrame(data, length, true);
}

int QVJingleSoundChannel::ReceiveData(char* buffer, size_t length) {
  if (!ready()) return -1;
  return ReadFrame(buffer, length);
}

int QVJingleSoundChannel::SendFrame(const char* data, size_t length, bool new_frame) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  if (!sender_ || !sending_) return 0;
  if (!ok_) return -1;
  if (new_frame) send_time_stamp_ += kTimeStampStep;
  const int sent = rtp_session_send_with_ts(session_, reinterpret_cast<const uint8_t*>(data),
                                            static_cast<int>(length), send_time_stamp_);
  return sent < 0 ? -1 : static_cast<int>(length);
}

// Reading thread, under the read lock. The wait for the scheduler is
// bounded, so a read ends (and the channel's end, which waits for it, comes)
// even when the library never reports the session due again; the session is
// asked after a wait that ran out as well (see RtpLibrary::AwaitReport).
int QVJingleSoundChannel::ReadFrame(char* buffer, size_t capacity) {
  if (sender_ || !ok_ || closed_) return -1;
  RtpLibrary::AwaitReport(session_set_, session_);
  int result = 0;
  if (mblk_t* packet = rtp_session_recvm_with_ts(session_, receive_time_stamp_)) {
    unsigned char* payload = nullptr;
    const int payload_length = rtp_get_payload(packet, &payload);
    if (payload_length > 0) {
      result = static_cast<int>(std::min<size_t>(static_cast<size_t>(payload_length), capacity));
      std::memcpy(buffer, payload, static_cast<size_t>(result));
    }
    freemsg(packet);
  }
  receive_time_stamp_ += kTimeStampStep;
  return result;
}

void QVJingleSoundChannel::OnPacketReceived(const char* data, size_t length) {
  std::lock_guard<std::mutex> lock(receive_mutex_);
  if (sender_ || !ok_) return;
  loopback_->Send(data, std::min<size_t>(length, kReceiveBundleSize));
}

void QVJingleSoundChannel::OnRtpPayload(const char* /*data*/, size_t /*length*/) {}

bool QVJingleSoundChannel::SetPlayout(bool /*playout*/) { return true; }

bool QVJingleSoundChannel::SetSend(int mode) {
  sending_ = mode == SEND_MICROPHONE;
  return true;
}

}  // namespace qvjingle
