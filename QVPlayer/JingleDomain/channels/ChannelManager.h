#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_CHANNELMANAGER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_CHANNELMANAGER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/MessageHandler.h"
#include "base/sigslot.h"

namespace talk_base {
class Thread;
}

namespace cricket {
class BaseSession;
}

namespace qvjingle {

class ControlChannel;
class MediaEngine;
class SoundChannel;
class VideoChannel;
class VideoRenderer;

// Makes and destroys the sound, video and control channels of the
// sessions' contents on its worker thread, through a media engine (the
// session's stream hub, or its own engine when a request names none).
//
// Threads: every public operation runs on the caller's thread (the
// signalling thread, or the player's while a call is initiated) and Sends
// its request to the worker, which handles it under the manager's lock;
// each request carries its own parameters and result, so concurrent callers
// never share one. The worker thread must not be the caller's parent: the
// caller waits for it.
class ChannelManager : public talk_base::MessageHandler, public sigslot::has_slots<> {
 public:
  // Owns `engine`.
  ChannelManager(MediaEngine* engine, talk_base::Thread* worker_thread);
  ~ChannelManager() override;

  ChannelManager(const ChannelManager&) = delete;
  ChannelManager& operator=(const ChannelManager&) = delete;

  // False when already initialised; else initialised when the worker runs
  // and the engine starts.
  bool Init();
  void Terminate();
  bool initialized() const { return initialized_; }

  // Null without a worker, before Init, or when the engine makes no media
  // channel. `engine` null: the manager's own.
  SoundChannel* CreateSoundChannel(cricket::BaseSession* session, const std::string& content_name,
                                   bool rtcp, MediaEngine* engine = nullptr);
  VideoChannel* CreateVideoChannel(cricket::BaseSession* session, const std::string& content_name,
                                   bool rtcp, SoundChannel* sound_channel,
                                   MediaEngine* engine = nullptr);
  // A control channel for a reliable content; it reports to the session's
  // signalling thread. `channel_name` is the reliable channel's ("control",
  // "rvideo", "data"), which the engine makes it by; empty: the content's
  // name.
  ControlChannel* CreateControlChannel(cricket::BaseSession* session,
                                       const std::string& content_name,
                                       MediaEngine* engine = nullptr,
                                       const std::string& channel_name = "");
  void DestroySoundChannel(SoundChannel* channel);
  void DestroyVideoChannel(VideoChannel* channel);
  // Lets the reliable channel finish its transport work first.
  void DestroyControlChannel(ControlChannel* channel);

  bool SetLocalRenderer(VideoRenderer* renderer);

  void OnMessage(talk_base::Message* message) override;

  talk_base::Thread* worker_thread() const { return worker_thread_; }
  MediaEngine* media_engine() const { return engine_.get(); }
  size_t sound_channel_count();
  size_t video_channel_count();
  size_t control_channel_count();

 private:
  enum MessageId {
    MSG_CREATEVOICECHANNEL = 1,
    MSG_DESTROYVOICECHANNEL = 2,
    MSG_CREATEVIDEOCHANNEL = 11,
    MSG_DESTROYVIDEOCHANNEL = 12,
    MSG_SETLOCALRENDERER = 14,
    MSG_CREATECONTROLCHANNEL = 21,
    MSG_DESTROYCONTROLCHANNEL = 22,
  };

  SoundChannel* CreateSoundChannel_w(cricket::BaseSession* session, const std::string& content_name,
                                     bool rtcp, MediaEngine* engine);
  VideoChannel* CreateVideoChannel_w(cricket::BaseSession* session, const std::string& content_name,
                                     bool rtcp, SoundChannel* sound_channel, MediaEngine* engine);
  ControlChannel* CreateControlChannel_w(cricket::BaseSession* session,
                                         const std::string& content_name,
                                         const std::string& channel_name, MediaEngine* engine);
  void DestroyControlChannel_w(ControlChannel* channel);
  void DestroySoundChannel_w(SoundChannel* channel);
  void DestroyVideoChannel_w(VideoChannel* channel);
  bool CanRequest() const;
  template <class T>
  T* LastOf(const std::vector<T*>& channels);

  std::unique_ptr<MediaEngine> engine_;
  talk_base::Thread* const main_thread_;
  talk_base::Thread* const worker_thread_;
  bool initialized_ = false;
  std::recursive_mutex mutex_;
  std::vector<SoundChannel*> sound_channels_;
  std::vector<VideoChannel*> video_channels_;
  std::vector<ControlChannel*> control_channels_;
  VideoRenderer* local_renderer_ = nullptr;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_CHANNELMANAGER_H_
