/*
 * Converts between the XML tree of a Jingle stanza and the plain JingleMessage struct, in both
 * directions. Reading goes down from Parse through contents and transports to single candidates,
 * and the first failure at a level travels back up as false with a text in `error`. A reason
 * element is the exception, since reading it cannot fail. Writing builds the tree from the same
 * structs without checking any limits, and WrapInIq puts the result in an iq. No state is kept
 * between calls.
 */
#include "QVPlayer/JingleDomain/session/JingleStanzas.h"

#include <arpa/inet.h>

#include <cstdint>

#include "base/xml/XmlElement.h"

namespace cricket {

namespace {

const buzz::QName kQnContent(kNsJingle, "content");
const buzz::QName kQnReason(kNsJingle, "reason");
const buzz::QName kQnText(kNsJingle, "text");
const buzz::QName kQnTransport(kNsIceUdp, "transport");
const buzz::QName kQnCandidate(kNsIceUdp, "candidate");

// Returns false in every case, so a caller can set the text and leave in one statement. A null
// `error` is allowed and drops the text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Digits only (no sign, no blanks), at most `max`.
bool ReadNumber(const std::string& text, uint64_t max, uint64_t* value) {
  // Twenty digits are enough for the largest uint64_t. The length counts leading zeros too: "0080"
  // reads as 80, but 80 padded to 21 digits is refused.
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps `result` at or below `max` before the next multiplication,
    // so it cannot overflow with the 32-bit limits used here. With a max of 65535, "70000" passes
    // as 7, 70, 700 and 7000, then fails on the last digit.
    if (result > max) return false;
  }
  *value = result;
  return true;
}

// An optional attribute that is missing leaves `value` as the caller set it, so callers must
// initialise it. One that is present must be valid even when it is optional.
bool ReadInt(const buzz::XmlElement& element, const char* name, uint64_t min, uint64_t max,
             bool required, uint64_t* value, std::string* error) {
  if (!element.HasAttr(name)) {
    if (!required) return true;
    return Fail(error, std::string("candidate without ") + name);
  }
  // ReadNumber enforces the upper bound and the second test the lower one: port "0" reads as a
  // number but is refused because the minimum is 1.
  if (!ReadNumber(element.Attr(name), max, value) || *value < min)
    return Fail(error, std::string("candidate with a bad ") + name);
  return true;
}

// Accepts numeric IPv4 or IPv6 text only, so a host name is refused and no lookup takes place. 45
// characters is the longest textual IPv6 form, the one with a dotted IPv4 tail. The buffer has the
// IPv6 size, which also holds an IPv4 result.
bool IsAddress(const std::string& text) {
  unsigned char buffer[sizeof(struct in6_addr)];
  if (text.size() > 45) return false;
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool BoundedAttr(const buzz::XmlElement& element, const char* name, size_t max, std::string* out,
                 std::string* error) {
  // The limit is inclusive and counts bytes: with a max of 64, a value of 64 bytes passes and one
  // of 65 fails the whole parse rather than being cut.
  const std::string& value = element.Attr(name);
  if (value.size() > max) return Fail(error, std::string("too long an attribute: ") + name);
  *out = value;
  return true;
}

}  // namespace

bool JingleStanzas::Parse(const buzz::XmlElement& jingle, JingleMessage* message,
                          std::string* error) {
  // A wrong element returns before the reset below, so `message` keeps its old content. After the
  // reset a failure can leave it partly filled, so it is to be used only when Parse returns true.
  if (jingle.Name() != buzz::QName(kNsJingle, "jingle")) return Fail(error, "not a jingle element");
  *message = JingleMessage();
  if (!BoundedAttr(jingle, "action", kMaxNameBytes, &message->action, error) ||
      !BoundedAttr(jingle, "sid", kMaxSidBytes, &message->sid, error) ||
      !BoundedAttr(jingle, "initiator", kMaxJidBytes, &message->initiator, error) ||
      !BoundedAttr(jingle, "responder", kMaxJidBytes, &message->responder, error)) {
    return false;
  }
  // The action is checked for presence and length only; whether it is one of the known actions is
  // left to the caller.
  if (message->action.empty()) return Fail(error, "jingle without an action");
  if (message->sid.empty()) return Fail(error, "jingle without a sid");
  for (const buzz::XmlElement* child = jingle.FirstNamed(kQnContent); child;
       child = child->NextNamed(kQnContent)) {
    // Tested before the append, so 16 contents pass and the seventeenth refuses the whole message.
    if (message->contents.size() == kMaxContents) return Fail(error, "too many contents");
    JingleContent content;
    if (!ParseContent(*child, &content, error)) return false;
    message->contents.push_back(std::move(content));
  }
  if (const buzz::XmlElement* reason = jingle.FirstNamed(kQnReason)) ParseReason(*reason, message);
  return true;
}

bool JingleStanzas::ParseContent(const buzz::XmlElement& element, JingleContent* content,
                                 std::string* error) {
  if (!BoundedAttr(element, "name", kMaxNameBytes, &content->name, error) ||
      !BoundedAttr(element, "creator", kMaxNameBytes, &content->creator, error)) {
    return false;
  }
  if (content->name.empty()) return Fail(error, "content without a name");
  for (const buzz::XmlElement* child = element.FirstElement(); child; child = child->NextElement()) {
    // Matched by local name alone, because the namespace of a description depends on the kind of
    // media it describes. The first one wins and later ones are skipped.
    if (child->Name().LocalPart() == "description" && !content->description) {
      content->description = std::make_shared<buzz::XmlElement>(*child);
    } else if (child->Name() == kQnTransport && !content->has_transport) {
      // Set even when the transport turns out to have no attributes or candidates, so that Write
      // can tell an empty transport from none.
      content->has_transport = true;
      if (!ParseTransport(*child, &content->transport, error)) return false;
    }
  }
  return true;
}

bool JingleStanzas::ParseTransport(const buzz::XmlElement& element, IceTransportInfo* transport,
                                   std::string* error) {
  // Only the lengths are checked here. A transport without credentials is valid, and the ones that
  // carry candidates later may leave them out.
  if (!BoundedAttr(element, "ufrag", kMaxCredentialBytes, &transport->ufrag, error) ||
      !BoundedAttr(element, "pwd", kMaxCredentialBytes, &transport->pwd, error)) {
    return false;
  }
  for (const buzz::XmlElement* child = element.FirstNamed(kQnCandidate); child;
       child = child->NextNamed(kQnCandidate)) {
    if (transport->candidates.size() == kMaxCandidates) return Fail(error, "too many candidates");
    IceCandidate candidate;
    if (!ParseCandidate(*child, &candidate, error)) return false;
    transport->candidates.push_back(candidate);
  }
  return true;
}

bool JingleStanzas::ParseCandidate(const buzz::XmlElement& element, IceCandidate* candidate,
                                   std::string* error) {
  // The zeros are the results for `network` and `rel-port` when those optional attributes are
  // missing.
  uint64_t component = 0, priority = 0, port = 0, generation = 0, network = 0, rel_port = 0;
  if (!ReadInt(element, "component", 1, 256, true, &component, error) ||
      !ReadInt(element, "priority", 0, UINT32_MAX, true, &priority, error) ||
      !ReadInt(element, "port", 1, 65535, true, &port, error) ||
      !ReadInt(element, "generation", 0, 255, true, &generation, error) ||
      !ReadInt(element, "network", 0, 255, false, &network, error) ||
      !ReadInt(element, "rel-port", 0, 65535, false, &rel_port, error)) {
    return false;
  }
  if (!BoundedAttr(element, "foundation", kMaxNameBytes, &candidate->foundation, error) ||
      !BoundedAttr(element, "id", kMaxNameBytes, &candidate->id, error)) {
    return false;
  }
  if (candidate->foundation.empty()) return Fail(error, "candidate without foundation");
  // The comparison is exact, so "UDP" in capitals is refused as well.
  candidate->protocol = element.Attr("protocol");
  if (candidate->protocol != "udp") return Fail(error, "candidate with a protocol other than udp");
  candidate->ip = element.Attr("ip");
  if (!IsAddress(candidate->ip)) return Fail(error, "candidate with a bad ip");
  // A missing type counts as host, but one that is present and empty fails the check below.
  candidate->type = element.HasAttr("type") ? element.Attr("type") : "host";
  if (candidate->type != "host" && candidate->type != "srflx" && candidate->type != "prflx" &&
      candidate->type != "relay") {
    return Fail(error, "candidate with a bad type");
  }
  if (element.HasAttr("rel-addr")) {
    candidate->rel_addr = element.Attr("rel-addr");
    if (!IsAddress(candidate->rel_addr)) return Fail(error, "candidate with a bad rel-addr");
  }
  // The ranges checked above make these narrowing casts lossless: the largest value going into an
  // int is 65535, and the priority is capped at UINT32_MAX.
  candidate->component = static_cast<int>(component);
  candidate->priority = static_cast<uint32_t>(priority);
  candidate->port = static_cast<int>(port);
  candidate->generation = static_cast<int>(generation);
  candidate->network = static_cast<int>(network);
  candidate->rel_port = static_cast<int>(rel_port);
  return true;
}

// The condition is the first child other than the text; unknown or
// oversized parts are cut, never refused: a terminate ends the session
// whatever its reason says.
void JingleStanzas::ParseReason(const buzz::XmlElement& element, JingleMessage* message) {
  for (const buzz::XmlElement* child = element.FirstElement(); child; child = child->NextElement()) {
    // The text element shares the Jingle namespace, so it has to be tested first or it would be
    // taken for the condition. A text followed by `success` thus gives the reason "success". The
    // first condition is kept, while a repeated text replaces the earlier one.
    if (child->Name() == kQnText) {
      message->reason_text = child->BodyText().substr(0, kMaxReasonTextBytes);
    } else if (message->reason.empty() && child->Name().Namespace() == kNsJingle) {
      message->reason = child->Name().LocalPart().substr(0, kMaxNameBytes);
    }
  }
}

// Child elements are created with plain `new` and handed to their parent through AddElement, so
// the returned root owns the whole tree. Action and sid are written even when empty; initiator and
// responder are left out then.
std::unique_ptr<buzz::XmlElement> JingleStanzas::Write(const JingleMessage& message) {
  auto jingle = std::make_unique<buzz::XmlElement>(buzz::QName(kNsJingle, "jingle"));
  jingle->SetAttr("action", message.action);
  if (!message.initiator.empty()) jingle->SetAttr("initiator", message.initiator);
  if (!message.responder.empty()) jingle->SetAttr("responder", message.responder);
  jingle->SetAttr("sid", message.sid);
  for (const JingleContent& content : message.contents) {
    auto* element = new buzz::XmlElement(kQnContent);
    element->SetAttr("creator", content.creator);
    element->SetAttr("name", content.name);
    // The description is shared and const, so a copy goes into the tree. The message stays intact
    // and can be written again.
    if (content.description) element->AddElement(new buzz::XmlElement(*content.description));
    if (content.has_transport) {
      auto* transport = new buzz::XmlElement(kQnTransport);
      if (!content.transport.ufrag.empty()) transport->SetAttr("ufrag", content.transport.ufrag);
      if (!content.transport.pwd.empty()) transport->SetAttr("pwd", content.transport.pwd);
      for (const IceCandidate& candidate : content.transport.candidates)
        transport->AddElement(WriteCandidate(candidate));
      element->AddElement(transport);
    }
    jingle->AddElement(element);
  }
  // The text depends on the condition: a reason_text without a reason is not written at all.
  if (!message.reason.empty()) {
    auto* reason = new buzz::XmlElement(kQnReason);
    // The condition is an element named by the string itself, in the namespace where ParseReason
    // looks for it.
    reason->AddElement(new buzz::XmlElement(buzz::QName(kNsJingle, message.reason)));
    if (!message.reason_text.empty()) {
      auto* text = new buzz::XmlElement(kQnText);
      text->SetBodyText(message.reason_text);
      reason->AddElement(text);
    }
    jingle->AddElement(reason);
  }
  return jingle;
}

// The caller takes over the returned element and must attach it to a parent or delete it.
buzz::XmlElement* JingleStanzas::WriteCandidate(const IceCandidate& candidate) {
  auto* element = new buzz::XmlElement(kQnCandidate);
  element->SetAttr("component", std::to_string(candidate.component));
  element->SetAttr("foundation", candidate.foundation);
  element->SetAttr("generation", std::to_string(candidate.generation));
  element->SetAttr("id", candidate.id);
  element->SetAttr("ip", candidate.ip);
  element->SetAttr("network", std::to_string(candidate.network));
  element->SetAttr("port", std::to_string(candidate.port));
  element->SetAttr("priority", std::to_string(candidate.priority));
  element->SetAttr("protocol", candidate.protocol);
  element->SetAttr("type", candidate.type);
  // The two related attributes go together: without an address the port is dropped, as for host
  // candidates.
  if (!candidate.rel_addr.empty()) {
    element->SetAttr("rel-addr", candidate.rel_addr);
    element->SetAttr("rel-port", std::to_string(candidate.rel_port));
  }
  return element;
}

std::unique_ptr<buzz::XmlElement> JingleStanzas::WrapInIq(const std::string& to,
                                                          const std::string& id,
                                                          std::unique_ptr<buzz::XmlElement> jingle) {
  auto iq = std::make_unique<buzz::XmlElement>(buzz::QName(kNsClient, "iq"));
  iq->SetAttr("to", to);
  iq->SetAttr("type", "set");
  iq->SetAttr("id", id);
  // Ownership moves from the unique_ptr to the iq, so the caller's `jingle` is gone after the
  // call.
  iq->AddElement(jingle.release());
  return iq;
}

}  // namespace cricket
