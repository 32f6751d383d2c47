#ifndef TESTS_SUPPORT_NICEAGENTPAIR_H_
#define TESTS_SUPPORT_NICEAGENTPAIR_H_

// Two libnice agents in one process, both on 127.0.0.1 with host
// candidates only (side 0 controlling, side 1 controlled), each on a worker
// thread of its own whose GLib main context runs the agent. One stream of
// `components` components per agent; credentials and candidates are handed
// across directly, without signalling.
//
// With a TURN server given, both agents gather relay candidates from it
// and are forced to use them, so every packet goes through the server; such
// agents release their allocations (a bounded close) before they go.
//
// Threads: the test thread builds, connects and destroys the pair; every
// agent call runs on the side's worker through RunOn, which waits for it.

#include <glib.h>
#include <nice/agent.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "QVPlayer/JingleDomain/session/NiceTransportChannel.h"
#include "base/GlibSocketServer.h"
#include "base/Thread.h"
#include "tests/support/ThreadTasks.h"

namespace qvtest {

// A TURN server on UDP and the long-term credentials of its test user.
struct TurnRelay {
  std::string host;
  unsigned port = 0;
  std::string user;
  std::string password;
};

class NiceAgentPair {
 public:
  explicit NiceAgentPair(unsigned components = 1, TurnRelay relay = TurnRelay())
      : components_(components), relay_(std::move(relay)) {
    for (int side = 0; side < 2; ++side) {
      sides_[side] = std::make_unique<Side>();
      sides_[side]->thread.SetName(side == 0 ? "nice-controlling" : "nice-controlled", this);
      sides_[side]->thread.Start();
      RunOn(side, [this, side] { MakeAgent(side); });
    }
  }

  ~NiceAgentPair() {
    DestroySide(0);
    DestroySide(1);
  }

  NiceAgentPair(const NiceAgentPair&) = delete;
  NiceAgentPair& operator=(const NiceAgentPair&) = delete;

  // Gathers on both sides and hands each side's credentials and candidates
  // to the other, which starts the checks. False when gathering did not end
  // within `seconds`.
  bool Connect(int seconds = 30) {
    for (int side = 0; side < 2; ++side)
      RunOn(side, [this, side] { nice_agent_gather_candidates(agent(side), stream_id(side)); });
    std::unique_lock<std::mutex> lock(mutex_);
    if (!gathered_changed_.wait_for(lock, std::chrono::seconds(seconds),
                                    [this] { return gathered_[0] && gathered_[1]; }))
      return false;
    lock.unlock();
    for (int side = 0; side < 2; ++side) HandAcross(side, 1 - side);
    return true;
  }

  // A channel on `component` of the side's stream. Worker thread of `side`.
  std::unique_ptr<cricket::NiceTransportChannel> MakeChannel(int side, unsigned component,
                                                             const std::string& content_name,
                                                             const std::string& name) {
    return std::make_unique<cricket::NiceTransportChannel>(content_name, name, agent(side),
                                                           stream_id(side), component,
                                                           context(side));
  }

  // Runs `body` on the side's worker and waits for it.
  void RunOn(int side, const std::function<void()>& body) {
    PostedTask task(body);
    sides_[side]->thread.Send(&task);
  }

  // Ends one side: removes its stream, drops its agent and stops its
  // thread. The channels made on it must be gone already.
  void DestroySide(int side) {
    if (!sides_[side]) return;
    RunOn(side, [this, side] {
      Side& s = *sides_[side];
      if (s.agent == nullptr) return;
      if (relay_.port != 0) CloseAgent(s);
      nice_agent_remove_stream(s.agent, s.stream_id);
      g_object_unref(s.agent);
      s.agent = nullptr;
    });
    sides_[side]->thread.Stop();
    sides_[side].reset();
  }

