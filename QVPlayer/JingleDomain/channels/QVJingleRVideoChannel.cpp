/*
 * Converts between the caller's 8-byte media header and the 16-byte frame header used on the
 * stream. Both write calls end in WriteFrame, which checks one whole frame, numbers it and queues
 * it as a single buffer. Both read calls end in ReadFrames, a state machine that goes from frame
 * header to media header to payload and back. Its position lives in members, so a read may stop at
 * any byte and a later one resumes there. Writing and reading use separate locks and share none of
 * this file's counters or positions.
 */
#include "QVPlayer/JingleDomain/channels/QVJingleRVideoChannel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/ByteOrder.h"
#include "base/LogMessage.h"

namespace qvjingle {

void RVideoFrameHeader::Write(uint8_t* out) const {
  talk_base::PutLittleEndian32(out, frame_counter);
  talk_base::PutLittleEndian32(out + 4, payload_length);
  talk_base::PutLittleEndian32(out + 8, 0);
  talk_base::PutLittleEndian32(out + 12, 0);
}

// Fills both fields even when it returns false, which lets ReadFrames log the refused length. The
// largest accepted payload is 1048576 - 16 = 1048560 bytes.
bool RVideoFrameHeader::Parse(const uint8_t* in, RVideoFrameHeader* header) {
  header->frame_counter = talk_base::GetLittleEndian32(in);
  header->payload_length = talk_base::GetLittleEndian32(in + 4);
  // The two reserved words are not read.
  return header->payload_length <= kMaxPayload;
}

QVJingleRVideoChannel::QVJingleRVideoChannel(const std::string& content_name, int value,
                                             JingleChannelOwner* owner, bool sender)
    : QVJingleDataChannel(content_name, value, owner), sender_(sender) {}

QVJingleRVideoChannel::~QVJingleRVideoChannel() {
  // A read admitted through Call may still be using read_mutex_ and the read position, so the
  // shutdown has to happen while those members exist.
  Shutdown();
  LOG(LS_INFO) << " -- ~ QVJingleRVideoChannel ";
}

talk_base::StreamResult QVJingleRVideoChannel::WriteWithTimeout(const void* data, size_t length,
                                                                size_t* written, int* error,
                                                                int seconds) {
  // Zero seconds selects the channel's own write_timeout() instead of meaning no wait.
  return WriteFrame(data, length, written, error, seconds != 0 ? seconds : write_timeout());
}

talk_base::StreamResult QVJingleRVideoChannel::WriteAll(const void* data, size_t length,
                                                        size_t* written, int* error) {
  return WriteFrame(data, length, written, error, -1);
}

talk_base::StreamResult QVJingleRVideoChannel::WriteFrame(const void* data, size_t length,
                                                          size_t* written, int* error,
                                                          int seconds) {
  if (written) *written = 0;
  if (error) *error = 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Must precede the length comparison below: with fewer than 8 bytes the header could not be
  // read, and the unsigned subtraction would wrap.
  if (length < kMediaHeaderSize) return talk_base::SR_ERROR;
  const uint32_t payload_length = talk_base::GetLittleEndian32(bytes);
  // The header's length is the caller's word for how much follows; a frame
  // that says otherwise would send bytes the caller never gave.
  if (payload_length > RVideoFrameHeader::kMaxPayload ||
      payload_length != length - kMediaHeaderSize) {
    LOG(LS_ERROR) << "QVJingleRVideoChannel: frame of " << length << " bytes with payload length "
                  << payload_length << " refused";
    return talk_base::SR_ERROR;
  }
  if (!ready()) return talk_base::SR_ERROR;
  // Held until the frame is queued, so frames enter the queue in the order of their counters.
  std::lock_guard<std::mutex> lock(write_mutex_);
  std::vector<char> frame(RVideoFrameHeader::kSize + payload_length);
  RVideoFrameHeader header;
  header.frame_counter = frame_counter_;
  header.payload_length = payload_length;
  header.Write(reinterpret_cast<uint8_t*>(frame.data()));
  if (payload_length > 0)
    std::memcpy(frame.data() + RVideoFrameHeader::kSize, bytes + kMediaHeaderSize, payload_length);
  const talk_base::StreamResult result = EnqueueWaiting(std::move(frame), seconds);
  // A frame that was not queued leaves the counter alone, so the next one takes the same number
  // and the peer sees no gap.
  if (result != talk_base::SR_SUCCESS) return result;
  ++frame_counter_;
  // Counts the caller's bytes, not those queued: a 100-byte payload reports 108, while 116 go into
  // the queue.
  if (written) *written = length;
  return talk_base::SR_SUCCESS;
}

talk_base::StreamResult QVJingleRVideoChannel::ReadWithTimeout(void* buffer, size_t length,
                                                               size_t* read, int* error,
                                                               int /*seconds*/,
                                                               int /*microseconds*/) {
  return ReadFrames(buffer, length, read, error);
}

talk_base::StreamResult QVJingleRVideoChannel::ReadAll(void* buffer, size_t length, size_t* read,
                                                       int* error, int /*maxTries*/) {
  return ReadFrames(buffer, length, read, error);
}

talk_base::StreamResult QVJingleRVideoChannel::ReadFrames(void* buffer, size_t length,
                                                          size_t* read, int* error) {
  if (read) *read = 0;
  if (error) *error = 0;
  // Counted for the whole read, which keeps its place in this channel's
  // members between the pieces it takes: the channel's end waits for it.
  Call call(this);
  if (!call.admitted()) return talk_base::SR_ERROR;
  std::lock_guard<std::mutex> lock(read_mutex_);
  char* out = static_cast<char*>(buffer);
  size_t filled = 0;
  bool short_read = false;
  while (filled < length && !short_read) {
    switch (phase_) {
      case ReadPhase::kBroken:
        return talk_base::SR_ERROR;
      case ReadPhase::kFrameHeader: {
        // A frame header may arrive in pieces: if an earlier read got 10 of the 16 bytes, this
        // asks for the remaining 6.
        const size_t want = RVideoFrameHeader::kSize - frame_header_have_;
        const int got = ReceiveData(reinterpret_cast<char*>(frame_header_) + frame_header_have_, want);
        if (got < 0) return talk_base::SR_ERROR;
        frame_header_have_ += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < want) {
          short_read = true;
          // Leaves only the switch; short_read is what ends the loop.
          break;
        }
        RVideoFrameHeader header;
        frame_header_have_ = 0;
        if (!RVideoFrameHeader::Parse(frame_header_, &header)) {
          LOG(LS_ERROR) << "QVJingleRVideoChannel: bad frame header, payload length "
                        << header.payload_length;
          phase_ = ReadPhase::kBroken;
          return talk_base::SR_ERROR;
        }
        // The reader's header is built here, with zero where the writer had its time stamp,
        // because that value does not travel.
        talk_base::PutLittleEndian32(media_header_, header.payload_length);
        talk_base::PutLittleEndian32(media_header_ + 4, 0);
        media_header_given_ = 0;
        payload_left_ = header.payload_length;
        phase_ = ReadPhase::kMediaHeader;
        break;
      }
      case ReadPhase::kMediaHeader: {
        const size_t count = std::min(kMediaHeaderSize - media_header_given_, length - filled);
        std::memcpy(out + filled, media_header_ + media_header_given_, count);
        filled += count;
        media_header_given_ += count;
        // A frame without payload goes straight to the next frame header. Entering kPayload with
        // nothing left would ask ReceiveData for zero bytes.
        if (media_header_given_ == kMediaHeaderSize)
          phase_ = payload_left_ > 0 ? ReadPhase::kPayload : ReadPhase::kFrameHeader;
        break;
      }
      case ReadPhase::kPayload: {
        // Never asks past the current frame, so the next frame header is not copied out as
        // payload. With 100 bytes left and room for 300, it takes 100 and the loop goes on to the
        // next frame.
        const size_t want = std::min<size_t>(payload_left_, length - filled);
        const int got = ReceiveData(out + filled, want);
        if (got < 0) return talk_base::SR_ERROR;
        filled += static_cast<size_t>(got);
        payload_left_ -= static_cast<uint32_t>(got);
        if (payload_left_ == 0) phase_ = ReadPhase::kFrameHeader;
        if (static_cast<size_t>(got) < want) short_read = true;
        break;
      }
    }
  }
  if (read) *read = filled;
  if (filled == length) return talk_base::SR_SUCCESS;
  // A partly filled buffer gives SR_BLOCK with its count in *read, and those bytes are already
  // consumed, so the caller must keep them. The end of the stream is reported only by a read that
  // got nothing.
  return filled == 0 && stream_ended() ? talk_base::SR_EOS : talk_base::SR_BLOCK;
}

}  // namespace qvjingle
