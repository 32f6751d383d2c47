// The compositing check against Xorg with the dummy driver, where a client
// of the test takes the compositing manager's selection. X11 headers only.
#include "app/views/X11Compositing.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>

#include "tests/support/XServerFixture.h"

namespace {

TEST(X11CompositingTest, ActiveWhileAClientOwnsTheCompositingSelection) {
  auto server = qvtest::XServer::StartXorgDummy();
  Display* display = XOpenDisplay(server->Display().c_str());
  ASSERT_NE(nullptr, display);
  EXPECT_FALSE(X11CompositingActive(display));

  Display* manager = XOpenDisplay(server->Display().c_str());
  ASSERT_NE(nullptr, manager);
  const Window window = XCreateSimpleWindow(manager, DefaultRootWindow(manager), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(manager, "_NET_WM_CM_S0", False);
  XSetSelectionOwner(manager, selection, window, CurrentTime);
  XSync(manager, False);
  EXPECT_TRUE(X11CompositingActive(display));

  // The manager lets the selection go (synchronously, unlike a disconnect).
  XSetSelectionOwner(manager, selection, None, CurrentTime);
  XSync(manager, False);
  EXPECT_FALSE(X11CompositingActive(display));
  XCloseDisplay(manager);
  XCloseDisplay(display);
  EXPECT_FALSE(X11CompositingActive(nullptr));
}

}  // namespace
