/*
 * Fetches jingle information over a gloox connection. Answers to its own request arrive at
 * handleIqID and server pushes at handleIq; both go through Report, which converts the raw child
 * to our XML, parses it and emits the signal.
 */
#include "QVPlayer/JingleDomain/xmpp/JingleInfoTask.h"

#include <gloox/clientbase.h>
#include <gloox/iq.h>
#include <gloox/tag.h>

#include <memory>

#include "QVPlayer/JingleDomain/xmpp/GlooxXml.h"
#include "QVPlayer/JingleDomain/xmpp/RawIqChildExtension.h"
#include "base/LogMessage.h"
#include "base/xml/XmlElement.h"

namespace qvjingle {

JingleInfoTask::JingleInfoTask(gloox::ClientBase* client) : client_(client) {
  client_->registerStanzaExtension(RawIqChildExtension::JingleInfo());
  client_->registerIqHandler(this, RawIqChildExtension::kJingleInfoType);
}

JingleInfoTask::~JingleInfoTask() {
  // Drops the interest in replies still outstanding, which would otherwise be delivered to a
  // destroyed task.
  client_->removeIDHandler(this);
  client_->removeIqHandler(this, RawIqChildExtension::kJingleInfoType);
  client_->removeStanzaExtension(RawIqChildExtension::kJingleInfoType);
}

void JingleInfoTask::RefreshJingleInfoNow() {
  gloox::IQ iq(gloox::IQ::Get, client_->jid().bareJID(), client_->getID());
  gloox::Tag query("query");
  query.setXmlns("google:jingleinfo");
  iq.addExtension(new RawIqChildExtension(RawIqChildExtension::kJingleInfoType,
                                          RawIqChildExtension::kJingleInfoFilter, &query));
  // Passing this as the handler makes gloox match the reply by iq id and hand it to handleIqID.
  client_->send(iq, this, 0);
}

// The server pushes new information as a set iq from the account itself.
bool JingleInfoTask::handleIq(const gloox::IQ& iq) {
  if (iq.subtype() != gloox::IQ::Set) return false;
  // A push without a sender is accepted; one with a sender must match the account's bare JID,
  // whatever its resource.
  if (iq.from() && iq.from().bareJID() != client_->jid().bareJID()) return false;
  Report(iq);
  // The push is acknowledged even when Report found nothing it could parse.
  gloox::IQ result(gloox::IQ::Result, iq.from(), iq.id());
  client_->send(result);
  return true;
}

void JingleInfoTask::handleIqID(const gloox::IQ& iq, int /*context*/) {
  if (iq.subtype() != gloox::IQ::Result) {
    LOG(LS_WARNING) << "JingleInfoTask: the server has no jingle information";
    return;
  }
  Report(iq);
}

void JingleInfoTask::Report(const gloox::IQ& iq) {
  const auto* raw = iq.findExtension<RawIqChildExtension>(RawIqChildExtension::kJingleInfoType);
  // A reply without a readable query emits no signal, so listeners keep what they last received.
  if (!raw || !raw->child()) return;
  std::unique_ptr<buzz::XmlElement> query = GlooxXml::FromTag(*raw->child());
  JingleInfo info;
  if (!query || !JingleInfo::Parse(*query, &info)) return;
  LOG(LS_INFO) << "JingleInfoTask: " << info.stun_servers.size() << " STUN and "
               << info.relay_hosts.size() << " relay servers";
  SignalJingleInfo(info);
}

}  // namespace qvjingle
