#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_SESSIONMANAGERTASK_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_SESSIONMANAGERTASK_H_

#include <gloox/iqhandler.h>

#include "base/sigslot.h"

namespace buzz {
class XmlElement;
}
namespace cricket {
class SessionManager;
}
namespace gloox {
class ClientBase;
}

namespace qvjingle {

// Carries the session manager's stanzas over the XMPP stream: the set iqs
// with a `jingle` element that arrive reach OnIncomingMessage (gloox gets
// no say in answering them), the manager's outgoing stanzas are sent, and
// the answers to its set iqs reach OnIncomingResponse.
//
// Threads: made, used and destroyed on the signalling thread, where gloox
// reads the stream. Both objects are not owned and must outlive the task.
class SessionManagerTask : public gloox::IqHandler, public sigslot::has_slots<> {
 public:
  SessionManagerTask(gloox::ClientBase* client, cricket::SessionManager* manager);
  ~SessionManagerTask() override;
  SessionManagerTask(const SessionManagerTask&) = delete;
  SessionManagerTask& operator=(const SessionManagerTask&) = delete;

  bool handleIq(const gloox::IQ& iq) override;
  void handleIqID(const gloox::IQ& iq, int context) override;

 private:
  void OnOutgoing(cricket::SessionManager* manager, const buzz::XmlElement* stanza);

  gloox::ClientBase* const client_;
  cricket::SessionManager* const manager_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_SESSIONMANAGERTASK_H_
