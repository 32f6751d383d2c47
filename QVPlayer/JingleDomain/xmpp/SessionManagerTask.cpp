/*
 * Translates between gloox iqs and the buzz XML stanzas that the session manager works with.
 * Incoming jingle sets are rebuilt as stanzas for the manager; its outgoing signal leads to
 * OnOutgoing, which sends sets under gloox's id tracking so that handleIqID can report their
 * outcome. The destructor undoes the constructor's registrations, so neither side calls a dead
 * task.
 */
#include "QVPlayer/JingleDomain/xmpp/SessionManagerTask.h"

#include <gloox/clientbase.h>
#include <gloox/iq.h>
#include <gloox/tag.h>

#include <memory>

#include "QVPlayer/JingleDomain/xmpp/GlooxXml.h"
#include "QVPlayer/JingleDomain/xmpp/RawIqChildExtension.h"
#include "QVPlayer/JingleDomain/session/JingleStanzas.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "base/xml/XmlElement.h"

namespace qvjingle {

SessionManagerTask::SessionManagerTask(gloox::ClientBase* client, cricket::SessionManager* manager)
    : client_(client), manager_(manager) {
  // gloox attaches the extension to parsed iqs only once a prototype is registered, and the
  // handler below is chosen by that type. The client owns the prototype from here.
  client_->registerStanzaExtension(RawIqChildExtension::Jingle());
  client_->registerIqHandler(this, RawIqChildExtension::kJingleType);
  manager_->SignalOutgoingMessage.connect(this, &SessionManagerTask::OnOutgoing);
}

SessionManagerTask::~SessionManagerTask() {
  manager_->SignalOutgoingMessage.disconnect(this);
  // Forgets set iqs still waiting for an answer, which would otherwise be delivered to this
  // object.
  client_->removeIDHandler(this);
  client_->removeIqHandler(this, RawIqChildExtension::kJingleType);
  client_->removeStanzaExtension(RawIqChildExtension::kJingleType);
}

bool SessionManagerTask::handleIq(const gloox::IQ& iq) {
  const auto* raw = iq.findExtension<RawIqChildExtension>(RawIqChildExtension::kJingleType);
  // False leaves the iq to gloox, which answers an unhandled set with an error.
  if (!raw || !raw->child() || iq.subtype() != gloox::IQ::Set) return false;
  std::unique_ptr<buzz::XmlElement> jingle = GlooxXml::FromTag(*raw->child());
  if (!jingle) return false;
  buzz::XmlElement stanza(buzz::QName(cricket::kNsClient, "iq"));
  // The extension holds just the child, so the envelope is rebuilt from gloox's parsed fields.
  stanza.SetAttr("from", iq.from().full());
  stanza.SetAttr("to", iq.to().full());
  stanza.SetAttr("type", "set");
  stanza.SetAttr("id", iq.id());
  stanza.AddElement(jingle.release());
  manager_->OnIncomingMessage(stanza);
  return true;  // answered by the manager, right or wrong
}

void SessionManagerTask::handleIqID(const gloox::IQ& iq, int /*context*/) {
  // Any subtype but Result counts as a failure; the answer's content is not passed on.
  manager_->OnIncomingResponse(iq.id(), iq.subtype() != gloox::IQ::Result);
}

// Set iqs go out through gloox's own iq sending, so their answers come
// back to handleIqID; answers of ours go out as they are.
void SessionManagerTask::OnOutgoing(cricket::SessionManager* /*manager*/,
                                    const buzz::XmlElement* stanza) {
  if (stanza->Attr("type") == "set") {
    const buzz::XmlElement* child = stanza->FirstElement();
    if (!child) return;
    gloox::IQ iq(gloox::IQ::Set, gloox::JID(stanza->Attr("to")), stanza->Attr("id"));
    std::unique_ptr<gloox::Tag> tag(GlooxXml::ToTag(*child));
    // The extension clones the tag, so the local one may die with this scope; the iq owns the
    // extension.
    iq.addExtension(new RawIqChildExtension(RawIqChildExtension::kJingleType,
                                            RawIqChildExtension::kJingleFilter,
                                            tag.get()));
    client_->send(iq, this, 0);
    return;
  }
  client_->send(GlooxXml::ToTag(*stanza));
}

}  // namespace qvjingle
