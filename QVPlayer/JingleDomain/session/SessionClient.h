#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONCLIENT_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONCLIENT_H_

#include <memory>

#include "QVPlayer/JingleDomain/session/ParseError.h"
#include "QVPlayer/JingleDomain/session/SessionDescription.h"
#include "QVPlayer/JingleDomain/session/SignalingProtocol.h"

namespace buzz {
class XmlElement;
}

namespace cricket {

class Session;

// What the session manager asks of the client registered for a content
// type: reading and writing that type's description elements, and the
// news of sessions of that type being made and destroyed.
//
// Threads: every call comes on the session manager's signalling thread.
class SessionClient {
 public:
  SessionClient() = default;
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  // The description `element` carries; false with the reason in `error`.
  virtual bool ParseContent(SignalingProtocol protocol, const buzz::XmlElement& element,
                            std::unique_ptr<ContentDescription>* content, ParseError* error) = 0;
  virtual bool IsWritable(SignalingProtocol protocol, const ContentDescription& content) = 0;
  // The element for `content`; false with the reason in `error`.
  virtual bool WriteContent(SignalingProtocol protocol, const ContentDescription& content,
                            std::unique_ptr<buzz::XmlElement>* element, WriteError* error) = 0;
  virtual ~SessionClient() = default;
  // A session of this client's type was made: by an initiate from the peer
  // (`received_initiate`) or by this side.
  virtual void OnSessionCreate(Session* session, bool received_initiate) = 0;
  // The session is about to be destroyed.
  virtual void OnSessionDestroy(Session* session) = 0;
  // The contents one request `description` element stands for: the form
  // of the contents whose descriptions have no element of their own (see
  // the README). None by default.
  virtual std::unique_ptr<SessionDescription> CreateOfferFromRequest(
      const buzz::XmlElement& /*request*/) {
    return std::make_unique<SessionDescription>();
  }
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONCLIENT_H_
