// What one XMPP stream of the account sends as it logs in to a private
// prosody, read from the stanzas as they leave the client: the presence
// tasks' presence is the only one.
#include <gloox/client.h>
#include <gloox/loghandler.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/xmpp/PresenceOutTask.h"
#include "QVPlayer/JingleDomain/xmpp/PresencePushTask.h"
#include "QVPlayer/JingleDomain/xmpp/QVJingleXmppSession.h"
#include "QVPlayer/JingleDomain/xmpp/Status.h"
#include "QVPlayer/JingleDomain/xmpp/XmppTaskClient.h"
#include "base/GlibSocketServer.h"
#include "base/Thread.h"
#include "tests/support/ProsodyFixture.h"
#include "tests/support/ThreadTasks.h"

namespace {

// Every stanza the client writes, as gloox prints it onto the stream.
class OutgoingStanzas : public gloox::LogHandler {
 public:
  void handleLog(gloox::LogLevel, gloox::LogArea area, const std::string& message) override {
    if (area != gloox::LogAreaXmlOutgoing) return;
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(message);
  }
  // The presences among them, their delay stamps replaced by "STAMP" once
  // seen to have the stamp's form.
  std::vector<std::string> Presences() {
    static const std::regex stamp("stamp='[0-9]{8}T[0-9]{2}:[0-9]{2}:[0-9]{2}'");
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> presences;
    for (const std::string& stanza : sent_) {
      if (stanza.rfind("<presence", 0) == 0) presences.push_back(std::regex_replace(stanza, stamp, "stamp='STAMP'"));
    }
    return presences;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

// Our own presence, once the server has sent it back to us. Signalling
// thread, but came().
class OwnPresence : public sigslot::has_slots<> {
 public:
  void SetJid(const std::string& jid) { jid_ = jid; }
  void OnStatus(const qvjingle::Status& status) {
    if (status.jid == jid_ && status.available) came_ = true;
  }
  bool came() const { return came_.load(); }

 private:
  std::string jid_;
  std::atomic<bool> came_{false};
};

class XmppSessionTest : public qvtest::ProsodyFixture {
 protected:
  XmppSessionTest() {
    thread_.SetName("signalling", this);
    thread_.Start();
  }
  ~XmppSessionTest() override {
    Run([this] {
      push_.reset();
      out_.reset();
      if (session_) session_->Disconnect();
      session_.reset();
    });
    thread_.Stop();
  }

  void Run(const std::function<void()>& body) { ASSERT_TRUE(qvtest::RunPosted(&thread_, body)); }

  template <class Condition>
  static bool WaitFor(Condition condition) {
    for (int i = 0; i < 1500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return condition();
  }

  // Logs in as alice and, once the stream is open, publishes `status` with
  // the presence task, as the domain does.
  void LogInAndPublish(const qvjingle::Status& status) {
    QVJingleXmppSession::Settings settings;
    settings.user = "alice";
    settings.domain = server().Domain();
    settings.password = "alice-secret";
    settings.host = "127.0.0.1";
    settings.port = server().Port();
    settings.ca_file = server().CaPath();
    settings.timeout_ms = 30000;
    Run([this, settings, status] {
      session_ = std::make_unique<QVJingleXmppSession>(
          settings, &thread_, glib_.context(),
          [this, status] {
            own_.SetJid(session_->tasks()->Jid());
            push_ = std::make_unique<qvjingle::PresencePushTask>(session_->tasks());
            push_->SignalStatusUpdate.connect(&own_, &OwnPresence::OnStatus);
            push_->Start();
            qvjingle::Status mine = status;
            mine.jid = session_->tasks()->Jid();
            out_ = std::make_unique<qvjingle::PresenceOutTask>(session_->tasks());
            out_->Send(mine);
            out_->Start();
            open_ = true;
          },
          [](QVJingleXmppError::Error) {});
      ASSERT_TRUE(session_->Connect());
      // Nothing has been read yet: the stanzas of the login are all to come.
      session_->client()->logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaXmlOutgoing,
                                                           &outgoing_);
    });
  }

  talk_base::GlibSocketServer glib_;
  talk_base::Thread thread_{&glib_};
  OutgoingStanzas outgoing_;
  OwnPresence own_;
  std::unique_ptr<QVJingleXmppSession> session_;
  std::unique_ptr<qvjingle::PresencePushTask> push_;
  std::unique_ptr<qvjingle::PresenceOutTask> out_;
  std::atomic<bool> open_{false};
};

// Nothing of the XMPP library's own goes out before (or after) the
// presence the domain publishes: no unavailable presence, no capabilities
// element of the library's.
TEST_F(XmppSessionTest, ThePublishedPresenceIsTheOnlyOneSent) {
  ASSERT_TRUE(server().Register("alice", "alice-secret"));
  qvjingle::Status status;  // as the domain fills it
  status.available = true;
  status.show = qvjingle::Status::kOnline;
  status.priority = 0;
  status.feature = 5;
  status.know_capabilities = true;
  status.voice = true;
  status.video = true;
  status.version = "host-a";
  LogInAndPublish(status);
  ASSERT_TRUE(WaitFor([this] { return open_.load(); })) << "the stream did not open";
  // The server has handled everything sent before its echo of ours.
  ASSERT_TRUE(WaitFor([this] { return own_.came(); })) << "our presence never came back";
  EXPECT_EQ(outgoing_.Presences(),
            (std::vector<std::string>{
                "<presence><status/><priority>0</priority>"
                "<c xmlns='http://jabber.org/protocol/caps' node='' ver='host-a' feature='5' ext='voice-v1 video-v1'/>"
                "<x xmlns='jabber:x:delay' stamp='STAMP'/></presence>"}));
}

}  // namespace
