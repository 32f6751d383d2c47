#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_STATUS_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_STATUS_H_

#include <string>

namespace qvjingle {

// One presence: what this client publishes (PresenceOutTask) or what
// another client published (PresencePushTask). A plain record, copied
// freely; used on the signalling thread.
struct Status {
  enum Show { kOffline = 1, kXa = 2, kAway = 3, kDnd = 4, kOnline = 5, kChat = 6 };

  std::string jid;  // the sender's full JID (received)
  int priority = 0;
  int show = kOnline;
  std::string status;
  std::string nick;
  bool available = false;
  int feature = 0;  // the "feature" attribute of the capabilities element
  bool know_capabilities = false;
  bool voice = false;
  bool pmuc = false;
  bool video = false;
  bool camera = false;
  std::string caps_node;
  std::string version;    // "ver": the peer's host name
  std::string sent_time;  // the delay stamp of a received presence
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_STATUS_H_
