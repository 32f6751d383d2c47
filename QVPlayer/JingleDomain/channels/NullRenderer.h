#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_NULLRENDERER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_NULLRENDERER_H_

#include <string>

#include "QVPlayer/JingleDomain/channels/VideoRenderer.h"

namespace qvjingle {

// The renderer an incoming call gets for each side ("local", "remote"): it
// logs the size it is told and shows nothing.
class NullRenderer : public VideoRenderer {
 public:
  explicit NullRenderer(const std::string& name) : name_(name) {}

  bool SetSize(int width, int height) override;
  bool RenderFrame(const VideoFrameDescriptor* frame) override;

  const std::string& name() const { return name_; }

 private:
  const std::string name_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_NULLRENDERER_H_
