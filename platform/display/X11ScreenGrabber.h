// Pictures of an X screen's displays. With shared memory (MIT-SHM) the
// picture lands in one segment that is kept from grab to grab and replaced
// only when a larger one is needed; without it, or when the server cannot
// attach the segment (another host, another IPC namespace), each grab goes
// through XGetImage, which allocates inside Xlib.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/display/ScreenGrabber.h"
#include "platform/display/X11Connection.h"
#include "platform/display/XRandRState.h"

namespace qvplatform {

class X11ScreenGrabber : public ScreenGrabber {
 public:
  enum class Method { kSharedMemory, kGetImage };

  // Null when it cannot connect or the screen's pixels are not 32-bit BGRX.
  static std::unique_ptr<X11ScreenGrabber> Open(const std::string& name, Method method);
  ~X11ScreenGrabber() override;

  bool Grab(DisplayId display, const DisplayRect& area, ScreenImage& image) override;
  bool UsesSharedMemory() const { return segment_ != nullptr; }

 protected:
  DisplayRect PixelBounds(DisplayId display) override;

 private:
  struct Segment;

  X11ScreenGrabber(std::unique_ptr<X11Connection> connection, int eventBase);
  void RefreshLayoutIfChanged();
  bool AttachSegment(size_t bytes);
  void DetachSegment();
  bool GrabShared(const DisplayRect& rect, ScreenImage& image);
  bool GrabCopied(const DisplayRect& rect, ScreenImage& image);

  std::unique_ptr<X11Connection> connection_;
  int eventBase_;
  bool layoutKnown_ = false;
  XRandRState state_;  // re-read when XRandR reports a change
  std::unique_ptr<Segment> segment_;
  std::vector<uint32_t> copy_;  // the XGetImage path's picture, reused
};

}  // namespace qvplatform
