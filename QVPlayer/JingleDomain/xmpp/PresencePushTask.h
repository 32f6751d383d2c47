#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_PRESENCEPUSHTASK_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_PRESENCEPUSHTASK_H_

#include <cstddef>
#include <string>

#include "base/sigslot.h"
#include "QVPlayer/JingleDomain/xmpp/Status.h"
#include "QVPlayer/JingleDomain/xmpp/XmppTask.h"

namespace gloox {
class Tag;
}

namespace qvjingle {

// Receives every presence stanza that reaches the client and signals it as
// a status record.
//
// Reading a presence (everything comes from another client, so every text
// is bounded on a character boundary):
//   type "error"         nothing is signalled
//   type "unavailable"   available false, nothing else read
//   status               the text, cut at 300 bytes
//   priority             a decimal number (leading blanks skipped, the rest
//                        ignored); 0 when there is none
//   show                 none or empty: online; away, xa, dnd, chat; other: online
//   c (caps)             know capabilities; node, ver (cut at 255 bytes),
//                        feature (decimal, 0 when not a number); voice and
//                        video from the ext tokens "voice-v1" and "video-v1",
//                        each standing alone between blanks, tabs, CR or LF
//   x (delay)            sent time from "stamp"
//   nick                 the text, cut at 255 bytes
//
// Threads: the signalling thread only; SignalStatusUpdate is emitted there.
class PresencePushTask : public XmppTask, public sigslot::has_slots<> {
 public:
  static constexpr size_t kMaxStatusBytes = 300;
  static constexpr size_t kMaxNickBytes = 255;
  static constexpr size_t kMaxVersionBytes = 255;
  static constexpr size_t kMaxNodeBytes = 255;
  static constexpr size_t kMaxStampBytes = 64;
  static constexpr size_t kMaxJidBytes = 3071;  // the longest JID there is

  explicit PresencePushTask(XmppTaskClient* client);

  // Claims presence stanzas and handles them at once.
  bool HandleStanza(const gloox::Tag& stanza) override;

  // False for a presence that is not to be signalled (type "error", or not
  // a presence at all).
  static bool ParseStatus(const gloox::Tag& presence, Status* status);
  // `text` cut to at most `max_bytes` without splitting a UTF-8 character.
  static std::string CutAtCharacter(const std::string& text, size_t max_bytes);
  // Whether `token` stands alone in the blank-separated `list`.
  static bool HasToken(const std::string& list, const std::string& token);
  // The decimal number at the start of `text` (after blanks), kept in
  // `value` when there is one; clamped to the int range.
  static bool ReadDecimal(const std::string& text, int* value);

  sigslot::signal<const Status&> SignalStatusUpdate;

 protected:
  int ProcessStart() override;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_PRESENCEPUSHTASK_H_
