#ifndef APP_VIEWS_X11COMPOSITING_H_
#define APP_VIEWS_X11COMPOSITING_H_

// Whether a compositing manager runs on the X display's default screen:
// only then do a window's translucent pixels show as translucent. The
// display is Xlib's Display, passed untyped so that Qt code can call this
// without X11's headers.
//
// Threads: the thread that uses the display connection (Qt's main thread).
bool X11CompositingActive(void* display);

#endif  // APP_VIEWS_X11COMPOSITING_H_
