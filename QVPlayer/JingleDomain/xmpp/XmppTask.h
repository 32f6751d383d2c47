#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_XMPPTASK_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_XMPPTASK_H_

#include <deque>
#include <memory>

namespace gloox {
class Tag;
}

namespace qvjingle {

class XmppTaskClient;

// A small task of the signalling thread over an XMPP client: it queues the
// stanzas it claims (or those it is given to send) and works them off in
// ProcessStart until it blocks for want of more. The client is not owned
// and must outlive the task; the task leaves the client's handlers when it
// ends or is destroyed.
//
// Threads: the signalling thread only.
class XmppTask {
 public:
  enum State { kStateInit = 0, kStateStart = 1, kStateDone = 2, kStateError = 3 };
  // What ProcessStart answers when it has nothing to do.
  static constexpr int kStateBlocked = -1;

  explicit XmppTask(XmppTaskClient* client);
  virtual ~XmppTask();
  XmppTask(const XmppTask&) = delete;
  XmppTask& operator=(const XmppTask&) = delete;

  // Joins the client's stanza handlers and works off what is queued.
  void Start();
  // Ends the task: no more stanzas, nothing more sent.
  void Stop();
  int state() const { return state_; }

  // Offered every stanza the client receives; true when claimed.
  virtual bool HandleStanza(const gloox::Tag& stanza);

 protected:
  // One step; answers the next state or kStateBlocked.
  virtual int ProcessStart() = 0;
  // Works off the queue while the task is started.
  void Wake();
  void QueueStanza(std::unique_ptr<gloox::Tag> stanza);
  // The oldest queued stanza, or null.
  std::unique_ptr<gloox::Tag> NextStanza();
  XmppTaskClient* client() const { return client_; }

 private:
  void LeaveClient();

  XmppTaskClient* const client_;
  int state_ = kStateInit;
  bool handling_ = false;  // joined the client's handlers
  bool waking_ = false;    // inside Wake: a nested one leaves the work to it
  std::deque<std::unique_ptr<gloox::Tag>> queue_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_XMPPTASK_H_
