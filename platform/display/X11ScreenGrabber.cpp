/*
 * Turns an area of one display into 32-bit opaque pixels read from the root window. Open checks
 * the pixel format, subscribes to XRandR events and tries to attach a shared segment. Grab first
 * brings the layout up to date from those events, shifts the area from display to screen
 * coordinates and then takes the shared or the copying path, depending on whether a segment
 * exists. The pixels handed out belong to the grabber, in its segment or in copy_, and the next
 * grab may overwrite or unmap them.
 */
#include "platform/display/X11ScreenGrabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "base/LogMessage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include "platform/display/X11ErrorTrap.h"

namespace qvplatform {
namespace {

// Least significant byte first with red at 0xFF0000 puts blue in byte 0, then green, then red. The
// depth alone does not tell the pixel size: depth 24 may be stored in 24 or 32 bits, so the
// server's format list is asked.
bool IsBgrx32(Display* display) {
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == DefaultDepth(display, DefaultScreen(display))) {
      bits = formats[i].bits_per_pixel;
    }
  }
  if (formats) XFree(formats);
  return bits == 32 && ImageByteOrder(display) == LSBFirst && visual->red_mask == 0xFF0000 &&
         visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

// X leaves the fourth byte undefined; the picture's users want it opaque.
void ForceOpaque(uint8_t* pixels, int32_t width, int32_t height, uint32_t rowPitch) {
  for (int32_t row = 0; row < height; ++row) {
    // Rows start rowPitch bytes apart, which need not equal width * 4.
    uint32_t* pixel = reinterpret_cast<uint32_t*>(pixels + size_t(row) * rowPitch);
    for (int32_t column = 0; column < width; ++column) pixel[column] |= 0xFF000000u;
  }
}

}  // namespace

struct X11ScreenGrabber::Segment {
  XShmSegmentInfo info{};
  size_t bytes = 0;
  XImage* image = nullptr;  // a header over the segment, for the size last grabbed
};

// Failing to get shared memory does not fail the call; the grabber is then returned without a
// segment and Grab uses XGetImage.
std::unique_ptr<X11ScreenGrabber> X11ScreenGrabber::Open(const std::string& name, Method method) {
  auto connection = X11Connection::Open(name);
  if (!connection) return nullptr;
  if (!IsBgrx32(connection->get())) {
    LOG(LS_ERROR) << "Screen pixels of " << connection->Name() << " are not 32-bit BGRX";
    return nullptr;
  }
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(connection->get(), &eventBase, &errorBase)) return nullptr;
  // Subscribed before the layout is first read, so a change after that read still leaves an event
  // behind.
  XRRSelectInput(connection->get(), connection->Root(),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  std::unique_ptr<X11ScreenGrabber> grabber(new X11ScreenGrabber(std::move(connection), eventBase));
  if (method == Method::kSharedMemory) {
    if (!XShmQueryExtension(grabber->connection_->get())) {
      LOG(LS_INFO) << "No MIT-SHM: grabbing with XGetImage";
    } else {
      Display* display = grabber->connection_->get();
      // Room for the whole screen, so a grab of any display fits until the screen grows: 1920x1080
      // needs 8,294,400 bytes.
      const size_t screenBytes =
          size_t(DisplayWidth(display, DefaultScreen(display))) * DisplayHeight(display, DefaultScreen(display)) * 4;
      if (!grabber->AttachSegment(screenBytes)) LOG(LS_INFO) << "MIT-SHM unusable: grabbing with XGetImage";
    }
  }
  return grabber;
}

X11ScreenGrabber::X11ScreenGrabber(std::unique_ptr<X11Connection> connection, int eventBase)
    : connection_(std::move(connection)), eventBase_(eventBase) {}

// Runs while connection_ is still open, which detaching on the server's side needs.
X11ScreenGrabber::~X11ScreenGrabber() { DetachSegment(); }

// Sets segment_ only on full success. Segment has no destructor of its own, so each failing path
// here must give back the mapping and the id by hand; a System V segment left unmarked would
// outlive the process.
bool X11ScreenGrabber::AttachSegment(size_t bytes) {
  auto segment = std::make_unique<Segment>();
  segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment->info.shmid < 0) return false;
  segment->info.shmaddr = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
  if (segment->info.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    return false;
  }
  // The server writes the picture into the segment, so it needs write access.
  segment->info.readOnly = False;
  segment->bytes = bytes;
  X11ErrorTrap trap(connection_->get());
  // XShmAttach only queues the request; whether the server could attach is known after Sync.
  const bool attached = XShmAttach(connection_->get(), &segment->info) && trap.Sync() == 0;
  // Marked for removal now, it goes when both sides have detached.
  shmctl(segment->info.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(segment->info.shmaddr);
    return false;
  }
  segment_ = std::move(segment);
  return true;
}

