/*
 * Publishes three process-wide options with their defaults and reads them back with a check of the
 * stored type. The getters look the value up on every call, so a change is seen by the next one. A
 * value of an unexpected type is replaced by a fallback instead of being converted.
 */
#include "QVVideoStream/VideoStreamProducer/StreamingGateConfiguration.h"

namespace {

StreamingGateConfiguration g_streamingGateConfiguration;

bool IsInteger(const QVObj& value) {
  switch (value.GetType()) {
    case QVObj::TYPE_INT32:
    case QVObj::TYPE_UINT32:
    case QVObj::TYPE_INT64:
    case QVObj::TYPE_UINT64:
      return true;
    default:
      return false;
  }
}

}  // namespace

StreamingGateConfiguration& StreamingGateConfiguration::Instance() { return g_streamingGateConfiguration; }

StreamingGateConfiguration::StreamingGateConfiguration() {
  AddOption(kPaceControlMode, QVObj(static_cast<uint32_t>(0)));
  AddOption(kEncryption, QVObj(false));
  AddOption(kKey, QVObj(""));
}

StreamingGateConfiguration::~StreamingGateConfiguration() {
  RemoveOption(kPaceControlMode);
  RemoveOption(kEncryption);
  RemoveOption(kKey);
}

uint32_t StreamingGateConfiguration::GetPaceControlMode() {
  const QVObj value = GetOption(kPaceControlMode);
  // Anything but an integer falls back to mode 0, the same as the default.
  return IsInteger(value) ? value.GetUInt() : 0;
}

bool StreamingGateConfiguration::GetEncryption() {
  const QVObj value = GetOption(kEncryption);
  if (value.GetType() == QVObj::TYPE_BOOL) return value.GetBool();
  // Nil counts as off and has to be tested before the final return, which treats the remaining
  // types as on.
  if (value.GetType() == QVObj::TYPE_NIL) return false;
  if (IsInteger(value)) return value.GetPayloadAs<uint64_t>() != 0;
  return true;
}

std::string StreamingGateConfiguration::GetKey() {
  const QVObj value = GetOption(kKey);
  return value.GetType() == QVObj::TYPE_STRING ? std::string(value.GetString()) : std::string();
}
