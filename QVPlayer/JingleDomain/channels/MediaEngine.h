#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_MEDIAENGINE_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_MEDIAENGINE_H_

#include <string>

#include "QVPlayer/JingleDomain/channels/JingleChannelOwner.h"

namespace qvjingle {

class ControlMediaChannel;
class SoundMediaChannel;
class VideoMediaChannel;
class VideoRenderer;

// Makes and destroys the media channels of a session's contents: the stream
// hub in this system, or the null engine that makes nothing.
//
// Threads: the create and destroy operations run on the channel manager's
// worker thread; Init and Terminate on the thread that owns the manager.
class MediaEngine : public JingleChannelOwner {
 public:
  ~MediaEngine() override = default;

  virtual bool Init() = 0;
  virtual void Terminate() = 0;
  virtual int GetCapabilities() = 0;
  // The engine keeps the channels it makes until DestroyChannel (of
  // JingleChannelOwner), which takes RTP and reliable channels alike.
  virtual SoundMediaChannel* CreateSoundChannel() = 0;
  virtual VideoMediaChannel* CreateVideoChannel(SoundMediaChannel* sound_channel) = 0;
  virtual ControlMediaChannel* CreateControlChannel(const std::string& content_name) = 0;
  virtual bool SetSender(bool sender) = 0;
  virtual bool SetLocalRenderer(VideoRenderer* renderer) = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_MEDIAENGINE_H_
