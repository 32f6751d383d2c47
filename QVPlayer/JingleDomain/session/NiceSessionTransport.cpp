/*
 * Runs one libnice agent for a session and maps each content to a stream and each channel name to
 * a component of it. The first channel of a content creates the stream and starts gathering; every
 * local candidate found is posted to the signalling thread and signalled there with the stream's
 * credentials. Remote transports are posted to the worker and collected per content until both the
 * stream and the credentials exist. SetComponents has to come before the first channel of its
 * content. Destruction tears the agent down on the worker, releasing relay allocations first.
 */
#include "QVPlayer/JingleDomain/session/NiceSessionTransport.h"

#include <nice/agent.h>

#include <cstring>
#include <utility>

#include "QVPlayer/JingleDomain/session/NiceTransportChannel.h"
#include "base/LogMessage.h"
#include "base/MessageData.h"
#include "base/RandomIds.h"
#include "base/Thread.h"

namespace cricket {

namespace {

using ContentTransport = std::pair<std::string, IceTransportInfo>;

// The inverse of TypeFromName for the four names the stanzas use; anything else counts as host.
const char* TypeName(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED: return "relay";
    default: return "host";
  }
}

NiceCandidateType TypeFromName(const std::string& name) {
  if (name == "srflx") return NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
  if (name == "prflx") return NICE_CANDIDATE_TYPE_PEER_REFLEXIVE;
  if (name == "relay") return NICE_CANDIDATE_TYPE_RELAYED;
  return NICE_CANDIDATE_TYPE_HOST;
}

std::string AddressText(const NiceAddress& address) {
  char text[NICE_ADDRESS_STRING_LEN] = {};
  nice_address_to_string(&address, text);
  return text;
}

// ICE credentials: characters of [A-Za-z0-9+/], all allowed by RFC 5245.
std::string Credential(size_t length) { return talk_base::RandomIds::CreateRandomString(length); }

}  // namespace

// Only stores its arguments. The agent is created when StreamFor first needs it, so a session
// without channels never has one.
NiceSessionTransport::NiceSessionTransport(talk_base::Thread* signaling_thread,
                                           talk_base::Thread* worker_thread,
                                           _GMainContext* worker_context, bool controlling,
                                           const IceServers& servers, ChannelMaker channel_maker)
    : signaling_thread_(signaling_thread), worker_thread_(worker_thread),
      worker_context_(worker_context), controlling_(controlling), servers_(servers),
      channel_maker_(std::move(channel_maker)) {}

// Nothing posts to the worker for us any more (only this thread does). The
// queued posts go first; the Send then waits for one in dispatch, so once
// it returns the worker holds nothing of ours.
NiceSessionTransport::~NiceSessionTransport() {
  worker_thread_->Clear(this);
  worker_thread_->Send(this, kMsgDestroyAgent);
  // A worker that no longer runs leaves the agent to us: nobody iterates
  // its context any more.
  if (agent_ || !channels_.empty()) DestroyAgent();
  // Done last because the agent can post local candidates until it is destroyed; clearing earlier
  // could leave a message for a deleted object.
  signaling_thread_->Clear(this);
}

// Component 1 carries the media or data and component 2 the RTCP. Zero marks an empty name, for
// which CreateChannel returns null.
unsigned NiceSessionTransport::ComponentFor(const std::string& channel_name) {
  if (channel_name.empty()) return 0;
  if (channel_name == "rtcp" || channel_name == "video_rtcp") return 2;
  return 1;
}

namespace {

// Runs on the worker, where `gathered` (the transport's set) is kept.
void GatheringDone(NiceAgent* /*agent*/, guint stream, gpointer gathered) {
  static_cast<std::set<unsigned>*>(gathered)->insert(stream);
}

}  // namespace

