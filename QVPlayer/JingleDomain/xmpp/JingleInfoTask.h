#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_JINGLEINFOTASK_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_JINGLEINFOTASK_H_

#include <gloox/iqhandler.h>

#include "QVPlayer/JingleDomain/xmpp/JingleInfo.h"
#include "base/sigslot.h"

namespace gloox {
class ClientBase;
}

namespace qvjingle {

// Asks the XMPP server for its STUN and relay information (a get iq with a
// "google:jingleinfo" query to the account's bare JID) and reports each
// answer, and each update the server pushes, on SignalJingleInfo.
//
// Threads: made, used and destroyed on the signalling thread; the client
// is not owned and must outlive the task.
class JingleInfoTask : public gloox::IqHandler {
 public:
  explicit JingleInfoTask(gloox::ClientBase* client);
  ~JingleInfoTask() override;
  JingleInfoTask(const JingleInfoTask&) = delete;
  JingleInfoTask& operator=(const JingleInfoTask&) = delete;

  void RefreshJingleInfoNow();

  bool handleIq(const gloox::IQ& iq) override;
  void handleIqID(const gloox::IQ& iq, int context) override;

  sigslot::signal1<const JingleInfo&> SignalJingleInfo;

 private:
  void Report(const gloox::IQ& iq);

  gloox::ClientBase* const client_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_JINGLEINFOTASK_H_
