// Session stacks of several clients in one process, their stanzas carried
// by hand as a server would: each stanza goes out on the signalling
// thread's queue, stamped with its sender, to the client it is addressed
// to; one addressed to nobody comes back as the server's error.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/QVJingleSessionManager.h"
#include "QVPlayer/JingleDomain/session/Session.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "base/MessageData.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "base/sigslot.h"
#include "base/xml/XmlElement.h"
#include "tests/support/FakeSessionTransport.h"

namespace qvtest {

class SessionTestNetwork;

// One client: its session manager, the system's session client over it,
// and what admission handed on.
class SessionTestClient : public qvjingle::AdmissionListener, public sigslot::has_slots<> {
 public:
  // `factory` makes the sessions' transports; fake ones when none is given.
  // `worker` carries the transports (the network's thread when none).
  // With `engine` (owned by the client), the client has a channel manager
  // over it on `worker`.
  SessionTestClient(SessionTestNetwork* network, const std::string& jid,
                    cricket::SessionTransportFactory factory = nullptr,
                    talk_base::Thread* worker = nullptr, qvjingle::MediaEngine* engine = nullptr);
  ~SessionTestClient() override { client_.reset(); }

  void OnSessionAdmitted(cricket::Session* session, const cricket::SessionDescription*) override {
    admitted.push_back(session->id());
    if (auto_accept) {
      session->Accept(client_->CreateAnswer(session->remote_description()));
    }
  }
  void OnAdmittedSessionDestroyed(cricket::Session* session) override {
    destroyed.push_back(session->id());
  }

  void OnOutgoing(cricket::SessionManager*, const buzz::XmlElement* stanza);

  cricket::SessionManager& manager() { return *manager_; }
  qvjingle::QVJingleSessionManager& client() { return *client_; }
  const std::string& jid() const { return jid_; }
  FakeSessionTransport* transport(size_t i) { return transports_.at(i); }
  size_t transport_count() const { return transports_.size(); }

  // Outgoing call: the offer of a call to `to`.
  cricket::Session* Call(const std::string& to, bool with_video = false,
                         const std::string& channel = "files") {
    cricket::Session* session = client_->CreateSession(qvjingle::kContentTypeRtp);
    if (session) session->Initiate(to, client_->CreateCallOffer(with_video, channel));
    return session;
  }
  // Every reason the peer gave for ending a session of this client.
  void Watch(cricket::Session* session) {
    session->SignalReceivedTerminateReason.connect(this, &SessionTestClient::OnReason);
  }
  void OnReason(cricket::Session*, const std::string& reason) { reasons.push_back(reason); }

  bool auto_accept = true;
  std::vector<std::string> admitted;
  std::vector<std::string> destroyed;
  std::vector<std::string> reasons;
  std::vector<std::string> sent;  // every stanza, as printed

 private:
  SessionTestNetwork* const network_;
  const std::string jid_;
  std::vector<FakeSessionTransport*> transports_;  // owned by their sessions
  std::unique_ptr<cricket::SessionManager> manager_;
  std::unique_ptr<qvjingle::QVJingleSessionManager> client_;
};

class SessionTestNetwork : public talk_base::MessageHandler {
 public:
  SessionTestNetwork() : thread_(talk_base::Thread::Current()) {}
  ~SessionTestNetwork() override { thread_->Clear(this); }

  talk_base::Thread* thread() const { return thread_; }
  void Join(SessionTestClient* client) { clients_[client->jid()] = client; }
  void Leave(SessionTestClient* client) { clients_.erase(client->jid()); }

  void Carry(const std::string& from, const buzz::XmlElement& stanza) {
    auto* copy = new buzz::XmlElement(stanza);
    copy->SetAttr("from", from);
    thread_->Post(this, 0, new talk_base::ScopedMessageData<buzz::XmlElement>(copy));
  }

  // Handles what is queued until nothing is.
  void Pump() {
    for (int i = 0; i < 1000; ++i) thread_->ProcessMessages(0);
  }

  void OnMessage(talk_base::Message* msg) override {
    std::unique_ptr<talk_base::MessageData> data(msg->pdata);
    std::unique_ptr<buzz::XmlElement> stanza =
        std::move(static_cast<talk_base::ScopedMessageData<buzz::XmlElement>*>(data.get())->data());
    auto it = clients_.find(stanza->Attr("to"));
    const std::string type = stanza->Attr("type");
    if (it == clients_.end()) {
      // As a server answers for an absent client.
      auto from = clients_.find(stanza->Attr("from"));
      if (type == "set" && from != clients_.end())
        from->second->manager().OnIncomingResponse(stanza->Attr("id"), true);
      return;
    }
    cricket::SessionManager& manager = it->second->manager();
    if (type == "set") {
      manager.OnIncomingMessage(*stanza);
    } else {
      manager.OnIncomingResponse(stanza->Attr("id"), type == "error");
    }
  }

 private:
  talk_base::Thread* const thread_;
  std::map<std::string, SessionTestClient*> clients_;
};

inline SessionTestClient::SessionTestClient(SessionTestNetwork* network, const std::string& jid,
                                            cricket::SessionTransportFactory factory,
                                            talk_base::Thread* worker,
                                            qvjingle::MediaEngine* engine)
    : network_(network), jid_(jid) {
  if (!factory) {
    factory = [this](bool controlling) -> std::unique_ptr<cricket::SessionTransport> {
      auto transport = std::make_unique<FakeSessionTransport>(controlling);
      transports_.push_back(transport.get());
      return transport;
    };
  }
  manager_ = std::make_unique<cricket::SessionManager>(
      network->thread(), worker ? worker : network->thread(), std::move(factory));
  manager_->SignalOutgoingMessage.connect(this, &SessionTestClient::OnOutgoing);
  manager_->OnSignalingReady();
  client_ = std::make_unique<qvjingle::QVJingleSessionManager>(jid, manager_.get(), engine);
  client_->SetAdmissionListener(this);
}

inline void SessionTestClient::OnOutgoing(cricket::SessionManager*, const buzz::XmlElement* stanza) {
  sent.push_back(stanza->Str());
  network_->Carry(jid_, *stanza);
}

}  // namespace qvtest