void NiceSessionTransport::CreateAgent() {
  agent_ = nice_agent_new(worker_context_, NICE_COMPATIBILITY_RFC5245);
  // TCP is off, so candidates stay within what JingleStanzas reads, which is UDP only. The
  // trailing nullptr ends the property list.
  g_object_set(G_OBJECT(agent_), "controlling-mode", controlling_ ? TRUE : FALSE, "ice-tcp", FALSE,
               "ice-udp", TRUE, "upnp", FALSE, nullptr);
  if (!servers_.stun_ip.empty() && servers_.stun_port > 0) {
    g_object_set(G_OBJECT(agent_), "stun-server", servers_.stun_ip.c_str(), "stun-server-port",
                 static_cast<guint>(servers_.stun_port), nullptr);
  }
  for (const std::string& local : servers_.local_addresses) {
    NiceAddress address;
    nice_address_init(&address);
    // An entry that does not parse is logged and skipped; the others are still added.
    if (nice_address_set_from_string(&address, local.c_str())) {
      nice_agent_add_local_address(agent_, &address);
    } else {
      LOG(LS_WARNING) << "NiceSessionTransport: not an address: " << local;
    }
  }
  // The two handlers get different user data, `this` and `&gathered_`, so DestroyAgent can
  // disconnect them separately and at different times.
  g_signal_connect(G_OBJECT(agent_), "new-candidate-full", G_CALLBACK(NewCandidateThunk), this);
  g_signal_connect(G_OBJECT(agent_), "candidate-gathering-done", G_CALLBACK(GatheringDone), &gathered_);
}

namespace {

// Shared with the close callback, which may come after the wait gave up.
struct CloseState {
  // Set by the callback when the waiting loop is still there; `abandoned` is set by the loop when
  // it has given up.
  bool closed = false;
  bool abandoned = false;
};

// What arrives while the relays are released is not the channels' any more.
void DiscardReceived(NiceAgent* /*agent*/, guint /*stream*/, guint /*component*/, guint /*length*/,
                     gchar* /*data*/, gpointer /*user*/) {}

// Whichever side finishes last frees the state: this callback after an abandoned wait,
// DestroyAgent otherwise.
void OnAgentClosed(GObject* /*agent*/, GAsyncResult* /*result*/, gpointer data) {
  auto* state = static_cast<CloseState*>(data);
  if (state->abandoned) {
    delete state;
  } else {
    state->closed = true;
  }
}

}  // namespace

// Relay allocations are released before the agent goes (a refresh with no
// lifetime to each relay); the context is turned here for that, for at
// most kCloseWaitMs, and the agent goes whatever the relays answered. An
// allocation still under way when the release begins is not released by it
// and would go on refreshing on sockets freed below, so the gathering is
// let finish first (for at most kGatherWaitMs).
void NiceSessionTransport::DestroyAgent() {
  channels_.clear();  // the channels go before their agent
  if (agent_) {
    // Stops new candidates from reaching this object. The gathering handler has other user data
    // and stays connected, since the wait below depends on it.
    g_signal_handlers_disconnect_by_data(G_OBJECT(agent_), this);
    if (!servers_.relays.empty()) {
      // The components must still be read on this context, or the relays'
      // answers would never be seen: the channels' detaching left them
      // without one.
      for (const auto& [name, stream] : streams_) {
        for (guint component = 1; component <= stream.components; ++component)
          nice_agent_attach_recv(agent_, stream.id, component, worker_context_, &DiscardReceived, nullptr);
      }
      // The monotonic clock counts microseconds, hence the factor 1000 on a limit in milliseconds.
      const gint64 gather_end = g_get_monotonic_time() + kGatherWaitMs * 1000;
      // True while any stream's id is missing from `gathered_`, which GatheringDone fills as the
      // loop below turns the context.
      auto gathering = [this] {
        for (const auto& [name, stream] : streams_)
          if (!gathered_.count(stream.id)) return true;
        return false;
      };
      // The iteration does not block, so the deadline is checked even when nothing arrives. The 2
      // ms sleep keeps an idle wait from spinning.
      while (gathering() && g_get_monotonic_time() < gather_end) {
        if (!g_main_context_iteration(worker_context_, FALSE)) g_usleep(2000);
      }
      if (gathering()) LOG(LS_WARNING) << "NiceSessionTransport: the gathering did not finish before the release";
    }
    // From here on nothing needs the set, and it must not be written once this object is being
    // torn down.
    g_signal_handlers_disconnect_by_data(G_OBJECT(agent_), &gathered_);
    if (!servers_.relays.empty()) {
      auto* state = new CloseState();
      // The callback comes on the thread-default context of the call.
      g_main_context_push_thread_default(worker_context_);
      nice_agent_close_async(agent_, OnAgentClosed, state);
      g_main_context_pop_thread_default(worker_context_);
      const gint64 end = g_get_monotonic_time() + kCloseWaitMs * 1000;
      while (!state->closed && g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(worker_context_, FALSE)) g_usleep(2000);
      }
      // `end` lies kCloseWaitMs after the start, so adding that back gives the elapsed time. With
      // a limit of W, closing after 120 ms gives (120 - W) + W = 120.
      LOG(LS_INFO) << "NiceSessionTransport: close " << (state->closed ? "done" : "abandoned") << " after "
                   << (g_get_monotonic_time() - end) / 1000 + kCloseWaitMs << " ms";
      if (state->closed) {
        delete state;
      } else {
        // Ownership passes to the callback, which may still come; deleting the state here would
        // leave it with a dangling pointer.
        state->abandoned = true;
      }
    }
    for (const auto& [name, stream] : streams_) nice_agent_remove_stream(agent_, stream.id);
    g_object_unref(agent_);
    // With the pointer null and the maps emptied, a second call does nothing and ApplyRemote
    // returns early.
    agent_ = nullptr;
  }
  streams_.clear();
  stream_names_.clear();
  gathered_.clear();
}