// Does nothing without a segment. The sync lets the server finish with the memory before this side
// unmaps it.
void X11ScreenGrabber::DetachSegment() {
  if (!segment_) return;
  XShmDetach(connection_->get(), &segment_->info);
  XSync(connection_->get(), False);
  if (segment_->image) {
    segment_->image->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(segment_->image);
  }
  shmdt(segment_->info.shmaddr);
  segment_.reset();
}

// Takes in the waiting events without blocking, and reads the layout once however many there were.
// If the read fails, layoutKnown_ stays false and the next call tries again; until then state_ is
// empty and Grab returns false.
void X11ScreenGrabber::RefreshLayoutIfChanged() {
  Display* display = connection_->get();
  bool changed = !layoutKnown_;
  while (XEventsQueued(display, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == eventBase_ + RRScreenChangeNotify || event.type == eventBase_ + RRNotify) {
      // Xlib keeps its own copy of the screen's size, which goes stale unless it is told of the
      // event.
      XRRUpdateConfiguration(&event);
      changed = true;
    }
  }
  if (changed) layoutKnown_ = XRandRState::Read(display, connection_->Root(), state_);
}

DisplayRect X11ScreenGrabber::PixelBounds(DisplayId display) {
  RefreshLayoutIfChanged();
  return state_.Bounds(display);
}

// `area` is relative to the display: 100,50 on a display placed at 1920,0 is read from 2020,50 of
// the root window. A display that is off has empty bounds and is refused, as is an area reaching
// past the display's edges.
bool X11ScreenGrabber::Grab(DisplayId display, const DisplayRect& area, ScreenImage& image) {
  RefreshLayoutIfChanged();
  const DisplayRect bounds = state_.Bounds(display);
  if (bounds.width <= 0 || area.width <= 0 || area.height <= 0 ||
      !DisplayRect{0, 0, bounds.width, bounds.height}.Contains(area)) {
    return false;
  }
  const DisplayRect onScreen{bounds.x + area.x, bounds.y + area.y, area.width, area.height};
  return segment_ ? GrabShared(onScreen, image) : GrabCopied(onScreen, image);
}

bool X11ScreenGrabber::GrabShared(const DisplayRect& rect, ScreenImage& image) {
  Display* display = connection_->get();
  const size_t bytes = size_t(rect.width) * rect.height * 4;
  // The old segment goes before the larger one is made. If that fails, segment_ stays null, and
  // this grab and the later ones use XGetImage.
  if (bytes > segment_->bytes) {
    DetachSegment();
    if (!AttachSegment(bytes)) return GrabCopied(rect, image);
  }
  // Bound only after a possible replacement above, since it refers into the current segment. A new
  // picture size needs a new header, but the memory beneath is kept.
  XImage*& header = segment_->image;
  if (!header || header->width != rect.width || header->height != rect.height) {
    if (header) {
      header->data = nullptr;
      XDestroyImage(header);
    }
    const int screen = DefaultScreen(display);
    header = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                             ZPixmap, segment_->info.shmaddr, &segment_->info, rect.width,
                             rect.height);
    if (!header) return false;
  }
  // The screen may change between reading the layout and this request; the resulting X error then
  // makes the grab fail.
  X11ErrorTrap trap(display);
  if (!XShmGetImage(display, connection_->Root(), header, rect.x, rect.y, AllPlanes) ||
      trap.Sync() != 0) {
    return false;
  }
  uint8_t* pixels = reinterpret_cast<uint8_t*>(header->data);
  ForceOpaque(pixels, rect.width, rect.height, header->bytes_per_line);
  image = {pixels, rect.width, rect.height, uint32_t(header->bytes_per_line)};
  return true;
}

bool X11ScreenGrabber::GrabCopied(const DisplayRect& rect, ScreenImage& image) {
  Display* display = connection_->get();
  X11ErrorTrap trap(display);
  XImage* grabbed = XGetImage(display, connection_->Root(), rect.x, rect.y, rect.width,
                              rect.height, AllPlanes, ZPixmap);
  if (!grabbed || trap.Sync() != 0) {
    if (grabbed) XDestroyImage(grabbed);
    return false;
  }
  const size_t count = size_t(rect.width) * rect.height;
  // Counted in pixels, not bytes. The buffer grows but never shrinks, so repeated grabs of one
  // size allocate it once.
  if (copy_.size() < count) copy_.resize(count);
  // Copied row by row because Xlib's rows may be padded, while the result's are exactly width * 4
  // bytes apart.
  for (int32_t row = 0; row < rect.height; ++row) {
    std::memcpy(&copy_[size_t(row) * rect.width], grabbed->data + size_t(row) * grabbed->bytes_per_line,
                size_t(rect.width) * 4);
  }
  XDestroyImage(grabbed);
  uint8_t* pixels = reinterpret_cast<uint8_t*>(copy_.data());
  const uint32_t pitch = uint32_t(rect.width) * 4;
  ForceOpaque(pixels, rect.width, rect.height, pitch);
  image = {pixels, rect.width, rect.height, pitch};
  return true;
}

}  // namespace qvplatform
