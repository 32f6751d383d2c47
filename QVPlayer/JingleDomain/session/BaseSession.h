#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_BASESESSION_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_BASESESSION_H_

#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/session/SessionDescription.h"
#include "QVPlayer/JingleDomain/session/TransportChannel.h"
#include "base/sigslot.h"

namespace talk_base {
class Thread;
}

namespace cricket {

// A session with one remote client: its state, the descriptions both sides
// gave, and the transport channels of its contents. The channels above it
// (RTP, pseudo-TCP) see only this face.
//
// Threads: the state changes and SignalState happen on the signalling
// thread; transport channels are made, used and destroyed on the worker
// thread.
class BaseSession : public sigslot::has_slots<> {
 public:
  enum State {
    STATE_INIT = 0,
    STATE_SENTINITIATE,        // 1
    STATE_RECEIVEDINITIATE,    // 2
    STATE_SENTACCEPT,          // 3
    STATE_RECEIVEDACCEPT,      // 4
    STATE_SENTMODIFY,          // 5
    STATE_RECEIVEDMODIFY,      // 6
    STATE_SENTREJECT,          // 7
    STATE_RECEIVEDREJECT,      // 8
    STATE_SENTREDIRECT,        // 9
    STATE_SENTTERMINATE,       // 10
    STATE_RECEIVEDTERMINATE,   // 11
    STATE_INPROGRESS,          // 12
    STATE_DEINIT,              // 13
  };

  BaseSession(talk_base::Thread* signaling_thread, talk_base::Thread* worker_thread,
              const std::string& sid, bool initiator)
      : signaling_thread_(signaling_thread), worker_thread_(worker_thread), sid_(sid),
        initiator_(initiator) {}
  virtual ~BaseSession() = default;

  BaseSession(const BaseSession&) = delete;
  BaseSession& operator=(const BaseSession&) = delete;

  talk_base::Thread* signaling_thread() const { return signaling_thread_; }
  talk_base::Thread* worker_thread() const { return worker_thread_; }
  const std::string& id() const { return sid_; }
  bool initiator() const { return initiator_; }
  State state() const { return state_; }

  const SessionDescription* local_description() const { return local_description_.get(); }
  const SessionDescription* remote_description() const { return remote_description_.get(); }

  // The transport channel `channel_name` of a content, made on first request
  // (a second request gives the same channel). Null when the content is not
  // part of the session. Worker thread.
  virtual TransportChannel* CreateChannel(const std::string& content_name,
                                          const std::string& channel_name) = 0;
  virtual TransportChannel* GetChannel(const std::string& content_name,
                                       const std::string& channel_name) = 0;
  virtual void DestroyChannel(const std::string& content_name,
                              const std::string& channel_name) = 0;
  // Before the content's first channel: how many components its transport
  // carries (see SessionTransport::SetComponents). Worker thread.
  virtual void SetComponents(const std::string& /*content_name*/, unsigned /*components*/) {}

  // Emitted on the signalling thread after every state change.
  sigslot::signal2<BaseSession*, State> SignalState;

 protected:
  void SetState(State state) {
    if (state_ == state) return;
    state_ = state;
    SignalState(this, state);
  }
  void set_local_description(std::unique_ptr<SessionDescription> description) {
    local_description_ = std::move(description);
  }
  void set_remote_description(std::unique_ptr<SessionDescription> description) {
    remote_description_ = std::move(description);
  }

 private:
  talk_base::Thread* const signaling_thread_;
  talk_base::Thread* const worker_thread_;
  const std::string sid_;
  const bool initiator_;
  State state_ = STATE_INIT;
  std::unique_ptr<SessionDescription> local_description_;
  std::unique_ptr<SessionDescription> remote_description_;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_BASESESSION_H_
