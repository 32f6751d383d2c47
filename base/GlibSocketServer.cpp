#include "base/GlibSocketServer.h"

#include <glib.h>

namespace talk_base {

namespace {

// The timer only has to end the iteration; its callback has nothing to do.
gboolean EndIteration(gpointer /*unused*/) { return G_SOURCE_REMOVE; }

}  // namespace

GlibSocketServer::GlibSocketServer() : context_(g_main_context_new()) {}

GlibSocketServer::GlibSocketServer(_GMainContext* context)
    : context_(g_main_context_ref(context)) {}

GlibSocketServer::~GlibSocketServer() { g_main_context_unref(context_); }

bool GlibSocketServer::Wait(int cms, bool /*process_io*/) {
  if (cms == 0) {
    g_main_context_iteration(context_, FALSE);
  } else if (cms < 0) {
    g_main_context_iteration(context_, TRUE);
  } else {
    IterateWithTimeOut(cms);
  }
  return true;
}

// One blocking iteration that a timer source of our own ends after `cms`
// at the latest. The timer lives only for this iteration: whatever else
// ended it (a wake-up, another source), it is removed before returning.
void GlibSocketServer::IterateWithTimeOut(int cms) {
  GSource* timer = g_timeout_source_new(static_cast<guint>(cms));
  g_source_set_callback(timer, EndIteration, nullptr, nullptr);
  g_source_attach(timer, context_);
  g_main_context_iteration(context_, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
}

void GlibSocketServer::WakeUp() { g_main_context_wakeup(context_); }

Socket* GlibSocketServer::CreateSocket(int /*type*/) { return nullptr; }

AsyncSocket* GlibSocketServer::CreateAsyncSocket(int /*type*/) { return nullptr; }

}  // namespace talk_base
