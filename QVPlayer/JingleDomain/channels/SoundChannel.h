#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDCHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDCHANNEL_H_

#include <string>

#include "QVPlayer/JingleDomain/channels/BaseChannel.h"
#include "QVPlayer/JingleDomain/channels/SoundMediaChannel.h"

namespace qvjingle {

// The channel of an audio content: a SoundMediaChannel on the transport
// channels "rtp" and "rtcp". It plays out while enabled and sends while
// enabled and writable.
//
// Threads: as BaseChannel's; SignalReady is emitted on the worker thread.
class SoundChannel : public BaseChannel {
 public:
  SoundChannel(talk_base::Thread* worker_thread, MediaEngine* engine,
               SoundMediaChannel* media_channel, cricket::BaseSession* session,
               const std::string& content_name, bool rtcp);
  ~SoundChannel() override;

  SoundMediaChannel* sound_media_channel() const {
    return static_cast<SoundMediaChannel*>(media_channel());
  }

  // Emitted each time the channel starts or goes on sending.
  sigslot::signal1<SoundChannel*> SignalReady;

 protected:
  void ChangeState() override;
  bool SetLocalContent(const cricket::ContentInfo* content, int action) override;
  bool SetRemoteContent(const cricket::ContentInfo* content, int action) override;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_SOUNDCHANNEL_H_
