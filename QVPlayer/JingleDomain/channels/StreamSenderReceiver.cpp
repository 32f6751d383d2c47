/*
 * Moves bytes between a data channel and an attached stream, with a message thread for the writes.
 * PumpWrites pops blocks from the channel and reposts kMsgPump while the stream takes them; once
 * blocked, it resumes on the stream's write event. Incoming bytes go one of three ways, chosen in
 * HandleReadable: to a caller waiting in Read, to SignalRead's listeners, or to the channel's
 * OnDataReceived. mutex_ guards the stream pointer and the flags, and wake_count_ tells waiting
 * readers that something has changed.
 */
#include "QVPlayer/JingleDomain/channels/StreamSenderReceiver.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "QVPlayer/JingleDomain/channels/QVJingleDataChannel.h"
#include "base/LogMessage.h"

namespace qvjingle {

StreamSenderReceiver::StreamSenderReceiver(QVJingleDataChannel* channel) : channel_(channel) {
  SetName("pump", channel);
  Start();
}

StreamSenderReceiver::~StreamSenderReceiver() {
  // Ends the thread before the members that its messages use are destroyed.
  Stop();
  LOG(LS_INFO) << " -- ~ StreamSenderReceiver.";
}

void StreamSenderReceiver::Attach(talk_base::StreamInterface* stream) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_ = stream;
    attached_ = true;
    closed_ = false;
  }
  // Connected after the state is set, so an event that comes at once finds stream_ in place.
  stream->SignalEvent.connect(this, &StreamSenderReceiver::OnChannelMessage);
  Post(this, kMsgPump);
}

void StreamSenderReceiver::Detach() {
  talk_base::StreamInterface* stream = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap leaves null behind, so a second Detach has nothing to disconnect.
    std::swap(stream, stream_);
    attached_ = false;
    closed_ = true;
    ++wake_count_;
  }
  readable_.notify_all();
  if (stream != nullptr) stream->SignalEvent.disconnect(this);
}

void StreamSenderReceiver::SetPullMode(bool pull) {
  std::lock_guard<std::mutex> lock(mutex_);
  pull_ = pull;
}

bool StreamSenderReceiver::pull_mode() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pull_;
}

bool StreamSenderReceiver::closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

void StreamSenderReceiver::set_silence_ms(int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  silence_ms_ = ms;
}

talk_base::StreamInterface* StreamSenderReceiver::AttachedStream() {
  std::lock_guard<std::mutex> lock(mutex_);
  return attached_ ? stream_ : nullptr;
}

int StreamSenderReceiver::Read(char* buffer, size_t length) {
  length = std::min<size_t>(length, INT_MAX);
  // Held for the whole call, so that two readers take turns and their bytes do not interleave.
  // mutex_ is let go around each stream read, leaving events free to come in.
  std::lock_guard<std::mutex> one_reader(read_lock_);
  std::unique_lock<std::mutex> lock(mutex_);
  // A close event alone does not stop reading: the stream stays attached, and what it still holds
  // can be fetched.
  if (stream_ == nullptr || (closed_ && !attached_)) return 0;
  if (!pull_) {
    talk_base::StreamInterface* stream = stream_;
    lock.unlock();
    size_t read = 0;
    int error = 0;
    const talk_base::StreamResult result =
        stream->Read(buffer, std::min(length, kReadChunk), &read, &error);
    if (result == talk_base::SR_SUCCESS) return static_cast<int>(read);
    return result == talk_base::SR_ERROR ? -1 : 0;
  }
  size_t got = 0;
  while (got < length && stream_ != nullptr) {
    talk_base::StreamInterface* stream = stream_;
    // Taken before the read, so that an event between the read and the wait is not missed: if seen
    // is 5 and WakeReaders makes it 6 meanwhile, the wait ends at once.
    const uint64_t seen = wake_count_;
    lock.unlock();
    size_t read = 0;
    int error = 0;
    const talk_base::StreamResult result =
        stream->Read(buffer + got, std::min(length - got, kReadChunk), &read, &error);
    lock.lock();
    if (result == talk_base::SR_SUCCESS) {
      got += read;
      continue;
    }
    // Bytes already gathered outrank the error: with 300 in hand the caller gets 300, and -1 only
    // with none.
    if (result == talk_base::SR_ERROR) return got > 0 ? static_cast<int>(got) : -1;
    // closed_ is tested only after a read gave nothing, so bytes that came before the close are
    // drained first.
    if (result == talk_base::SR_EOS || closed_) break;
    // Whatever was taken already is the caller's, whether bytes come again
    // or not.
    if (!readable_.wait_for(lock, std::chrono::milliseconds(silence_ms_),
                            [&] { return wake_count_ != seen || closed_; }))
      break;
  }
  return static_cast<int>(got);
}

