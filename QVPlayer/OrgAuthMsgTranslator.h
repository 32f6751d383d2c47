#ifndef QVPLAYER_ORGAUTHMSGTRANSLATOR_H_
#define QVPLAYER_ORGAUTHMSGTRANSLATOR_H_

#include "QVPlayer/AuthMsgTranslator.h"

// The fixed form: 176 bytes laid out as the payload records. Numbers are
// big-endian except Requirements, which peers send little-endian.
class OrgAuthMsgTranslator : public AuthMsgTranslator {
 public:
  static constexpr size_t kMessageBytes = Broker_MSG_Auth::PayloadType::kSize;

  int Serialize(Kind kind, const Broker_MSG_Auth& message, std::vector<uint8_t>* out,
                const buzz::XmlElement* extra) override;
  // Needs at least 176 bytes; bytes beyond them are ignored. The header is
  // left as it is.
  bool Parse(Kind kind, Broker_MSG_Auth* message, const uint8_t* bytes, size_t length) override;

 private:
  using Request = Broker_MSG_Auth::PayloadType::AuthRequestType;
  using Response = Broker_MSG_Auth::PayloadType::AuthResponseType;

  static void WriteRequest(const Request& request, uint8_t* out);
  static void WriteResponse(const Response& response, uint8_t* out);
  static void ReadRequest(const uint8_t* in, Request* request);
  static void ReadResponse(const uint8_t* in, Response* response);
};

#endif  // QVPLAYER_ORGAUTHMSGTRANSLATOR_H_
