/*
 * Connects gloox's presence delivery to a list of registered tasks. The constructor registers an
 * extension that keeps each raw presence stanza; handlePresence recovers that stanza, and Dispatch
 * offers it to the tasks in registration order.
 */
#include "QVPlayer/JingleDomain/xmpp/GlooxTaskClient.h"

#include <gloox/client.h>
#include <gloox/presence.h>
#include <gloox/tag.h>

#include <algorithm>

#include "QVPlayer/JingleDomain/xmpp/RawPresenceExtension.h"
#include "QVPlayer/JingleDomain/xmpp/XmppTask.h"

namespace qvjingle {

GlooxTaskClient::GlooxTaskClient(gloox::Client* client) : client_(client) {
  client_->registerStanzaExtension(new RawPresenceExtension());
  client_->registerPresenceHandler(this);
}

GlooxTaskClient::~GlooxTaskClient() {
  client_->removePresenceHandler(this);
  client_->removeStanzaExtension(RawPresenceExtension::kType);
}

bool GlooxTaskClient::SendStanza(std::unique_ptr<gloox::Tag> stanza) {
  // A refused stanza is destroyed here, not kept for a later connection.
  if (!stanza || client_->state() != gloox::StateConnected) return false;
  // gloox's send takes ownership of the tag, hence the release.
  client_->send(stanza.release());
  return true;
}

void GlooxTaskClient::AddStanzaHandler(XmppTask* task) {
  if (std::find(handlers_.begin(), handlers_.end(), task) == handlers_.end()) handlers_.push_back(task);
}

void GlooxTaskClient::RemoveStanzaHandler(XmppTask* task) {
  handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), task), handlers_.end());
}

std::string GlooxTaskClient::Jid() const { return client_->jid().full(); }

void GlooxTaskClient::handlePresence(const gloox::Presence& presence) {
  const auto* raw = presence.findExtension<RawPresenceExtension>(RawPresenceExtension::kType);
  if (raw && raw->stanza()) Dispatch(*raw->stanza());
}

// A handler may leave (or another may join) while a stanza is offered: each
// one still registered is offered it once, until one claims it.
void GlooxTaskClient::Dispatch(const gloox::Tag& stanza) {
  // Iterating a copy keeps the loop valid when a handler adds or removes tasks; one added
  // meanwhile first sees the next stanza.
  const std::vector<XmppTask*> offered = handlers_;
  for (XmppTask* task : offered) {
    // A task removed by an earlier handler may already be destroyed, so its pointer is checked
    // before use.
    if (std::find(handlers_.begin(), handlers_.end(), task) == handlers_.end()) continue;
    if (task->HandleStanza(stanza)) return;
  }
}

}  // namespace qvjingle
