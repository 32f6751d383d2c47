#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEORENDERER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEORENDERER_H_

namespace qvjingle {

struct VideoFrameDescriptor;

// Where a video channel would show the pictures of a call. This system
// shows none: the pictures go to the feature through the stream hub.
class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  virtual bool SetSize(int width, int height) = 0;
  virtual bool RenderFrame(const VideoFrameDescriptor* frame) = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEORENDERER_H_