// Returns the content's stream, making it on first use. Only that first call looks at
// `channel_name`, so it fixes the number of components for the stream's lifetime. Null means that
// libnice could not add a stream.
NiceSessionTransport::Stream* NiceSessionTransport::StreamFor(const std::string& content_name,
                                                              const std::string& channel_name) {
  auto it = streams_.find(content_name);
  if (it != streams_.end()) return &it->second;
  if (!agent_) CreateAgent();
  const bool rtp = channel_name == "rtp" || channel_name == "rtcp" || channel_name == "video_rtp" ||
                   channel_name == "video_rtcp";
  Stream stream;
  auto told = components_.find(content_name);
  // A number given through SetComponents wins over the guess from the name. Without one, "rtp"
  // gives 2 and a name such as "data" gives 1. If 1 was set, "rtp" gets a one-component stream and
  // a later "rtcp", component 2, gets no channel.
  stream.components = told != components_.end() ? told->second : rtp ? 2 : 1;
  stream.id = nice_agent_add_stream(agent_, stream.components);
  // Nothing has been recorded yet, so a later call for the content tries again.
  if (stream.id == 0) return nullptr;
  // Relays are set per component, so two relays on a two-component stream make four calls. They
  // must be in place before gathering starts for relay candidates to be gathered.
  for (const RelayServer& relay : servers_.relays) {
    for (unsigned component = 1; component <= stream.components; ++component) {
      nice_agent_set_relay_info(agent_, stream.id, component, relay.ip.c_str(),
                                static_cast<guint>(relay.port), relay.username.c_str(),
                                relay.password.c_str(), NICE_RELAY_TYPE_TURN_UDP);
    }
  }
  // Made before gathering because OnNewCandidate sends these credentials along with each
  // candidate.
  stream.ufrag = Credential(kUfragLength);
  stream.pwd = Credential(kPwdLength);
  nice_agent_set_local_credentials(agent_, stream.id, stream.ufrag.c_str(), stream.pwd.c_str());
  // Both maps are filled before gathering starts: a candidate may be signalled right away, and
  // OnNewCandidate drops one whose stream id it cannot find.
  stream_names_[stream.id] = content_name;
  Stream* made = &(streams_[content_name] = stream);
  // A failure is only logged. The stream stays and can still take remote candidates.
  if (!nice_agent_gather_candidates(agent_, made->id))
    LOG(LS_ERROR) << "NiceSessionTransport: cannot gather candidates for " << content_name;
  // Picks up remote transports that arrived before the stream existed.
  ApplyRemote(content_name);
  return made;
}

