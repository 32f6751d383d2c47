#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_GLOOXTASKCLIENT_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_GLOOXTASKCLIENT_H_

#include <gloox/presencehandler.h>

#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/xmpp/XmppTaskClient.h"

namespace gloox {
class Client;
}

namespace qvjingle {

// The tasks' face of a gloox client: stanzas go out through
// ClientBase::send, and every received presence reaches the tasks as the
// stanza that came (through RawPresenceExtension and gloox's presence
// handlers). The client is not owned and must outlive this object.
//
// Threads: the signalling thread only.
class GlooxTaskClient : public XmppTaskClient, public gloox::PresenceHandler {
 public:
  explicit GlooxTaskClient(gloox::Client* client);
  ~GlooxTaskClient() override;

  bool SendStanza(std::unique_ptr<gloox::Tag> stanza) override;
  void AddStanzaHandler(XmppTask* task) override;
  void RemoveStanzaHandler(XmppTask* task) override;
  std::string Jid() const override;

  void handlePresence(const gloox::Presence& presence) override;

 private:
  void Dispatch(const gloox::Tag& stanza);

  gloox::Client* const client_;
  std::vector<XmppTask*> handlers_;  // not owned
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_GLOOXTASKCLIENT_H_
