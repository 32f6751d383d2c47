/*
 * Answers cursor questions over a connection of its own. CurrentImage first empties the event
 * queue, fetches the picture into cached_ if a cursor event was among the events or no fetch has
 * succeeded yet, and then copies it to the caller if the caller's copy is out of date. Position
 * asks the server on each call and shares nothing with the cache.
 */
#include "platform/display/X11CursorSource.h"

#include "base/LogMessage.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace qvplatform {

std::unique_ptr<X11CursorSource> X11CursorSource::Open(const std::string& name) {
  auto connection = X11Connection::Open(name);
  if (!connection) return nullptr;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XFixesQueryExtension(connection->get(), &eventBase, &errorBase) ||
      !XFixesQueryVersion(connection->get(), &major, &minor) || major < 2) {
    LOG(LS_ERROR) << "X server " << connection->Name() << " lacks XFixes 2";
    return nullptr;
  }
  XFixesSelectCursorInput(connection->get(), connection->Root(), XFixesDisplayCursorNotifyMask);
  return std::unique_ptr<X11CursorSource>(new X11CursorSource(std::move(connection), eventBase));
}

X11CursorSource::X11CursorSource(std::unique_ptr<X11Connection> connection, int eventBase)
    : connection_(std::move(connection)), eventBase_(eventBase) {}

bool X11CursorSource::CursorChanged() {
  Display* display = connection_->get();
  bool changed = false;
  // QueuedAfterReading takes in what has already arrived without waiting, so XNextEvent always
  // finds an event and does not block. The queue is emptied completely, so several changes cost
  // one fetch.
  while (XEventsQueued(display, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == eventBase_ + XFixesCursorNotify) changed = true;
  }
  return changed;
}

bool X11CursorSource::FetchImage() {
  XFixesCursorImage* cursor = XFixesGetCursorImage(connection_->get());
  if (!cursor) return false;
  cached_.width = cursor->width;
  cached_.height = cursor->height;
  cached_.hotX = cursor->xhot;
  cached_.hotY = cursor->yhot;
  cached_.serial = cursor->cursor_serial;
  // XFixes hands out one unsigned long per pixel, 32 bits of ARGB in each.
  const size_t count = size_t(cursor->width) * cursor->height;
  cached_.pixels.resize(count);
  for (size_t i = 0; i < count; ++i) cached_.pixels[i] = uint32_t(cursor->pixels[i]);
  XFree(cursor);
  return true;
}

bool X11CursorSource::CurrentImage(CursorImage& image) {
  // A failed fetch leaves fetched_ false, so the next call tries again although the event that
  // asked for the picture is already used up.
  if (CursorChanged() || !fetched_) fetched_ = FetchImage();
  if (!fetched_) return false;
  // The caller's image doubles as its memory of what it has. The size test also catches a fresh,
  // empty image whose serial happens to match.
  if (image.serial != cached_.serial || image.pixels.size() != cached_.pixels.size()) {
    image.width = cached_.width;
    image.height = cached_.height;
    image.hotX = cached_.hotX;
    image.hotY = cached_.hotY;
    image.serial = cached_.serial;
    image.pixels.assign(cached_.pixels.begin(), cached_.pixels.end());
  }
  return true;
}

bool X11CursorSource::Position(int32_t& x, int32_t& y) {
  Display* display = connection_->get();
  Window root, child;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int buttons = 0;
  if (!XQueryPointer(display, connection_->Root(), &root, &child, &rootX, &rootY, &windowX,
                     &windowY, &buttons)) {
    return false;  // the pointer is on another screen
  }
  x = rootX;
  y = rootY;
  return true;
}

}  // namespace qvplatform
