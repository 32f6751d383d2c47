/*
 * Builds presence stanzas from a status and sends them through the task client. Send translates
 * and queues on the caller's side, then wakes the task; ProcessStart takes one stanza from the
 * queue per call and hands it on.
 */
#include "QVPlayer/JingleDomain/xmpp/PresenceOutTask.h"

#include <gloox/tag.h>

#include <string>
#include <utility>

#include "QVPlayer/JingleDomain/xmpp/XmppNames.h"
#include "QVPlayer/JingleDomain/xmpp/XmppTaskClient.h"

namespace qvjingle {

namespace {

const char* ShowText(int show) {
  switch (show) {
    case Status::kXa:
      return "xa";
    case Status::kDnd:
      return "dnd";
    case Status::kChat:
      return "chat";
    // Covers kAway and also any show number without a case of its own.
    default:
      return "away";
  }
}

// gloox's addAttribute (name, value) drops an empty value; the stanza keeps it.
void AddAttribute(gloox::Tag* tag, const std::string& name, const std::string& value) {
  tag->addAttribute(new gloox::Tag::Attribute(name, value));
}

// Time 0 gives "19700101T00:00:00": 17 characters, which fit the buffer with their terminator.
std::string DelayStamp(std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H:%M:%S", &utc);
  return stamp;
}

}  // namespace

PresenceOutTask::PresenceOutTask(XmppTaskClient* client) : XmppTask(client) {}

int PresenceOutTask::Send(const Status& status) {
  if (state() != kStateInit && state() != kStateStart) return kReturnBadState;
  // The stamp is taken here, so a stanza that waits in the queue still carries the time of the
  // Send call.
  QueueStanza(TranslateStatus(status, std::time(nullptr)));
  Wake();
  return kReturnOk;
}

int PresenceOutTask::ProcessStart() {
  std::unique_ptr<gloox::Tag> stanza = NextStanza();
  // An empty queue blocks the task until a later Send wakes it.
  if (!stanza) return kStateBlocked;
  // A stanza the client refuses, for instance while disconnected, puts the task into the error
  // state, and it is not queued again.
  return client()->SendStanza(std::move(stanza)) ? kStateStart : kStateError;
}

// Every token but the first carries its own leading space: voice and video give "voice-v1
// video-v1", while video alone gives " video-v1". Readers must therefore split on whitespace, not
// compare the whole string.
std::string PresenceOutTask::ExtensionTokens(const Status& status) {
  std::string ext;
  if (status.voice) ext += "voice-v1";
  if (status.pmuc) ext += " pmuc-v1";
  if (status.video) ext += " video-v1";
  if (status.camera) ext += " camera-v1";
  return ext;
}

std::unique_ptr<gloox::Tag> PresenceOutTask::TranslateStatus(const Status& status, std::time_t now) {
  auto presence = std::make_unique<gloox::Tag>(kPresence);
  if (!status.available) {
    presence->addAttribute("type", "unavailable");
    return presence;
  }
  if (status.show != Status::kOffline && status.show != Status::kOnline) {
    // A tag built with a parent is attached to it and owned by it, so these bare news need no
    // delete.
    new gloox::Tag(presence.get(), "show", ShowText(status.show));
  }
  new gloox::Tag(presence.get(), "status", status.status);
  if (!status.nick.empty()) {
    gloox::Tag* nick = new gloox::Tag(presence.get(), "nick", status.nick);
    nick->setXmlns(kNsNick);
  }
  new gloox::Tag(presence.get(), "priority", std::to_string(status.priority));
  if (status.know_capabilities) {
    gloox::Tag* caps = new gloox::Tag(presence.get(), "c");
    caps->setXmlns(kNsCaps);
    AddAttribute(caps, "node", status.caps_node);
    AddAttribute(caps, "ver", status.version);
    AddAttribute(caps, "feature", std::to_string(status.feature));
    AddAttribute(caps, "ext", ExtensionTokens(status));
  }
  gloox::Tag* delay = new gloox::Tag(presence.get(), "x");
  delay->setXmlns(kNsDelay);
  AddAttribute(delay, "stamp", DelayStamp(now));
  return presence;
}

}  // namespace qvjingle