TransportChannel* NiceSessionTransport::CreateChannel(const std::string& content_name,
                                                      const std::string& channel_name) {
  // Asking twice for the same pair returns the same channel, which stays owned by this object.
  if (TransportChannel* existing = GetChannel(content_name, channel_name)) return existing;
  const unsigned component = ComponentFor(channel_name);
  Stream* stream = component ? StreamFor(content_name, channel_name) : nullptr;
  if (!stream || component > stream->components) return nullptr;
  // A given channel maker replaces the default channel entirely. It may return null, in which case
  // nothing is stored.
  std::unique_ptr<TransportChannel> channel =
      channel_maker_ ? channel_maker_(agent_, stream->id, component, content_name, channel_name)
                     : std::make_unique<NiceTransportChannel>(content_name, channel_name, agent_,
                                                              stream->id, component,
                                                              worker_context_);
  TransportChannel* made = channel.get();
  if (made) channels_[{content_name, channel_name}] = std::move(channel);
  return made;
}

// Values other than 1 and 2 are ignored. Once the content's stream exists the number has no more
// effect on it.
void NiceSessionTransport::SetComponents(const std::string& content_name, unsigned components) {
  if (components >= 1 && components <= 2) components_[content_name] = components;
}

TransportChannel* NiceSessionTransport::GetChannel(const std::string& content_name,
                                                   const std::string& channel_name) {
  auto it = channels_.find({content_name, channel_name});
  return it == channels_.end() ? nullptr : it->second.get();
}

void NiceSessionTransport::DestroyChannel(const std::string& content_name,
                                          const std::string& channel_name) {
  // Only the channel goes; the stream stays with its id and credentials, so creating the channel
  // again starts no new gathering.
  channels_.erase({content_name, channel_name});
}

void NiceSessionTransport::AddRemoteTransport(const std::string& content_name,
                                              const IceTransportInfo& info) {
  // The message carries its own copy of the data, so the caller's `info` need not outlive the
  // call.
  worker_thread_->Post(this, kMsgRemote,
                       new talk_base::ScopedMessageData<ContentTransport>(
                           new ContentTransport(content_name, info)));
}

// Called both when a stream is made and when a remote transport arrives, so the order of the two
// does not matter: the call that finds both sides present does the work.
void NiceSessionTransport::ApplyRemote(const std::string& content_name) {
  auto remote_it = remote_.find(content_name);
  auto stream_it = streams_.find(content_name);
  if (remote_it == remote_.end() || stream_it == streams_.end() || !agent_) return;
  Remote& remote = remote_it->second;
  const Stream& stream = stream_it->second;
  // Credentials are set once per content and only as a complete pair.
  if (!remote.credentials_applied && !remote.info.ufrag.empty() && !remote.info.pwd.empty()) {
    nice_agent_set_remote_credentials(agent_, stream.id, remote.info.ufrag.c_str(),
                                      remote.info.pwd.c_str());
    remote.credentials_applied = true;
  }
  if (!remote.credentials_applied) return;  // candidates wait for the credentials
  // libnice takes remote candidates for one component at a time, so the new ones are walked once
  // per component. If 3 of 5 were applied before, each pass looks at indexes 3 and 4. A candidate
  // for component 2 on a one-component stream matches no pass and is left out.
  for (unsigned component = 1; component <= stream.components; ++component) {
    GSList* list = nullptr;
    for (size_t i = remote.candidates_applied; i < remote.info.candidates.size(); ++i) {
      const IceCandidate& candidate = remote.info.candidates[i];
      if (candidate.component != static_cast<int>(component)) continue;
      NiceCandidate* nice = nice_candidate_new(TypeFromName(candidate.type));
      nice->stream_id = stream.id;
      nice->component_id = component;
      nice->transport = NICE_CANDIDATE_TRANSPORT_UDP;
      nice->priority = candidate.priority;
      std::strncpy(nice->foundation, candidate.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION - 1);
      // The candidate is not in the list yet, so it has to be freed here before going on.
      if (!nice_address_set_from_string(&nice->addr, candidate.ip.c_str())) {
        nice_candidate_free(nice);
        continue;
      }
      nice_address_set_port(&nice->addr, static_cast<guint>(candidate.port));
      list = g_slist_append(list, nice);
    }
    if (list) {
      nice_agent_set_remote_candidates(agent_, stream.id, component, list);
      // The agent does not take over the list, so both the nodes and the candidates are freed
      // here.
      g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    }
  }
  // Moved only after all components are done, since each pass starts from the same index. Skipped
  // candidates count as applied and are not tried again.
  remote.candidates_applied = remote.info.candidates.size();
}

