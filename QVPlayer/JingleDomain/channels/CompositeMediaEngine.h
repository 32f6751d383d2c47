#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_COMPOSITEMEDIAENGINE_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_COMPOSITEMEDIAENGINE_H_

#include <string>

#include "QVPlayer/JingleDomain/channels/MediaEngine.h"

namespace qvjingle {

// A media engine made of a sound, a video and a control engine, each asked
// for the channels of its kind. With the null engines below it is the
// engine of a peer service that has no stream hub: it makes nothing.
//
// Threads: as MediaEngine's.
template <class SoundEngine, class VideoEngine, class ControlEngine>
class CompositeMediaEngine : public MediaEngine {
 public:
  bool Init() override { return sound_.Init() && video_.Init() && control_.Init(); }
  void Terminate() override {}
  int GetCapabilities() override { return 0; }
  SoundMediaChannel* CreateSoundChannel() override { return sound_.CreateChannel(); }
  void DestroyChannel(QVJingleBaseChannel* /*channel*/) override {}
  VideoMediaChannel* CreateVideoChannel(SoundMediaChannel* sound_channel) override {
    return video_.CreateChannel(sound_channel);
  }
  ControlMediaChannel* CreateControlChannel(const std::string& content_name) override {
    return control_.CreateChannel(content_name);
  }
  bool SetSender(bool /*sender*/) override { return true; }
  bool SetLocalRenderer(VideoRenderer* /*renderer*/) override { return true; }

 private:
  SoundEngine sound_;
  VideoEngine video_;
  ControlEngine control_;
};

// Engines that make no channel.
class NullVoiceEngine {
 public:
  bool Init() { return true; }
  SoundMediaChannel* CreateChannel() { return nullptr; }
};

class NullVideoEngine {
 public:
  bool Init() { return true; }
  VideoMediaChannel* CreateChannel(SoundMediaChannel* /*sound_channel*/) { return nullptr; }
};

class NullControlEngine {
 public:
  bool Init() { return true; }
  ControlMediaChannel* CreateChannel(const std::string& /*content_name*/) { return nullptr; }
};

using NullMediaEngine = CompositeMediaEngine<NullVoiceEngine, NullVideoEngine, NullControlEngine>;

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_COMPOSITEMEDIAENGINE_H_
