#include "QVPlayer/XMLAuthMsgTranslator.h"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "base/xml/XmlBuilder.h"
#include "base/xml/XmlChars.h"
#include "base/xml/XmlElement.h"
#include "base/xml/XmlParser.h"

namespace {

using buzz::XmlAttr;
using buzz::XmlElement;

constexpr size_t kMaxPayloadBytes = Broker_MSG_Auth::HeaderType::kMaxPayloadBytes;

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// Peers differ in letter case and some put the names in a namespace, so
// names are matched on the local part in lower case.
std::string NameOf(const XmlElement& element) { return Lower(element.Name().LocalPart()); }
std::string NameOf(const XmlAttr& attr) { return Lower(attr.name.LocalPart()); }

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The fields whose misreading changes what a message means (Accept, the
// option and requirement bits) take only decimal text with optional blanks
// around it and an optional sign, in [0, max]: read leniently, text like
// "256", "" or "0x3" would become an Accept of 0, that is "accepted".
bool ParseStrictDecimal(const std::string& text, uint32_t max, uint32_t* value) {
  size_t pos = 0;
  while (pos < text.size() && IsSpace(text[pos])) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const size_t first_digit = pos;
  uint64_t number = 0;
  for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
    number = number * 10 + static_cast<uint64_t>(text[pos] - '0');
    if (number > max) {
      return false;
    }
  }
  if (pos == first_digit || (negative && number != 0)) {
    return false;
  }
  while (pos < text.size() && IsSpace(text[pos])) {
    ++pos;
  }
  if (pos != text.size()) {
    return false;
  }
  *value = static_cast<uint32_t>(number);
  return true;
}

template <typename Field>
bool AssignStrictNumber(const std::string& text, Field* field) {
  uint32_t value = 0;
  if (!ParseStrictDecimal(text, std::numeric_limits<Field>::max(), &value)) {
    return false;
  }
  *field = static_cast<Field>(value);
  return true;
}

// The other numbers (device ids, picture sizes, the feature code, the
// header's length) are read as peers write them and as the C conversion
// reads them: leading blanks, an optional sign, the leading digits, 0 when
// there are none. Peers send a DeviceID of "-1", for one. The field keeps
// the low bits of the number, as an assignment to it would.
template <typename Field>
void AssignLenientNumber(const std::string& text, Field* field) {
  static_assert(std::is_unsigned<Field>::value, "wire fields are unsigned");
  // Saturates instead of overflowing; never reads past the text.
  const long long number = std::strtoll(text.c_str(), nullptr, 10);
  *field = static_cast<Field>(static_cast<unsigned long long>(number));
}

bool IsTrue(const std::string& text) { return Lower(text) == "true"; }

// Of some elements only the first attribute counts.
const XmlAttr* FirstAttrNamed(const XmlElement& element, const char* name) {
  const std::vector<XmlAttr>& attrs = element.Attrs();
  if (attrs.empty() || NameOf(attrs.front()) != name) {
    return nullptr;
  }
  return &attrs.front();
}

// Options and Requirements are bit sets: strict.
bool ReadFirstBitsAttr(const XmlElement& element, const char* name, uint32_t* field) {
  const XmlAttr* attr = FirstAttrNamed(element, name);
  return attr == nullptr || AssignStrictNumber(attr->value, field);
}

XmlElement* AddChild(XmlElement* parent, const char* name) {
  auto* child = new XmlElement(buzz::QName(name));
  parent->AddElement(child);
  return child;
}

// Text fields are written up to their first zero byte. A value that XML
// cannot carry would be altered by the printer, so the record is refused.
template <size_t N>
bool SetTextAttr(XmlElement* element, const char* name, const char (&field)[N]) {
  const std::string text = Broker_MSG_Auth::TextOf(field);
  if (!buzz::IsValidXmlText(text)) {
    return false;
  }
  element->SetAttr(name, text);
  return true;
}

void SetNumberAttr(XmlElement* element, const char* name, uint32_t value) {
  element->SetAttr(name, std::to_string(value));
}

bool IsMessageElementName(const std::string& name) {
  return name == "qvmsg" || name == "authrequest" || name == "authresponse";
}

}  // namespace

XMLAuthMsgTranslator::XMLAuthMsgTranslator() : version_(kVersion) {}

