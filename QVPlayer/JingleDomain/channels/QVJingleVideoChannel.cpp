/*
 * Carries video as whole frames over RTP, in one direction per object, fixed at construction.
 * Going out, both write methods lead through WriteFrame to SendData, which has the fragmenter emit
 * payloads into the RTP session. Coming in, OnPacketReceived pushes datagrams into the loopback
 * socket, the receiver unpacks them into OnRtpPayload, and slots_ holds frames until ReadFrame
 * takes one. closed_ cuts across both directions: once it is set, reads end the stream and an
 * active sender's writes fail.
 */
#include "QVPlayer/JingleDomain/channels/QVJingleVideoChannel.h"

#include <ortp/ortp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "QVPlayer/JingleDomain/channels/ORtpReceiverThread.h"

namespace qvjingle {

QVJingleVideoChannel::QVJingleVideoChannel(bool sender, size_t slot_size)
    : VideoMediaChannel(sender) {
  // A sender leaves slots_, loopback_ and receiver_ null, which is why later code tests slots_
  // before using it.
  if (sender_) {
    SetUpSending(kPayloadType);
    return;
  }
  slots_ = std::make_unique<VideoFrameSlots>(slot_size);
  loopback_ = std::make_unique<LoopbackUdpSocket>();
  if (!loopback_->ok()) return;
  // The pairing has a fixed order: the receiver is given the hop's port, and the hop can connect
  // back only once the receiver has a port of its own.
  receiver_ = std::make_unique<ORtpReceiverThread>(this, loopback_->port(), kPayloadType,
                                                   kTimeStampStep);
  ok_ = receiver_->ok() && loopback_->ConnectTo(receiver_->port());
}

QVJingleVideoChannel::~QVJingleVideoChannel() {
  // Cancel first (a receiver waiting for a slot, a reader waiting for a
  // frame), then join.
  closed_ = true;
  if (slots_) slots_->Close();
  // Goes while slots_ still exists, because the receiver's payloads land there through
  // OnRtpPayload.
  receiver_.reset();
  CloseRtp();
}

void QVJingleVideoChannel::Close() {
  closed_ = true;
  if (slots_) slots_->Close();
}

talk_base::StreamResult QVJingleVideoChannel::WriteWithTimeout(const void* data, size_t length,
                                                               size_t* written, int* error,
                                                               int /*seconds*/) {
  return WriteFrame(data, length, written, error);
}

talk_base::StreamResult QVJingleVideoChannel::WriteAll(const void* data, size_t length,
                                                       size_t* written, int* error) {
  return WriteFrame(data, length, written, error);
}

// A frame the channel does not send (not sending yet) is reported as
// blocked with nothing written; a failed or refused frame as an error.
talk_base::StreamResult QVJingleVideoChannel::WriteFrame(const void* data, size_t length,
                                                         size_t* written, int* error) {
  if (error) *error = 0;
  const int sent = SendData(static_cast<const char*>(data), length);
  if (written) *written = sent > 0 ? static_cast<size_t>(sent) : 0;
  if (sent < 0) {
    // The close is tested first, so an oversized frame written after Close gives EPIPE rather than
    // EMSGSIZE.
    if (error) *error = closed_ ? EPIPE : (length > VideoFragmenter::kMaxFrameLength ? EMSGSIZE : EIO);
    return talk_base::SR_ERROR;
  }
  // SendData gives 0 for an empty frame as well as for a channel that is not sending; the length
  // tells them apart.
  if (sent == 0) return length == 0 ? talk_base::SR_SUCCESS : talk_base::SR_BLOCK;
  return talk_base::SR_SUCCESS;
}

talk_base::StreamResult QVJingleVideoChannel::ReadWithTimeout(void* buffer, size_t length,
                                                              size_t* read, int* error,
                                                              int /*seconds*/,
                                                              int /*microseconds*/) {
  // The caller's timeout is ignored: the wait is kReadWait, one second, whatever was asked for.
  return ReadOneFrame(buffer, length, read, error);
}

talk_base::StreamResult QVJingleVideoChannel::ReadAll(void* buffer, size_t length, size_t* read,
                                                      int* error, int /*maxTries*/) {
  return ReadOneFrame(buffer, length, read, error);
}

talk_base::StreamResult QVJingleVideoChannel::ReadOneFrame(void* buffer, size_t length,
                                                           size_t* read, int* error) {
  if (error) *error = 0;
  if (read) *read = 0;
  if (closed_) return talk_base::SR_EOS;
  if (length < sizeof(VideoFrameDescriptor)) {
    if (error) *error = EINVAL;
    return talk_base::SR_ERROR;
  }
  const int frame_length = ReceiveData(static_cast<char*>(buffer), length);
  if (frame_length < 0) {
    if (error) *error = EPIPE;
    return talk_base::SR_ERROR;
  }
  // closed_ is looked at again because Close can come during the wait; otherwise an empty wait is
  // only SR_BLOCK and the caller may retry.
  if (frame_length == 0) return closed_ ? talk_base::SR_EOS : talk_base::SR_BLOCK;
  // Counts the descriptor, not the picture: a 5000-byte frame still reads as
  // sizeof(VideoFrameDescriptor) bytes, with 5000 in its frame_length.
  if (read) *read = sizeof(VideoFrameDescriptor);
  return talk_base::SR_SUCCESS;
}

int QVJingleVideoChannel::SendData(const char* data, size_t length) {
  if (!sender_ || !sending_) return 0;
  if (!ok_ || closed_ || !ready()) return -1;
  if (length == 0) return 0;
  std::lock_guard<std::mutex> lock(send_mutex_);
  // Steps once per frame, so all its fragments share one stamp: 8 for the first frame, 16 for the
  // second. A frame that fails has used up its stamp too.
  time_stamp_ += kTimeStampStep;
  const bool sent = fragmenter_.SendFrame(
      reinterpret_cast<const uint8_t*>(data), length, 0,
      [this](const uint8_t* payload, size_t payload_length) {
        return rtp_session_send_with_ts(session_, payload, static_cast<int>(payload_length),
                                        time_stamp_) >= 0;
      });
  return sent ? static_cast<int>(length) : -1;
}

int QVJingleVideoChannel::ReceiveData(char* buffer, size_t length) {
  if (!ready() || sender_ || !ok_ || length < sizeof(VideoFrameDescriptor)) return -1;
  VideoFrameDescriptor frame;
  const int frame_length = ReadFrame(&frame);
  // The caller's char buffer promises no alignment, so the descriptor is copied in as bytes.
  if (frame_length > 0) std::memcpy(buffer, &frame, sizeof(frame));
  return frame_length;
}

int QVJingleVideoChannel::ReadFrame(VideoFrameDescriptor* frame, std::chrono::milliseconds wait) {
  if (!slots_ || !slots_->ReadFrame(frame, wait)) return 0;
  return frame->frame_length;
}

void QVJingleVideoChannel::OnPacketReceived(const char* data, size_t length) {
  if (sender_ || !ok_) return;
  // A 3000-byte packet goes on as its first 2048 bytes. The result is not looked at, so a failed
  // send is simply a lost packet.
  loopback_->Send(data, std::min(length, kMaxDatagram));
}

void QVJingleVideoChannel::OnRtpPayload(const char* data, size_t length) {
  if (slots_) slots_->OnFragment(reinterpret_cast<const uint8_t*>(data), length);
}

bool QVJingleVideoChannel::SetRender(bool /*render*/) { return true; }

bool QVJingleVideoChannel::SetSend(bool send) {
  // Read at the start of SendData, so a frame already being cut up still goes out whole after a
  // switch to false.
  sending_ = send;
  return true;
}

}  // namespace qvjingle
