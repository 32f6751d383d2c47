#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_CONTROLCHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_CONTROLCHANNEL_H_

#include <mutex>
#include <string>

#include "base/sigslot.h"

namespace cricket {
class BaseSession;
}
namespace talk_base {
class Thread;
}

namespace qvjingle {

class ControlMediaChannel;
class JingleChannelOwner;

// What the channel manager makes for a reliable content: it binds the
// content's reliable media channel to the session and, when asked, starts
// its pseudo-TCP transport. The content's name is the one the session
// carries on the wire ("control", "rvideo", or the common content's
// "Common"); the channel's name is the reliable channel's own ("control",
// "rvideo", "data"), which names its media channel and its transport
// channel within the content. The media channel belongs to the engine (the
// hub), which gets it back when this channel goes, unless it has deleted it
// before (its SignalDestroyed).
//
// Threads: made, connected and destroyed on the session's signalling
// thread; Enable and media_channel on any thread; SignalWritableState on
// the session's worker thread.
class ControlChannel : public sigslot::has_slots<> {
 public:
  ControlChannel(talk_base::Thread* thread, ControlMediaChannel* media_channel,
                 cricket::BaseSession* session, const std::string& content_name,
                 const std::string& channel_name, JingleChannelOwner* engine);
  ~ControlChannel() override;
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Starts the media channel's transport; false when it cannot start or
  // the media channel is gone.
  bool Connect();
  // Stored; nothing reads it.
  void Enable(bool enable);
  bool enabled();

  // Null once the engine has deleted it.
  ControlMediaChannel* media_channel();
  const std::string& content_name() const { return content_name_; }
  const std::string& channel_name() const { return channel_name_; }

  // The session's transport channel for the content became writable.
  sigslot::signal1<ControlChannel*> SignalWritableState;

 private:
  void OnMediaWritable(ControlMediaChannel* channel);
  void OnMediaDestroyed();

  talk_base::Thread* const thread_;
  cricket::BaseSession* const session_;
  const std::string content_name_;
  const std::string channel_name_;
  JingleChannelOwner* const engine_;
  std::recursive_mutex lock_;  // guards the two below
  ControlMediaChannel* media_channel_;
  bool enabled_ = false;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_CONTROLCHANNEL_H_
