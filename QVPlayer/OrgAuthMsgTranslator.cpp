/*
 * Converts authentication requests and answers between the in-memory record and a fixed 176-byte
 * block. Serialize zeroes the block and hands it to the writer for the message kind; Parse checks
 * the length and hands the bytes to the matching reader. Writers and readers share one table of
 * offsets per kind and keep no state, so a field moved or given another byte order in a writer
 * must change in its reader too.
 */
#include "QVPlayer/OrgAuthMsgTranslator.h"

#include <cstring>

#include "base/ByteOrder.h"

using namespace talk_base;

namespace {

// Wire offsets of the request.
constexpr size_t kRequestUserName = 0;
// The offsets leave 60 bytes each for the user name and the password, and 32 for the peer name
// (140 to 171). The text copies take their length from the record's arrays, so enlarging an array
// there would run into the next field here.
constexpr size_t kRequestPassword = 60;
constexpr size_t kRequestVideoWidth = 120;
constexpr size_t kRequestVideoHeight = 122;
constexpr size_t kRequestRequirements = 124;
constexpr size_t kRequestOptions = 128;
constexpr size_t kRequestFeature = 132;
constexpr size_t kRequestDeviceID = 136;
constexpr size_t kRequestUsingServerVideoDim = 138;
constexpr size_t kRequestPeerName = 140;
constexpr size_t kRequestDefault = 172;

// Wire offsets of the response.
constexpr size_t kResponseAccept = 0;
constexpr size_t kResponseDeviceID = 2;
constexpr size_t kResponseRequirements = 24;
constexpr size_t kResponseOptions = 28;
constexpr size_t kResponseUnnamed1 = 32;
constexpr size_t kResponseUnnamed2 = 36;
constexpr size_t kResponseVideoSize = 40;

}  // namespace

int OrgAuthMsgTranslator::Serialize(Kind kind, const Broker_MSG_Auth& message,
                                    std::vector<uint8_t>* out, const buzz::XmlElement* extra) {
  // Cleared before the kind is checked, so a failed call leaves an empty buffer and no bytes of an
  // earlier message.
  out->clear();
  if (kind != kRequest && kind != kResponse) {
    return -1;
  }
  // Reserved bytes stay zero whatever the record holds.
  out->assign(kMessageBytes, 0);
  if (kind == kRequest) {
    WriteRequest(message.Payload.AuthRequest, out->data());
  } else {
    WriteResponse(message.Payload.AuthResponse, out->data());
  }
  // An answer is as long as a request, although its last field ends at byte 43; the rest goes out
  // as zeros.
  return static_cast<int>(kMessageBytes);
}

bool OrgAuthMsgTranslator::Parse(Kind kind, Broker_MSG_Auth* message, const uint8_t* bytes,
                                 size_t length) {
  // Checked before anything is written to the message, because the readers do no bounds checks of
  // their own.
  if (bytes == nullptr || length < kMessageBytes) {
    return false;
  }
  if (kind == kRequest) {
    ReadRequest(bytes, &message->Payload.AuthRequest);
    return true;
  }
  if (kind == kResponse) {
    ReadResponse(bytes, &message->Payload.AuthResponse);
    return true;
  }
  return false;
}

void OrgAuthMsgTranslator::WriteRequest(const Request& request, uint8_t* out) {
  std::memcpy(out + kRequestUserName, request.UserName, sizeof(request.UserName));
  std::memcpy(out + kRequestPassword, request.Password, sizeof(request.Password));
  PutBigEndian16(out + kRequestVideoWidth, request.VideoWidth);
  PutBigEndian16(out + kRequestVideoHeight, request.VideoHeight);
  // With the value 1 this field is sent as 01 00 00 00, while Options below would be sent as 00 00
  // 00 01.
  PutLittleEndian32(out + kRequestRequirements, request.Requirements);
  PutBigEndian32(out + kRequestOptions, request.Options);
  PutBigEndian32(out + kRequestFeature, request.RequestFeature);
  PutBigEndian16(out + kRequestDeviceID, request.DeviceID);
  // A single byte, so no byte order applies; byte 139 after it stays zero.
  out[kRequestUsingServerVideoDim] = request.UsingServerVideoDim;
  std::memcpy(out + kRequestPeerName, request.PeerName, sizeof(request.PeerName));
  out[kRequestDefault] = request.Default;
}

void OrgAuthMsgTranslator::WriteResponse(const Response& response, uint8_t* out) {
  out[kResponseAccept] = response.Accept;
  PutBigEndian16(out + kResponseDeviceID, response.DeviceID);
  PutLittleEndian32(out + kResponseRequirements, response.Requirements);
  PutBigEndian32(out + kResponseOptions, response.Options);
  PutBigEndian32(out + kResponseUnnamed1, response.Unnamed1);
  PutBigEndian32(out + kResponseUnnamed2, response.Unnamed2);
  PutBigEndian32(out + kResponseVideoSize, response.VideoSize);
}

void OrgAuthMsgTranslator::ReadRequest(const uint8_t* in, Request* request) {
  std::memcpy(request->UserName, in + kRequestUserName, sizeof(request->UserName));
  std::memcpy(request->Password, in + kRequestPassword, sizeof(request->Password));
  request->VideoWidth = GetBigEndian16(in + kRequestVideoWidth);
  request->VideoHeight = GetBigEndian16(in + kRequestVideoHeight);
  request->Requirements = GetLittleEndian32(in + kRequestRequirements);
  request->Options = GetBigEndian32(in + kRequestOptions);
  request->RequestFeature = GetBigEndian32(in + kRequestFeature);
  request->DeviceID = GetBigEndian16(in + kRequestDeviceID);
  request->UsingServerVideoDim = in[kRequestUsingServerVideoDim];
  std::memcpy(request->PeerName, in + kRequestPeerName, sizeof(request->PeerName));
  request->Default = in[kRequestDefault];
}

// Reads nothing beyond byte 43, yet Parse still turns away an answer shorter than 176 bytes.
void OrgAuthMsgTranslator::ReadResponse(const uint8_t* in, Response* response) {
  response->Accept = in[kResponseAccept];
  response->DeviceID = GetBigEndian16(in + kResponseDeviceID);
  response->Requirements = GetLittleEndian32(in + kResponseRequirements);
  response->Options = GetBigEndian32(in + kResponseOptions);
  response->Unnamed1 = GetBigEndian32(in + kResponseUnnamed1);
  response->Unnamed2 = GetBigEndian32(in + kResponseUnnamed2);
  response->VideoSize = GetBigEndian32(in + kResponseVideoSize);
}
