/*
 * Chooses the encoding for one message; a format byte such as 7, which names no listed encoding,
 * still yields the XML translator rather than null.
 */
#include "QVPlayer/AuthMsgTranslator.h"

#include "QVPlayer/OrgAuthMsgTranslator.h"
#include "QVPlayer/XMLAuthMsgTranslator.h"

std::unique_ptr<AuthMsgTranslator> AuthMsgTranslator::ForFormat(uint8_t format) {
  if (format == Broker_MSG_Auth::HeaderType::kFormatFixed) {
    return std::make_unique<OrgAuthMsgTranslator>();
  }
  return std::make_unique<XMLAuthMsgTranslator>();
}