void NiceSessionTransport::NewCandidateThunk(_NiceAgent* /*agent*/, _NiceCandidate* candidate,
                                             void* self) {
  static_cast<NiceSessionTransport*>(self)->OnNewCandidate(candidate);
}

void NiceSessionTransport::OnNewCandidate(_NiceCandidate* candidate) {
  if (candidate->transport != NICE_CANDIDATE_TRANSPORT_UDP) return;
  auto name = stream_names_.find(candidate->stream_id);
  if (name == stream_names_.end()) return;
  const Stream& stream = streams_[name->second];
  IceCandidate out;
  out.foundation = candidate->foundation;
  out.component = static_cast<int>(candidate->component_id);
  out.priority = candidate->priority;
  out.ip = AddressText(candidate->addr);
  out.port = static_cast<int>(nice_address_get_port(&candidate->addr));
  out.type = TypeName(candidate->type);
  if (candidate->type != NICE_CANDIDATE_TYPE_HOST) {
    out.rel_addr = AddressText(candidate->base_addr);
    out.rel_port = static_cast<int>(nice_address_get_port(&candidate->base_addr));
  }
  // The random text can contain '+' and '/', which are replaced to leave letters and digits:
  // "aB+9/kQ2" becomes "aBx9xkQ2".
  out.id = talk_base::RandomIds::CreateRandomString(8);
  for (char& c : out.id) {
    if (c == '+' || c == '/') c = 'x';
  }
  // Each candidate travels alone but with the full credentials, so a receiver can use any of these
  // messages without having seen an earlier one.
  IceTransportInfo info;
  info.ufrag = stream.ufrag;
  info.pwd = stream.pwd;
  info.candidates.push_back(out);
  // The signal is not raised here but from OnMessage, so its listeners run on the signalling
  // thread.
  signaling_thread_->Post(this, kMsgLocal,
                          new talk_base::ScopedMessageData<ContentTransport>(
                              new ContentTransport(name->second, info)));
}

void NiceSessionTransport::OnMessage(talk_base::Message* msg) {
  // Takes ownership of the payload, so it is freed on every path. The destroy message is sent
  // without one, and its case does not touch `transport`.
  std::unique_ptr<talk_base::MessageData> data(msg->pdata);
  auto* transport = static_cast<talk_base::ScopedMessageData<ContentTransport>*>(data.get());
  switch (msg->message_id) {
    case kMsgDestroyAgent:
      DestroyAgent();
      break;
    case kMsgRemote: {
      const ContentTransport& got = *transport->data();
      Remote& remote = remote_[got.first];
      // The first ufrag is kept together with the pwd that came with it; a later pair for the same
      // content is ignored.
      if (!got.second.ufrag.empty() && remote.info.ufrag.empty()) {
        remote.info.ufrag = got.second.ufrag;
        remote.info.pwd = got.second.pwd;
      }
      // Candidates are kept even before the credentials are known. The limit counts all that were
      // ever stored for the content, applied ones included, and the excess is dropped silently.
      for (const IceCandidate& candidate : got.second.candidates) {
        if (remote.info.candidates.size() >= kMaxRemoteCandidates) break;
        remote.info.candidates.push_back(candidate);
      }
      ApplyRemote(got.first);
      break;
    }
    case kMsgLocal:
      SignalLocalTransport(transport->data()->first, transport->data()->second);
      break;
    default:
      break;
  }
}

}  // namespace cricket
