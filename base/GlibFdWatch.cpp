#include "base/GlibFdWatch.h"

#include <glib-unix.h>
#include <glib.h>

#include <utility>

namespace talk_base {

namespace {

// GLib calls a descriptor source's callback with this signature (the
// GSourceFunc cast below is how its callbacks are registered).
gboolean CallOnReadable(gint /*fd*/, GIOCondition /*condition*/, gpointer on_readable) {
  (*static_cast<std::function<void()>*>(on_readable))();
  return G_SOURCE_CONTINUE;
}

}  // namespace

GlibFdWatch::GlibFdWatch(_GMainContext* context, int fd, std::function<void()> on_readable)
    : fd_(fd),
      on_readable_(std::move(on_readable)),
      source_(g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL))) {
  g_source_set_callback(source_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&CallOnReadable)),
                        &on_readable_, nullptr);
  g_source_attach(source_, context);
}

GlibFdWatch::~GlibFdWatch() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

}  // namespace talk_base
