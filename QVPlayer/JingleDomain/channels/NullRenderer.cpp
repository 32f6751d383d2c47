/*
 * Answers true to each size and frame, so the caller sees success though nothing is drawn.
 */
#include "QVPlayer/JingleDomain/channels/NullRenderer.h"

#include "base/LogMessage.h"

namespace qvjingle {

bool NullRenderer::SetSize(int width, int height) {
  LOG(LS_INFO) << "Video size for " << name_ << ": " << width << "x" << height;
  return true;
}

bool NullRenderer::RenderFrame(const VideoFrameDescriptor* /*frame*/) { return true; }

}  // namespace qvjingle
