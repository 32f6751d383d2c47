/*
 * Receives presence stanzas and reports each as a status. HandleStanza claims and queues a copy,
 * then wakes the task; ProcessStart takes one copy per call, parses it and emits
 * SignalStatusUpdate. Text from the peer is cut to fixed byte limits and numbers are clamped, so a
 * status stays bounded whatever arrives.
 */
#include "QVPlayer/JingleDomain/xmpp/PresencePushTask.h"

#include <gloox/tag.h>

#include <cctype>
#include <climits>
#include <memory>

#include "QVPlayer/JingleDomain/xmpp/XmppNames.h"

namespace qvjingle {

namespace {

bool IsTokenSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A byte that continues a character rather than starting one.
bool IsContinuation(unsigned char byte) { return (byte & 0x80) != 0 && !(byte >= 0xC0 && byte <= 0xFD); }

int ShowFromText(const std::string& text) {
  if (text == "away") return Status::kAway;
  if (text == "xa") return Status::kXa;
  if (text == "dnd") return Status::kDnd;
  if (text == "chat") return Status::kChat;
  // Unknown or empty show text counts as online, the same as a missing show element.
  return Status::kOnline;
}

const gloox::Tag* FindChild(const gloox::Tag& parent, const char* name, const char* xmlns) {
  // The xmlns attribute must match exactly, which tells apart extensions that share a short name
  // such as "x" or "c".
  return parent.findChild(name, "xmlns", xmlns);
}

void ReadCapabilities(const gloox::Tag& caps, Status* status) {
  status->know_capabilities = true;
  status->caps_node = PresencePushTask::CutAtCharacter(caps.findAttribute("node"), PresencePushTask::kMaxNodeBytes);
  status->version = PresencePushTask::CutAtCharacter(caps.findAttribute("ver"), PresencePushTask::kMaxVersionBytes);
  int feature = 0;
  // A missing or non-numeric feature becomes 0.
  status->feature = PresencePushTask::ReadDecimal(caps.findAttribute("feature"), &feature) ? feature : 0;
  const std::string& ext = caps.findAttribute("ext");
  status->voice = PresencePushTask::HasToken(ext, "voice-v1");
  status->video = PresencePushTask::HasToken(ext, "video-v1");
}

}  // namespace

PresencePushTask::PresencePushTask(XmppTaskClient* client) : XmppTask(client) {}

bool PresencePushTask::HandleStanza(const gloox::Tag& stanza) {
  // A stanza taken from the stream carries no namespace of its own.
  if (stanza.name() != kPresence || (!stanza.xmlns().empty() && stanza.xmlns() != kNsClient)) return false;
  // The stanza belongs to the caller and may be gone when the task runs, so a clone is queued.
  QueueStanza(std::unique_ptr<gloox::Tag>(stanza.clone()));
  Wake();
  // Claiming the stanza ends the dispatch, so tasks registered later are not offered it.
  return true;
}

int PresencePushTask::ProcessStart() {
  std::unique_ptr<gloox::Tag> stanza = NextStanza();
  if (!stanza) return kStateBlocked;
  Status status;
  // A stanza that does not parse is dropped, and the task goes on with the next.
  if (ParseStatus(*stanza, &status)) SignalStatusUpdate(status);
  return kStateStart;
}

bool PresencePushTask::ParseStatus(const gloox::Tag& presence, Status* status) {
  if (presence.name() != kPresence) return false;
  const std::string& type = presence.findAttribute("type");
  // Error presences are refused before the reset, leaving the caller's status as it was.
  if (type == "error") return false;
  *status = Status();
  status->jid = CutAtCharacter(presence.findAttribute("from"), kMaxJidBytes);
  if (type == "unavailable") {
    status->available = false;
    // An unavailable presence yields only the JID and the flag; its other children are not read.
    return true;
  }
  status->available = true;
  if (const gloox::Tag* text = presence.findChild("status")) {
    status->status = CutAtCharacter(text->cdata(), kMaxStatusBytes);
  }
  if (const gloox::Tag* priority = presence.findChild("priority")) {
    // The result is ignored on purpose of the default: unreadable text leaves the priority that
    // Status started with.
    ReadDecimal(priority->cdata(), &status->priority);
  }
  const gloox::Tag* show = presence.findChild("show");
  status->show = show ? ShowFromText(show->cdata()) : Status::kOnline;
  if (const gloox::Tag* caps = FindChild(presence, "c", kNsCaps)) ReadCapabilities(*caps, status);
  if (const gloox::Tag* delay = FindChild(presence, "x", kNsDelay)) {
    status->sent_time = CutAtCharacter(delay->findAttribute("stamp"), kMaxStampBytes);
  }
  if (const gloox::Tag* nick = FindChild(presence, "nick", kNsNick)) {
    status->nick = CutAtCharacter(nick->cdata(), kMaxNickBytes);
  }
  return true;
}

// Shortens UTF-8 text without splitting a character. With a limit of 2, the bytes 61 C3 A9 would
// be cut before A9, a continuation byte, so the cut steps back to 1 and only "a" remains. Reading
// text[cut] is in range because the text is longer than the limit here.
std::string PresencePushTask::CutAtCharacter(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t cut = max_bytes;
  while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

bool PresencePushTask::HasToken(const std::string& list, const std::string& token) {
  if (token.empty()) return false;
  // A match inside a longer word does not end the search: in "xvoice-v1 voice-v1" the hit at 1
  // fails the start test and the one at 10 succeeds.
  for (size_t at = list.find(token); at != std::string::npos; at = list.find(token, at + 1)) {
    const bool starts = at == 0 || IsTokenSeparator(list[at - 1]);
    const size_t end = at + token.size();
    const bool ends = end == list.size() || IsTokenSeparator(list[end]);
    if (starts && ends) return true;
  }
  return false;
}

// Reads like atoi, but reports failure: leading whitespace and one sign are allowed, and anything
// after the digits is ignored, so " -12abc" gives -12. Without a digit it returns false and leaves
// the value alone.
bool PresencePushTask::ReadDecimal(const std::string& text, int* value) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  long long number = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    // Once the number exceeds INT_MAX + 1, further digits are consumed but not added, so the long
    // long cannot overflow. "99999999999" stops growing at 9999999999 and is then clamped to
    // INT_MAX.
    if (number <= static_cast<long long>(INT_MAX) + 1) number = number * 10 + (text[at] - '0');
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  if (number < INT_MIN) number = INT_MIN;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace qvjingle
