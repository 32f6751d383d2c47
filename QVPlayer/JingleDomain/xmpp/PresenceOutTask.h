#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_PRESENCEOUTTASK_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_PRESENCEOUTTASK_H_

#include <ctime>
#include <memory>

#include "QVPlayer/JingleDomain/xmpp/Status.h"
#include "QVPlayer/JingleDomain/xmpp/XmppTask.h"

namespace gloox {
class Tag;
}

namespace qvjingle {

// Publishes this client's presence: each Send turns a status into a
// presence stanza, which the task sends through the client.
//
// The stanza, its elements in this order:
//   <presence type='unavailable'/>                       when not available, alone
//   <show>xa|away|dnd|chat</show>                        show neither 1 nor 5
//   <status>text</status>                                always (may be empty)
//   <nick xmlns='http://jabber.org/protocol/nick'>       a nick is set
//   <priority>n</priority>
//   <c xmlns='http://jabber.org/protocol/caps' node='' ver='' feature='n' ext=''/>
//                                                        capabilities known
//   <x xmlns='jabber:x:delay' stamp='%Y%m%dT%H:%M:%S'/>  the UTC time of Send
//
// Threads: the signalling thread only.
class PresenceOutTask : public XmppTask {
 public:
  static constexpr int kReturnOk = 0;
  static constexpr int kReturnBadState = 2;

  explicit PresenceOutTask(XmppTaskClient* client);

  // kReturnBadState, sending nothing, once the task has ended; else the
  // stanza is queued (and sent at once when the task runs).
  int Send(const Status& status);

  // The stanza for `status`, stamped with `now`.
  static std::unique_ptr<gloox::Tag> TranslateStatus(const Status& status, std::time_t now);
  // "voice-v1", " pmuc-v1", " video-v1", " camera-v1" for the flags set.
  static std::string ExtensionTokens(const Status& status);

 protected:
  int ProcessStart() override;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_PRESENCEOUTTASK_H_
