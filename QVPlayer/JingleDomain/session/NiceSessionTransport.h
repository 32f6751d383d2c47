#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_NICESESSIONTRANSPORT_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_NICESESSIONTRANSPORT_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "QVPlayer/JingleDomain/session/IceServers.h"
#include "QVPlayer/JingleDomain/session/SessionTransport.h"
#include "base/MessageHandler.h"

struct _NiceAgent;
struct _NiceCandidate;
struct _GMainContext;

namespace talk_base {
class Thread;
}

namespace cricket {

// A session's transport on one libnice agent (RFC 5245 mode, UDP): one
// agent stream per content name its channels ask for, made on the first
// request, with two components for the RTP contents ("rtp"/"video_rtp" on
// 1, "rtcp"/"video_rtcp" on 2) and one for the others, unless the content's
// channels said otherwise first (SetComponents: one for an RTP content
// without RTCP). Local credentials
// come from the cryptographic generator; candidates are reported as they
// are gathered. The peer's credentials and candidates are kept until the
// content's stream exists.
//
// Threads: the agent lives on the worker thread's GLib main context, where
// channels are made and every libnice call and callback happens. Made and
// destroyed on the signalling thread: AddRemoteTransport posts to the
// worker, local candidates are posted back to the signalling thread, and
// the destructor tears the agent down on the worker and waits for that
// (the worker is below the signalling thread).
class NiceSessionTransport : public SessionTransport, public talk_base::MessageHandler {
 public:
  // Makes the TransportChannel of one component; NiceTransportChannel when
  // none is given.
  using ChannelMaker = std::function<std::unique_ptr<TransportChannel>(
      _NiceAgent* agent, unsigned stream_id, unsigned component_id,
      const std::string& content_name, const std::string& channel_name)>;

  static constexpr size_t kUfragLength = 8;
  static constexpr size_t kPwdLength = 24;
  // Remote candidates kept for one content.
  static constexpr size_t kMaxRemoteCandidates = 64;
  // How long a closing agent waits for its relays.
  static constexpr int kCloseWaitMs = 1000;
  static constexpr int kGatherWaitMs = 3000;

  NiceSessionTransport(talk_base::Thread* signaling_thread, talk_base::Thread* worker_thread,
                       _GMainContext* worker_context, bool controlling, const IceServers& servers,
                       ChannelMaker channel_maker = nullptr);
  ~NiceSessionTransport() override;

  TransportChannel* CreateChannel(const std::string& content_name,
                                  const std::string& channel_name) override;
  TransportChannel* GetChannel(const std::string& content_name,
                               const std::string& channel_name) override;
  void DestroyChannel(const std::string& content_name, const std::string& channel_name) override;
  // A content whose stream exists keeps its components.
  void SetComponents(const std::string& content_name, unsigned components) override;
  void AddRemoteTransport(const std::string& content_name, const IceTransportInfo& info) override;

  void OnMessage(talk_base::Message* msg) override;

  // The component a channel name is carried on; 0 for none.
  static unsigned ComponentFor(const std::string& channel_name);
  // Worker thread, for tests: the agent (null before the first channel).
  _NiceAgent* agent() const { return agent_; }

 private:
  enum { kMsgCreateAgent = 1, kMsgDestroyAgent, kMsgRemote, kMsgLocal };

  struct Stream {
    unsigned id = 0;
    unsigned components = 0;
    std::string ufrag;
    std::string pwd;
  };
  struct Remote {
    IceTransportInfo info;
    bool credentials_applied = false;
    size_t candidates_applied = 0;
  };

  void CreateAgent();
  void DestroyAgent();
  Stream* StreamFor(const std::string& content_name, const std::string& channel_name);
  void ApplyRemote(const std::string& content_name);
  void OnNewCandidate(_NiceCandidate* candidate);
  static void NewCandidateThunk(_NiceAgent* agent, _NiceCandidate* candidate, void* self);

  talk_base::Thread* const signaling_thread_;
  talk_base::Thread* const worker_thread_;
  _GMainContext* const worker_context_;
  const bool controlling_;
  const IceServers servers_;
  ChannelMaker channel_maker_;

  // Worker thread only.
  _NiceAgent* agent_ = nullptr;
  std::map<std::string, Stream> streams_;  // by content name
  std::map<unsigned, std::string> stream_names_;  // stream id -> content name
  std::map<std::string, unsigned> components_;    // as told, by content name
  // Streams whose candidates (relayed ones included) are all gathered.
  std::set<unsigned> gathered_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<TransportChannel>> channels_;
  std::map<std::string, Remote> remote_;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_NICESESSIONTRANSPORT_H_