  // Null once the side is destroyed.
  talk_base::Thread* worker(int side) { return sides_[side] ? &sides_[side]->thread : nullptr; }
  NiceAgent* agent(int side) { return sides_[side]->agent; }
  unsigned stream_id(int side) { return sides_[side]->stream_id; }
  GMainContext* context(int side) { return sides_[side]->server.context(); }
  unsigned components() const { return components_; }

 private:
  struct Side {
    talk_base::GlibSocketServer server;
    talk_base::Thread thread{&server};
    NiceAgent* agent = nullptr;
    unsigned stream_id = 0;
  };

  void MakeAgent(int side) {
    Side& s = *sides_[side];
    s.agent = nice_agent_new(s.server.context(), NICE_COMPATIBILITY_RFC5245);
    g_object_set(s.agent, "controlling-mode", side == 0, "upnp", FALSE, "ice-tcp", FALSE,
                 nullptr);
    NiceAddress loopback;
    nice_address_init(&loopback);
    nice_address_set_from_string(&loopback, "127.0.0.1");
    nice_agent_add_local_address(s.agent, &loopback);
    s.stream_id = nice_agent_add_stream(s.agent, components_);
    if (relay_.port != 0) {
      g_object_set(s.agent, "force-relay", TRUE, nullptr);
      for (unsigned component = 1; component <= components_; ++component)
        nice_agent_set_relay_info(s.agent, s.stream_id, component, relay_.host.c_str(), relay_.port,
                                  relay_.user.c_str(), relay_.password.c_str(),
                                  NICE_RELAY_TYPE_TURN_UDP);
    }
    g_signal_connect(s.agent, "candidate-gathering-done", G_CALLBACK(&NiceAgentPair::OnGathered),
                     &gathered_sides_[side]);
  }

  // Frees the agent's allocations on the server; the worker's context is
  // iterated here until that is done, for at most five seconds. The
  // completion goes to the thread-default context, hence the push.
  static void CloseAgent(Side& s) {
    bool closed = false;
    g_main_context_push_thread_default(s.server.context());
    nice_agent_close_async(
        s.agent, [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
        &closed);
    const gint64 end = g_get_monotonic_time() + 5 * G_TIME_SPAN_SECOND;
    while (!closed && g_get_monotonic_time() < end) {
      if (!g_main_context_iteration(s.server.context(), FALSE)) g_usleep(5000);
    }
    g_main_context_pop_thread_default(s.server.context());
  }

  struct GatheredSide {
    NiceAgentPair* pair;
    int side;
  };
  std::array<GatheredSide, 2> gathered_sides_{{{this, 0}, {this, 1}}};

  static void OnGathered(NiceAgent* /*agent*/, guint /*stream_id*/, gpointer data) {
    auto* gathered = static_cast<GatheredSide*>(data);
    std::lock_guard<std::mutex> lock(gathered->pair->mutex_);
    gathered->pair->gathered_[gathered->side] = true;
    gathered->pair->gathered_changed_.notify_all();
  }

  void HandAcross(int from, int to) {
    gchar* ufrag = nullptr;
    gchar* password = nullptr;
    RunOn(from, [&] { nice_agent_get_local_credentials(agent(from), stream_id(from), &ufrag, &password); });
    RunOn(to, [&] { nice_agent_set_remote_credentials(agent(to), stream_id(to), ufrag, password); });
    g_free(ufrag);
    g_free(password);
    for (unsigned component = 1; component <= components_; ++component) {
      GSList* candidates = nullptr;
      RunOn(from, [&] { candidates = nice_agent_get_local_candidates(agent(from), stream_id(from), component); });
      RunOn(to, [&] { nice_agent_set_remote_candidates(agent(to), stream_id(to), component, candidates); });
      g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    }
  }

  const unsigned components_;
  const TurnRelay relay_;
  std::array<std::unique_ptr<Side>, 2> sides_;
  std::mutex mutex_;
  std::condition_variable gathered_changed_;
  bool gathered_[2] = {false, false};
};

}  // namespace qvtest

#endif  // TESTS_SUPPORT_NICEAGENTPAIR_H_
