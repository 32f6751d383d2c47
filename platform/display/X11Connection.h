// One connection to an X server. Xlib's types stay out of this header (its
// macros clash with Qt); users that speak Xlib include it in their .cpp.
#pragma once

#include <memory>
#include <string>

struct _XDisplay;

namespace qvplatform {

class X11Connection {
 public:
  // `name` as in $DISPLAY; empty means $DISPLAY. Null when it cannot connect.
  static std::unique_ptr<X11Connection> Open(const std::string& name);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  _XDisplay* get() const { return display_; }
  // The name that reaches the same server, for further connections.
  const std::string& Name() const { return name_; }
  unsigned long Root() const;
  int FileDescriptor() const;

 private:
  X11Connection(_XDisplay* display, std::string name) : display_(display), name_(std::move(name)) {}

  _XDisplay* display_;
  std::string name_;
};

}  // namespace qvplatform