int XMLAuthMsgTranslator::Serialize(Kind kind, const Broker_MSG_Auth& message,
                                    std::vector<uint8_t>* out, const buzz::XmlElement* extra) {
  out->clear();
  if (kind != kRequest && kind != kResponse) {
    return -1;
  }
  XmlElement root(buzz::QName("QVMsg"));
  root.SetAttr("version", kVersion);
  XmlElement* body = AddChild(&root, kind == kRequest ? "AuthRequest" : "AuthResponse");
  if (kind == kRequest) {
    if (!BuildRequest(message.Payload.AuthRequest, body)) {
      return -1;
    }
  } else {
    BuildResponse(message.Payload.AuthResponse, extra, body);
  }
  const std::string text = root.Str();
  // The header's length field has to be able to say how long it is.
  if (text.size() > kMaxPayloadBytes) {
    return -1;
  }
  out->assign(text.begin(), text.end());
  return static_cast<int>(out->size());
}

bool XMLAuthMsgTranslator::BuildRequest(const Request& request, XmlElement* body) {
  XmlElement* payload = AddChild(body, "Payload");
  if (!SetTextAttr(payload, "UserName", request.UserName) ||
      !SetTextAttr(payload, "Password", request.Password)) {
    return false;
  }
  SetNumberAttr(payload, "RequestFeature", request.RequestFeature);
  SetNumberAttr(payload, "DeviceID", request.DeviceID);
  if (!SetTextAttr(payload, "PeerName", request.PeerName)) {
    return false;
  }
  payload->SetAttr("UsingServerVideoDim", request.UsingServerVideoDim ? "true" : "false");
  if (!request.UsingServerVideoDim) {
    SetNumberAttr(payload, "VideoWidth", request.VideoWidth);
    SetNumberAttr(payload, "VideoHeight", request.VideoHeight);
  }
  XmlElement* options = AddChild(payload, "FeatureOptions");
  if (request.Default) {
    options->SetAttr("Default", "true");
  } else {
    SetNumberAttr(options, "Options", request.Options);
  }
  if (request.Requirements != 0) {
    SetNumberAttr(AddChild(payload, "FeatureRequirements"), "Requirements",
                  request.Requirements);
  }
  return true;
}

void XMLAuthMsgTranslator::BuildResponse(const Response& response, const XmlElement* extra,
                                         XmlElement* body) {
  XmlElement* payload = AddChild(body, "Payload");
  SetNumberAttr(payload, "Accept", response.Accept);
  SetNumberAttr(payload, "DeviceID", response.DeviceID);
  SetNumberAttr(payload, "VideoWidth", response.VideoWidth());
  SetNumberAttr(payload, "VideoHeight", response.VideoHeight());
  SetNumberAttr(AddChild(payload, "FeatureOptions"), "Options", response.Options);
  if (response.Requirements != 0) {
    SetNumberAttr(AddChild(payload, "FeatureRequirements"), "Requirements",
                  response.Requirements);
  }
  if (extra != nullptr) {
    payload->AddElement(new XmlElement(*extra));
  }
}

bool XMLAuthMsgTranslator::Parse(Kind kind, Broker_MSG_Auth* message, const uint8_t* bytes,
                                 size_t length) {
  if ((kind != kRequest && kind != kResponse) || (bytes == nullptr && length != 0)) {
    return false;
  }
  buzz::XmlBuilder builder;
  buzz::XmlParser parser(&builder);
  // No real message is longer than its header can announce.
  parser.SetMaxInputBytes(kMaxPayloadBytes);
  if (!parser.Parse(reinterpret_cast<const char*>(bytes), length, true)) {
    return false;
  }
  std::unique_ptr<XmlElement> root = builder.ReleaseRoot();
  if (!root) {
    return false;
  }
  // Read into a copy, so that a message refused half-way leaves nothing.
  Broker_MSG_Auth decoded = *message;
  ReadState state{kind, &decoded};
  if (!ReadMessage(*root, &state)) {
    return false;
  }
  *message = decoded;
  return true;
}

bool XMLAuthMsgTranslator::ReadMessage(const XmlElement& root, ReadState* state) {
  if (NameOf(root) != "qvmsg") {
    return false;
  }
  // A QVMsg with neither a request nor a response in it is no message.
  if (root.FirstElement() == nullptr) {
    return false;
  }
  for (const XmlElement* body = root.FirstElement(); body != nullptr;
       body = body->NextElement()) {
    if (!ReadBody(*body, state)) {
      return false;
    }
  }
  const std::vector<XmlAttr>& attrs = root.Attrs();
  if (!attrs.empty() && NameOf(attrs.front()) == "version") {
    version_ = attrs.front().value;
  }
  return true;
}

// A child of QVMsg: a request or a response of the kind asked for. Fields
// it does not carry keep their zero.
bool XMLAuthMsgTranslator::ReadBody(const XmlElement& body, ReadState* state) {
  const std::string name = NameOf(body);
  const bool is_request = name == "authrequest";
  if (!is_request && name != "authresponse") {
    return false;
  }
  if (is_request != (state->kind == kRequest)) {
    return false;
  }
  if (!ReadDescendants(body, state)) {
    return false;
  }
  state->record->Header.type = is_request ? Broker_MSG_Auth::HeaderType::kTypeAuthRequest
                                          : Broker_MSG_Auth::HeaderType::kTypeAuthAnswer;
  return true;
}

