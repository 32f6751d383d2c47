/*
 * Ties a reliable media channel to one session content and relays its signals. The constructor
 * listens for the media channel's destruction, which clears the held pointer; Connect adds the
 * writable signal and starts the transport. The media channel's pointer is copied under the lock
 * and used after it is released.
 */
#include "QVPlayer/JingleDomain/channels/ControlChannel.h"

#include "QVPlayer/JingleDomain/channels/ControlMediaChannel.h"
#include "QVPlayer/JingleDomain/channels/JingleChannelOwner.h"

namespace qvjingle {

ControlChannel::ControlChannel(talk_base::Thread* thread, ControlMediaChannel* media_channel,
                               cricket::BaseSession* session, const std::string& content_name,
                               const std::string& channel_name, JingleChannelOwner* engine)
    : thread_(thread),
      session_(session),
      content_name_(content_name),
      channel_name_(channel_name),
      engine_(engine),
      media_channel_(media_channel) {
  if (media_channel_ != nullptr)
    media_channel_->SignalDestroyed.connect(this, &ControlChannel::OnMediaDestroyed);
}

ControlChannel::~ControlChannel() {
  ControlMediaChannel* media_channel = nullptr;
  {
    // The lock covers the copy alone, so the engine is called below without it.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    media_channel = media_channel_;
  }
  // Disconnected first: the engine's destruction of the media channel
  // below reaches no slot of ours.
  disconnect_all();
  // Without an engine the media channel is left undeleted: this class does not own it.
  if (media_channel != nullptr && engine_ != nullptr) engine_->DestroyChannel(media_channel);
}

bool ControlChannel::Connect() {
  ControlMediaChannel* media_channel = this->media_channel();
  if (media_channel == nullptr) return false;
  // Connected before the transport starts, so a writable signal raised during the start is not
  // missed.
  media_channel->SignalWritable.connect(this, &ControlChannel::OnMediaWritable);
  return media_channel->ConnectTransport(session_, thread_, content_name_, channel_name_);
}

void ControlChannel::Enable(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  enabled_ = enable;
}

bool ControlChannel::enabled() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return enabled_;
}

ControlMediaChannel* ControlChannel::media_channel() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return media_channel_;
}

void ControlChannel::OnMediaWritable(ControlMediaChannel* /*channel*/) { SignalWritableState(this); }

void ControlChannel::OnMediaDestroyed() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  media_channel_ = nullptr;
}

}  // namespace qvjingle
