#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_XMPPTASKCLIENT_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_XMPPTASKCLIENT_H_

#include <memory>
#include <string>

namespace gloox {
class Tag;
}

namespace qvjingle {

class XmppTask;

// What the XMPP tasks need of the client: sending a stanza, the stanzas it
// receives, and this client's own address. GlooxTaskClient is the real one;
// unit tests give their own.
//
// Threads: the signalling thread only.
class XmppTaskClient {
 public:
  XmppTaskClient() = default;
  XmppTaskClient(const XmppTaskClient&) = delete;
  XmppTaskClient& operator=(const XmppTaskClient&) = delete;
  virtual ~XmppTaskClient() = default;

  // False when the stanza could not be sent (no open stream).
  virtual bool SendStanza(std::unique_ptr<gloox::Tag> stanza) = 0;
  // Every stanza received from now on is offered to `task` (XmppTask::HandleStanza).
  virtual void AddStanzaHandler(XmppTask* task) = 0;
  // Never offered anything again, also during a dispatch in progress.
  virtual void RemoveStanzaHandler(XmppTask* task) = 0;
  // This client's full JID as the server bound it; empty before.
  virtual std::string Jid() const = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_XMPPTASKCLIENT_H_
