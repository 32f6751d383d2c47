#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOCHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOCHANNEL_H_

#include <string>

#include "QVPlayer/JingleDomain/channels/BaseChannel.h"
#include "QVPlayer/JingleDomain/channels/VideoMediaChannel.h"

namespace qvjingle {

class SoundChannel;

// The channel of a video or pvideo content: a VideoMediaChannel on the
// transport channels "video_rtp" and "video_rtcp". It renders while enabled
// and sends while enabled and writable.
//
// Threads: as BaseChannel's; SignalStateChanged is emitted on the worker.
class VideoChannel : public BaseChannel {
 public:
  VideoChannel(talk_base::Thread* worker_thread, MediaEngine* engine,
               VideoMediaChannel* media_channel, cricket::BaseSession* session,
               const std::string& content_name, bool rtcp, SoundChannel* sound_channel);
  ~VideoChannel() override;

  VideoMediaChannel* video_media_channel() const {
    return static_cast<VideoMediaChannel*>(media_channel());
  }
  SoundChannel* sound_channel() const { return sound_channel_; }

  // Emitted at every state change.
  sigslot::signal1<VideoChannel*> SignalStateChanged;

 protected:
  void ChangeState() override;
  bool SetLocalContent(const cricket::ContentInfo* content, int action) override;
  bool SetRemoteContent(const cricket::ContentInfo* content, int action) override;

 private:
  SoundChannel* const sound_channel_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOCHANNEL_H_
