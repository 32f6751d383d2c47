/*
 * Passes stream calls through to one channel until that channel signals its destruction, then
 * answers them itself. OnChannelDestroyed sets the gone flag, and nothing clears it again. Each
 * stream call tests the flag before touching the channel, and the calls that return a result take
 * it from Gone. The two calls with a time-out also replace a zero time-out with the adapter's own
 * before they forward.
 */
#include "QVPlayer/JingleDomain/QVStreamAdapter_QVJingleChannel.h"

#include "QVPlayer/JingleDomain/channels/QVJingleBaseChannel.h"

QVStreamAdapter_QVJingleChannel::QVStreamAdapter_QVJingleChannel(
    qvjingle::QVJingleBaseChannel* channel)
    : channel_(channel) {
  // The reference comes before the connection and the destructor undoes the two in reverse order,
  // so the slot is connected only while the channel is held.
  channel_->AddRef();
  channel_->SignalDestroyed.connect(this, &QVStreamAdapter_QVJingleChannel::OnChannelDestroyed);
}

QVStreamAdapter_QVJingleChannel::~QVStreamAdapter_QVJingleChannel() {
  // Disconnected before the reference goes: the channel may end with it.
  channel_->SignalDestroyed.disconnect(this);
  channel_->Release();
}

void QVStreamAdapter_QVJingleChannel::OnChannelDestroyed() { gone_.store(true); }

// Sets the count to 0, so a caller that adds up counts sees no progress from the failed call;
// `count` may be null. The caller's error variable is not passed in and keeps its old value.
talk_base::StreamResult QVStreamAdapter_QVJingleChannel::Gone(size_t* count) {
  if (count) *count = 0;
  return talk_base::SR_ERROR;
}

talk_base::StreamState QVStreamAdapter_QVJingleChannel::GetState() const {
  return gone_ ? talk_base::SS_CLOSED : channel_->GetState();
}

talk_base::StreamResult QVStreamAdapter_QVJingleChannel::Read(void* buffer, size_t length,
                                                               size_t* read, int* error) {
  return gone_ ? Gone(read) : channel_->Read(buffer, length, read, error);
}

talk_base::StreamResult QVStreamAdapter_QVJingleChannel::Write(const void* data, size_t length,
                                                                size_t* written, int* error) {
  return gone_ ? Gone(written) : channel_->Write(data, length, written, error);
}

void QVStreamAdapter_QVJingleChannel::Close() {
  // Closing after the channel is gone does nothing, since GetState already reports the stream as
  // closed.
  if (!gone_) channel_->Close();
}

talk_base::StreamResult QVStreamAdapter_QVJingleChannel::ReadWithTimeout(
    void* buffer, size_t length, size_t* read, int* error, int seconds, int microseconds) {
  if (gone_) return Gone(read);
  // The adapter's own time-out stands for "the stream's default".
  if (seconds == 0 && microseconds == 0) seconds = read_timeout();
  // Only a pair of zeros takes the default: 0 seconds with 500 microseconds goes through
  // unchanged.
  return channel_->ReadWithTimeout(buffer, length, read, error, seconds, microseconds);
}

talk_base::StreamResult QVStreamAdapter_QVJingleChannel::WriteWithTimeout(
    const void* data, size_t length, size_t* written, int* error, int seconds) {
  if (gone_) return Gone(written);
  // There is no microseconds part here, so zero seconds alone selects the adapter's write
  // time-out.
  if (seconds == 0) seconds = write_timeout();
  return channel_->WriteWithTimeout(data, length, written, error, seconds);
}

talk_base::StreamResult QVStreamAdapter_QVJingleChannel::ReadAll(void* buffer, size_t length,
                                                                  size_t* read, int* error,
                                                                  int maxTries) {
  return gone_ ? Gone(read) : channel_->ReadAll(buffer, length, read, error, maxTries);
}

talk_base::StreamResult QVStreamAdapter_QVJingleChannel::WriteAll(const void* data, size_t length,
                                                                   size_t* written, int* error) {
  return gone_ ? Gone(written) : channel_->WriteAll(data, length, written, error);
}
