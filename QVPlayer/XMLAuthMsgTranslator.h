#ifndef QVPLAYER_XMLAUTHMSGTRANSLATOR_H_
#define QVPLAYER_XMLAUTHMSGTRANSLATOR_H_

#include <cstdint>
#include <string>

#include "QVPlayer/AuthMsgTranslator.h"

namespace buzz {
class XmlElement;
}

// The XML form: <QVMsg version="1.0"><AuthRequest><Payload .../></AuthRequest>
// </QVMsg> (or AuthResponse), printed without a declaration. The reader takes
// element and attribute names in any letter case and in any namespace, as
// peers write them; values are taken as they stand. Accept and the option
// and requirement bits must be decimal and fit their field; the other
// numbers are read as the C conversion reads them. Text is cut to its field,
// and fields a message does not carry stay zero.
class XMLAuthMsgTranslator : public AuthMsgTranslator {
 public:
  static constexpr char kVersion[] = "1.0";

  XMLAuthMsgTranslator();

  int Serialize(Kind kind, const Broker_MSG_Auth& message, std::vector<uint8_t>* out,
                const buzz::XmlElement* extra) override;
  bool Parse(Kind kind, Broker_MSG_Auth* message, const uint8_t* bytes, size_t length) override;

  // The version the last message read announced; kVersion before any.
  const std::string& Version() const { return version_; }

 private:
  using Request = Broker_MSG_Auth::PayloadType::AuthRequestType;
  using Response = Broker_MSG_Auth::PayloadType::AuthResponseType;

  // The document being read: the kind asked for and the record it fills.
  struct ReadState {
    Kind kind;
    Broker_MSG_Auth* record;
  };

  // Both return false when the record cannot be written as it is.
  static bool BuildRequest(const Request& request, buzz::XmlElement* body);
  static void BuildResponse(const Response& response, const buzz::XmlElement* extra,
                            buzz::XmlElement* body);

  // Each returns false as soon as the document is not a message of the kind
  // asked for.
  bool ReadMessage(const buzz::XmlElement& root, ReadState* state);
  static bool ReadBody(const buzz::XmlElement& body, ReadState* state);
  static bool ReadDescendants(const buzz::XmlElement& parent, ReadState* state);
  static bool ReadElement(const buzz::XmlElement& element, ReadState* state);
  static void ReadHeader(const buzz::XmlElement& element, Broker_MSG_Auth* record);
  static void ReadRequestPayload(const buzz::XmlElement& element, Request* request);
  static bool ReadRequestOptions(const buzz::XmlElement& element, Request* request);
  static bool ReadResponsePayload(const buzz::XmlElement& element, Response* response);

  std::string version_;
};

#endif  // QVPLAYER_XMLAUTHMSGTRANSLATOR_H_