void StreamSenderReceiver::OnMessage(talk_base::Message* msg) {
  if (msg->message_id == kMsgPump) PumpWrites();
}

void StreamSenderReceiver::PumpWrites() {
  talk_base::StreamInterface* stream = AttachedStream();
  if (stream == nullptr) return;
  // A block partly written is finished before another is popped: if 600 of 1000 bytes went, the
  // next pass starts at offset 600.
  if (write_offset_ >= writing_.size()) {
    writing_.clear();
    write_offset_ = 0;
    if (!channel_->PopOutgoing(&writing_) || writing_.empty()) return;
  }
  size_t written = 0;
  int error = 0;
  // Blocked or failed: a write event (or the close) comes next.
  if (stream->Write(writing_.data() + write_offset_, writing_.size() - write_offset_, &written,
                    &error) != talk_base::SR_SUCCESS)
    return;
  write_offset_ += written;
  // One write per message, so other messages on this thread get their turn between writes.
  Post(this, kMsgPump);
}

// Events may come together in one call (the stream merges those not yet
// delivered): each is handled, reads before the close so that nothing
// pushed is lost behind it.
void StreamSenderReceiver::OnChannelMessage(talk_base::StreamInterface* stream, int events,
                                            int /*error*/) {
  if (events & talk_base::SE_OPEN) {
    LOG_TAG(LS_INFO, "OnChannelMessage") << "SSR OPEN";
    Post(this, kMsgPump);
    SignalOpen();
  } else if (events & talk_base::SE_WRITE) {
    LOG_TAG(LS_VERBOSE, "OnChannelMessage") << "SSR SE_WRITE";
    Post(this, kMsgPump);
  }
  if (events & talk_base::SE_READ) {
    if ((events & talk_base::SE_OPEN) == 0) LOG_TAG(LS_VERBOSE, "OnChannelMessage") << "SSR SE_READ";
    HandleReadable(stream);
  }
  if (events & talk_base::SE_CLOSE) {
    LOG_TAG(LS_INFO, "OnChannelMessage") << "SSR SE_CLOSE";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      ++wake_count_;
    }
    readable_.notify_all();
    channel_->PostStreamClosed();
  }
}

void StreamSenderReceiver::HandleReadable(talk_base::StreamInterface* stream) {
  // The bytes stay in the stream; the woken Read fetches them on its caller's thread.
  if (pull_mode()) {
    WakeReaders();
    return;
  }
  // A listener takes over the reading entirely, and OnDataReceived is not called.
  if (!SignalRead.is_empty()) {
    SignalRead(stream);
    return;
  }
  if (read_buffer_.empty()) read_buffer_.resize(kReadChunk);
  // Everything there is: the stream tells of new bytes, not of bytes left.
  for (;;) {
    size_t read = 0;
    int error = 0;
    if (stream->Read(read_buffer_.data(), read_buffer_.size(), &read, &error) !=
            talk_base::SR_SUCCESS ||
        read == 0)
      break;
    channel_->OnDataReceived(read_buffer_.data(), read);
  }
}

void StreamSenderReceiver::WakeReaders() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under the lock that a waiter holds while it tests the count; otherwise the
    // notification could fall between its test and its sleep.
    ++wake_count_;
  }
  readable_.notify_all();
}

}  // namespace qvjingle