// Every element inside a request or response is read by its name, at any
// depth; a message element there is misplaced.
bool XMLAuthMsgTranslator::ReadDescendants(const XmlElement& parent, ReadState* state) {
  for (const XmlElement* child = parent.FirstElement(); child != nullptr;
       child = child->NextElement()) {
    if (IsMessageElementName(NameOf(*child)) || !ReadElement(*child, state) ||
        !ReadDescendants(*child, state)) {
      return false;
    }
  }
  return true;
}

bool XMLAuthMsgTranslator::ReadElement(const XmlElement& element, ReadState* state) {
  const std::string name = NameOf(element);
  if (name == "header") {
    ReadHeader(element, state->record);
    return true;
  }
  if (state->kind == kRequest) {
    Request* request = &state->record->Payload.AuthRequest;
    if (name == "payload") {
      ReadRequestPayload(element, request);
      return true;
    }
    if (name == "featureoptions") {
      return ReadRequestOptions(element, request);
    }
    if (name == "featurerequirements") {
      return ReadFirstBitsAttr(element, "requirements", &request->Requirements);
    }
    return true;
  }
  Response* response = &state->record->Payload.AuthResponse;
  if (name == "payload") {
    return ReadResponsePayload(element, response);
  }
  if (name == "featureoptions") {
    return ReadFirstBitsAttr(element, "options", &response->Options);
  }
  if (name == "featurerequirements") {
    return ReadFirstBitsAttr(element, "requirements", &response->Requirements);
  }
  return true;
}

void XMLAuthMsgTranslator::ReadHeader(const XmlElement& element, Broker_MSG_Auth* record) {
  if (const XmlAttr* size = FirstAttrNamed(element, "payloadsize")) {
    AssignLenientNumber(size->value, &record->Header.length);
  }
}

void XMLAuthMsgTranslator::ReadRequestPayload(const XmlElement& element, Request* request) {
  for (const XmlAttr& attr : element.Attrs()) {
    const std::string name = NameOf(attr);
    if (name == "username") {
      Broker_MSG_Auth::SetText(request->UserName, attr.value);
    } else if (name == "password") {
      Broker_MSG_Auth::SetText(request->Password, attr.value);
    } else if (name == "peername") {
      Broker_MSG_Auth::SetText(request->PeerName, attr.value, Request::kPeerNameMaxChars);
    } else if (name == "requestfeature") {
      AssignLenientNumber(attr.value, &request->RequestFeature);
    } else if (name == "deviceid") {
      AssignLenientNumber(attr.value, &request->DeviceID);
    } else if (name == "usingservervideodim") {
      request->UsingServerVideoDim = IsTrue(attr.value) ? 1 : 0;
    } else if (name == "videowidth") {
      AssignLenientNumber(attr.value, &request->VideoWidth);
    } else if (name == "videoheight") {
      AssignLenientNumber(attr.value, &request->VideoHeight);
    }
  }
}

bool XMLAuthMsgTranslator::ReadRequestOptions(const XmlElement& element, Request* request) {
  if (const XmlAttr* use_default = FirstAttrNamed(element, "default")) {
    request->Default = IsTrue(use_default->value) ? 1 : 0;
    if (request->Default) {
      request->Options = 0;
    }
    return true;
  }
  if (FirstAttrNamed(element, "options") == nullptr) {
    return true;
  }
  request->Default = 0;
  return ReadFirstBitsAttr(element, "options", &request->Options);
}

bool XMLAuthMsgTranslator::ReadResponsePayload(const XmlElement& element, Response* response) {
  for (const XmlAttr& attr : element.Attrs()) {
    const std::string name = NameOf(attr);
    if (name == "accept") {
      if (!AssignStrictNumber(attr.value, &response->Accept)) {
        return false;
      }
    } else if (name == "deviceid") {
      AssignLenientNumber(attr.value, &response->DeviceID);
    } else if (name == "videowidth") {
      uint16_t width = 0;
      AssignLenientNumber(attr.value, &width);
      response->VideoSize = (response->VideoSize & 0xFFFFu) | (uint32_t{width} << 16);
    } else if (name == "videoheight") {
      uint16_t height = 0;
      AssignLenientNumber(attr.value, &height);
      response->VideoSize = (response->VideoSize & 0xFFFF0000u) | height;
    }
  }
  return true;
}
