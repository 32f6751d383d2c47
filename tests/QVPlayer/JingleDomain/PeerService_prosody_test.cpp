// The peer service's session stacks against a private prosody: clients of
// one account call each other, strangers and a second peer are refused,
// either side ends a call, ICE connects over 127.0.0.1, many calls leave
// nothing behind, and the server's jingle-info answer reaches the agents.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <glib-object.h>
#include <gtest/gtest.h>
#include <nice/agent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "QVPlayer/JingleDomain/xmpp/QVJingleXmppSession.h"
#include "QVPlayer/JingleDomain/session/NiceSessionTransport.h"
#include "QVPlayer/JingleDomain/session/Session.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamRef.h"
#include "QVPlayer/QVStreamType.h"
#include "base/FileStream.h"
#include "base/GlibSocketServer.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "tests/QVPlayer/JingleDomain/channels/RtpChannelTestSupport.h"
#include "tests/support/CoturnFixture.h"
#include "tests/support/ProsodyFixture.h"
#include "tests/support/RelayCredentialsServer.h"
#include "tests/support/ThreadTasks.h"

#include <gloox/client.h>

namespace {

using cricket::BaseSession;
using cricket::Session;

// Waits up to 30 s for `done`, checking every 20 ms.
bool WaitFor(const std::function<bool()>& done) {
  // The limit counts sleeps, not elapsed time: 1500 sleeps of 20 ms make 30 s, and whatever `done`
  // itself takes, such as a round trip to a signalling thread, comes on top.
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more check after the last sleep, so a condition that came true during it still counts.
  return done();
}

// The count includes "." and "..", and for /proc/self/fd also the descriptor opendir holds
// meanwhile. These extras are the same in every call, so compare two results and don't read one as
// an exact number. A folder that can't be opened gives 0.
size_t CountServiceEntries(const char* folder) {
  size_t count = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// One client of ours: its signalling thread, its XMPP stream and the peer
// service built on it once the stream opens.
class Stack : public sigslot::has_slots<> {
 public:
  // Returns once the connect has been issued, not once the login is done; WaitOpen tells when the
  // service can be used.
  Stack(qvtest::ProsodyServer& server, const std::string& user, const std::string& password) {
    thread_.SetName("signalling", this);
    thread_.Start();
    QVJingleXmppSession::Settings settings;
    settings.user = user;
    settings.domain = server.Domain();
    settings.password = password;
    settings.host = "127.0.0.1";
    settings.port = server.Port();
    settings.ca_file = server.CaPath();
    settings.timeout_ms = 30000;
    Run([this, settings] {
      // The error callback does nothing, so a refused login shows up as WaitOpen running out of
      // time.
      xmpp_ = std::make_unique<QVJingleXmppSession>(
          settings, &thread_, server_.context(), [this] { OnOpen(); },
          [](QVJingleXmppError::Error) {});
      xmpp_->Connect();
    });
  }
  // The service goes first because it was given the XMPP session's client in Init. The thread
  // stops last because Run needs it to serve the posted task. service_ is still null here when the
  // stream never opened.
  ~Stack() {
    Run([this] {
      if (service_) service_->StopService();
      service_.reset();
      if (xmpp_) xmpp_->Disconnect();
      xmpp_.reset();
    });
    thread_.Stop();
  }

  // Runs `body` on the signalling thread and waits for it. Posted, as the
  // domain's requests are: a Send would be served inside the signalling
  // thread's own waits for its worker, in the middle of what it does.
  void Run(const std::function<void()>& body) { ASSERT_TRUE(qvtest::RunPosted(&thread_, body)); }
  bool WaitOpen() { return WaitFor([this] { return open_.load(); }); }

  // Null until OnOpen has run, so call this only after WaitOpen returned true.
  QVJinglePeerService& service() { return *service_; }
  // The full JID includes the resource, which is what tells two clients of one account apart.
  std::string jid() {
    std::string jid;
    Run([&] { jid = xmpp_->client()->jid().full(); });
    return jid;
  }
  // A service without a session manager, as before its start or after its stop, counts as having
  // no sessions.
  size_t session_count() {
    size_t count = 0;
    Run([&] { count = service_->session_manager() ? service_->session_manager()->session_count() : 0; });
    return count;
  }
  // Gives -1 when the manager has no session with this id, which the tests use as the sign that a
  // session is gone. Unlike session_count, it needs a started service, since the manager is not
  // checked for null.
  int state_of(const std::string& sid) {
    int state = -1;
    Run([&] {
      if (Session* s = service_->session_manager()->GetSession(sid)) state = s->state();
    });
    return state;
  }
  std::vector<std::string> current_sessions() {
    std::vector<std::string> sessions;
    Run([&] { sessions = service_->CallSessions(service_->current_call()); });
    return sessions;
  }
  // An initiate of our own, its reasons recorded from the start.
  std::string CallDirectly(const std::string& to) {
    std::string sid;
    // Creating, connecting and initiating happen in one posted task, and the slot is connected
    // before Initiate, so a quick refusal can't slip by unrecorded. This path also goes round
    // OpenSession and its rule of one call at a time.
    Run([&] {
      Session* session = service_->session_client()->CreateSession(qvjingle::kContentTypeRtp);
      session->SignalReceivedTerminateReason.connect(this, &Stack::OnReason);
      session->Initiate(to, service_->session_client()->CreateCallOffer(false, ""));
      sid = session->id();
    });
    return sid;
  }
  // Returns a copy made under the lock, since the slot may append from the signalling thread while
  // the test thread reads.
  std::vector<std::string> reasons() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reasons_;
  }

 private:
  void OnOpen() {
    service_ = std::make_unique<QVJinglePeerService>(nullptr);
    service_->SetLocalAddresses({"127.0.0.1"});
    service_->Init(&thread_, xmpp_->client());
    service_->StartService();
    // Set last: a test thread that sees open_ true through WaitOpen then also sees service_
    // assigned, initialised and started.
    open_ = true;
  }
  void OnReason(Session*, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    reasons_.push_back(reason);
  }

  // Declared before thread_, which keeps its address; members are destroyed in reverse order, so
  // the thread goes before the socket server it runs on.
  talk_base::GlibSocketServer server_;
  talk_base::Thread thread_{&server_};
  std::unique_ptr<QVJingleXmppSession> xmpp_;
  std::unique_ptr<QVJinglePeerService> service_;
  std::atomic<bool> open_{false};
  std::mutex mutex_;
  std::vector<std::string> reasons_;
};

// Gives the tests two accounts, alice and bob, and the steps they share: opening a logged-in stack
// and bringing a call to the accepted state on both sides. Passwords follow the pattern of user
// name plus "-secret", which Open relies on, so a new account must be registered the same way.
class PeerServiceTest : public qvtest::ProsodyFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first, as server() is used right after it.
    qvtest::ProsodyFixture::SetUp();
    ASSERT_TRUE(server().Register("alice", "alice-secret"));
    ASSERT_TRUE(server().Register("bob", "bob-secret"));
  }

  std::unique_ptr<Stack> Open(const std::string& user) {
    auto stack = std::make_unique<Stack>(server(), user, user + "-secret");
    EXPECT_TRUE(stack->WaitOpen()) << user << " did not log in";
    return stack;
  }

  // `caller` calls `callee` through the service; the call's session id
  // once the callee has accepted it.
  std::string Call(Stack& caller, Stack& callee, uint32_t* call_id) {
    *call_id = caller.service().OpenSession(callee.jid(), false, 1);
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void. Callers
    // check for an empty id instead.
    EXPECT_NE(*call_id, 0u);
    // The control channel's stream, once the call's control channel is up.
    QVStream* control = caller.service().GetAuthChannel(*call_id);
    EXPECT_NE(control, nullptr);
    // The wait for the stream is what matters here, so the reference handed out is given back at
    // once.
    if (control) control->Release();
    std::vector<std::string> sessions;
    caller.Run([&] { sessions = caller.service().CallSessions(*call_id); });
    EXPECT_EQ(sessions.size(), 1u);
    if (sessions.empty()) return "";
    const std::string sid = sessions[0];
    // Both sides know the session by the same id, so one id can be looked up in both managers. The
    // caller must have received the accept and the callee must have sent it before the call counts
    // as up.
    EXPECT_TRUE(WaitFor([&] {
      return caller.state_of(sid) == BaseSession::STATE_RECEIVEDACCEPT &&
             callee.state_of(sid) == BaseSession::STATE_SENTACCEPT;
    })) << caller.state_of(sid) << " " << callee.state_of(sid);
    return sid;
  }
};

TEST_F(PeerServiceTest, AClientOfTheAccountIsAcceptedAndEitherSideEndsTheCall) {
  // Each round opens fresh stacks, so the second way of ending starts with no trace of the first.
  for (bool caller_ends : {true, false}) {
    SCOPED_TRACE(caller_ends);
    auto a = Open("alice");
    auto b = Open("alice");
    // Both log in as alice, and the call needs two distinct addresses.
    ASSERT_NE(a->jid(), b->jid());
    uint32_t call_id = 0;
    const std::string sid = Call(*a, *b, &call_id);
    ASSERT_FALSE(sid.empty());
    EXPECT_EQ(b->current_sessions(), std::vector<std::string>{sid});
    // A second call while the first lives is refused.
    EXPECT_EQ(a->service().OpenSession(b->jid(), false, 1), 0u);

    if (caller_ends) {
      a->service().TerminateSession(call_id);
    } else {
      uint32_t b_call = 0;
      // Call ids belong to one service: the callee has its own number for the shared session, so
      // it is asked for here and the caller's call_id is not reused.
      b->Run([&] { b_call = b->service().current_call(); });
      b->service().TerminateSession(b_call);
    }
    EXPECT_TRUE(WaitFor([&] { return a->session_count() == 0 && b->session_count() == 0; }));
    // Starting from 1 makes sure that a 0 below was read from the service and is not just the
    // initial value.
    uint32_t a_current = 1, b_current = 1;
    a->Run([&] { a_current = a->service().current_call(); });
    b->Run([&] { b_current = b->service().current_call(); });
    EXPECT_EQ(a_current, 0u);
    EXPECT_EQ(b_current, 0u);
  }
}

TEST_F(PeerServiceTest, StrangersAndASecondPeerAreRefused) {
  auto a = Open("alice");
  auto b = Open("alice");
  auto c = Open("alice");
  auto bob = Open("bob");
  uint32_t call_id = 0;
  const std::string first = Call(*a, *b, &call_id);
  ASSERT_FALSE(first.empty());
  // bob is refused as another account, and c, though of the same account, because b already has a
  // peer. Both get the same reason.
  for (Stack* stranger : {bob.get(), c.get()}) {
    const std::string sid = stranger->CallDirectly(b->jid());
    EXPECT_TRUE(WaitFor([&] { return stranger->state_of(sid) == -1; }));
    // Compared letter for letter, spelling included, and as a whole list, so a second reason would
    // fail the test too.
    EXPECT_EQ(stranger->reasons(), std::vector<std::string>{"Other client occuppied"});
  }
  // The admitted call is untouched.
  EXPECT_EQ(b->state_of(first), BaseSession::STATE_SENTACCEPT);
  EXPECT_EQ(b->current_sessions(), std::vector<std::string>{first});
}

TEST_F(PeerServiceTest, IceConnectsBothTransportsOverLoopback) {
  auto a = Open("alice");
  auto b = Open("alice");
  uint32_t call_id = 0;
  const std::string sid = Call(*a, *b, &call_id);
  ASSERT_FALSE(sid.empty());
  std::atomic<int> writable{0};
  // Adds one when a channel reports itself writable and ignores reports of the opposite. It counts
  // through a pointer so that both sides share one total.
  struct Watch : sigslot::has_slots<> {
    std::atomic<int>* count;
    void On(cricket::TransportChannel* c) {
      if (c->writable()) ++*count;
    }
  };
  // The call's control channel made this transport channel already, and
  // may have seen it writable before the watch.
  Watch watch_a, watch_b;
  watch_a.count = &writable;
  watch_b.count = &writable;
  for (auto [stack, watch] : {std::make_pair(a.get(), &watch_a), std::make_pair(b.get(), &watch_b)}) {
    Session* session = nullptr;
    // The pointer is used outside this task, which holds up because the call is not terminated
    // until the end of the test.
    stack->Run([&] { session = stack->service().session_manager()->GetSession(sid); });
    ASSERT_NE(session, nullptr);
    qvtest::PostedTask make([&, session, watch = watch] {
      cricket::TransportChannel* channel = session->CreateChannel("control", "control");
      ASSERT_NE(channel, nullptr);
      // Connecting and then checking within one worker task covers both cases: a channel already
      // writable is counted by the check, a later one by the slot.
      channel->SignalWritableState.connect(watch, &Watch::On);
      if (channel->writable()) ++*watch->count;
    });
    // Send returns after the task has run, so the task can live on the stack and refer to locals.
    session->worker_thread()->Send(&make);
  }
  // One count from each side makes two.
  EXPECT_TRUE(WaitFor([&] { return writable.load() == 2; })) << writable.load();
  a->service().TerminateSession(call_id);
  EXPECT_TRUE(WaitFor([&] { return a->session_count() == 0 && b->session_count() == 0; }));
}

TEST_F(PeerServiceTest, ManyCallsLeaveNoThreadOrDescriptorBehind) {
  auto a = Open("alice");
  auto b = Open("alice");
  // A whole call from start to end: accepted, with an audio and a control channel on both sides,
  // then terminated. It waits until both sides have no session, as the next OpenSession would
  // otherwise be refused.
  auto one_call = [&] {
    uint32_t call_id = 0;
    const std::string sid = Call(*a, *b, &call_id);
    ASSERT_FALSE(sid.empty());
    for (Stack* stack : {a.get(), b.get()}) {
      Session* session = nullptr;
      stack->Run([&] { session = stack->service().session_manager()->GetSession(sid); });
      ASSERT_NE(session, nullptr);
      qvtest::PostedTask make([session] {
        session->CreateChannel("audio", "rtp");
        session->CreateChannel("control", "control");
      });
      session->worker_thread()->Send(&make);
    }
    a->service().TerminateSession(call_id);
    ASSERT_TRUE(WaitFor([&] { return a->session_count() == 0 && b->session_count() == 0; }));
  };
  one_call();  // the first call makes what stays for the stack's life
  const size_t fds = CountServiceEntries("/proc/self/fd");
  const size_t threads = CountServiceEntries("/proc/self/task");
  // Twenty more calls make a small loss visible: one descriptor left per call would end 20 above
  // the count taken before.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    one_call();
    // An ASSERT inside the lambda only leaves the lambda, so the loop has to stop by itself.
    if (HasFatalFailure()) return;
  }
  // Sockets and timers of ended agents are gone once their worker turned.
  EXPECT_TRUE(WaitFor([&] { return CountServiceEntries("/proc/self/fd") <= fds; }))
      << CountServiceEntries("/proc/self/fd") << " descriptors, " << fds << " before";
  // At most as many as before, not exactly: a thread that ended in the meantime is no failure,
  // only growth is.
  EXPECT_TRUE(WaitFor([&] { return CountServiceEntries("/proc/self/task") <= threads; }))
      << CountServiceEntries("/proc/self/task") << " threads, " << threads << " before";
}

// The fixture's server answers jingle-info with a STUN and a relay server.
class JingleInfoTest : public PeerServiceTest {
 protected:
  // The macro is joined to its neighbours as adjacent string literals, so it must itself expand to
  // a literal. The test below expects these same values, with the port, a string here, as the
  // number 3479.
  std::string GlobalConfig() const override {
    return "plugin_paths = { \"" QV_SOURCE_DIR "/tests/support/prosody-modules\" }\n"
           "qv_jingleinfo_stun_host = \"127.0.0.1\"\n"
           "qv_jingleinfo_stun_port = \"3479\"\n"
           "qv_jingleinfo_relay_host = \"relay.qv.test\"\n"
           "qv_jingleinfo_relay_token = \"relay-token-1\"\n";
  }
  std::string HostConfig() const override { return "  modules_enabled = { \"qv_jingleinfo\" }\n"; }
};

TEST_F(JingleInfoTest, TheServersAnswerReachesTheAgents) {
  auto a = Open("alice");
  auto b = Open("alice");
  for (Stack* stack : {a.get(), b.get()}) {
    // The answer comes some time after login, so it is polled for, with each read done on the
    // signalling thread.
    EXPECT_TRUE(WaitFor([&] {
      std::string stun;
      stack->Run([&] { stun = stack->service().ice_servers().stun_ip; });
      return stun == "127.0.0.1";
    }));
    // One OnJingleInfo call sets the STUN server, the relay hosts and the token on this thread, so
    // once the STUN address is there the rest needs no further wait.
    stack->Run([&] {
      EXPECT_EQ(stack->service().ice_servers().stun_port, 3479);
      EXPECT_EQ(stack->service().relay_hosts(), std::vector<std::string>{"relay.qv.test"});
      EXPECT_TRUE(stack->service().has_relay_token());
    });
  }
  uint32_t call_id = 0;
  const std::string sid = Call(*a, *b, &call_id);
  ASSERT_FALSE(sid.empty());
  Session* session = nullptr;
  a->Run([&] { session = a->service().session_manager()->GetSession(sid); });
  ASSERT_NE(session, nullptr);
  std::string stun_server;
  guint stun_port = 0;
  qvtest::PostedTask read([&] {
    // A failed ASSERT leaves just this task; stun_server then stays empty and the check after the
    // Send fails as well.
    ASSERT_NE(session->CreateChannel("control", "control"), nullptr);
    auto* transport = static_cast<cricket::NiceSessionTransport*>(session->transport());
    gchar* server = nullptr;
    // g_object_get hands out a newly allocated string, freed below, and may give null, which a
    // std::string can't be built from. The port variable must be a guint, as the value is written
    // through its address.
    g_object_get(G_OBJECT(transport->agent()), "stun-server", &server, "stun-server-port",
                 &stun_port, nullptr);
    stun_server = server ? server : "";
    g_free(server);
  });
  session->worker_thread()->Send(&read);
  EXPECT_EQ(stun_server, "127.0.0.1");
  EXPECT_EQ(stun_port, 3479u);
  a->service().TerminateSession(call_id);
  EXPECT_TRUE(WaitFor([&] { return a->session_count() == 0 && b->session_count() == 0; }));
}

}  // namespace

namespace {

// A file that can't be opened gives an empty text and no error, so a caller looking for something
// absent must first check that the text holds something.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// coturn on 127.0.0.1 with one long-term user, and the relay host's
// credentials service that hands that user out; the XMPP server's
// jingle-info names the service as the relay host.
class RelayTest : public PeerServiceTest {
 protected:
  void SetUp() override {
    // The fixture's relay holds its port alone (a relay shares its port
    // with any process of the same user, so one picked as merely free could
    // be another test's relay too).
    turn_ = std::make_unique<qvtest::CoturnServer>("127.0.0.1", "qvuser", "qvpass");
    // Needs the relay's port for its answer, hence after turn_. Both must exist before the base
    // set-up, because GlobalConfig reads credentials_->Port() for the server's configuration.
    credentials_ = std::make_unique<qvtest::RelayCredentialsServer>(
        QV_SOURCE_DIR "/tests/support/relay_credentials_server.py", "relay-token-1",
        "relay.ip=127.0.0.1\nrelay.udp_port=" + std::to_string(turn_->Port()) +
            "\nusername=qvuser\npassword=qvpass\n");
    PeerServiceTest::SetUp();
  }
  void TearDown() override {
    // The reverse of SetUp: the XMPP side, which was pointed at the credentials service, ends
    // before that service and the relay do.
    PeerServiceTest::TearDown();
    credentials_.reset();
    turn_.reset();
  }
  std::string GlobalConfig() const override {
    return "plugin_paths = { \"" QV_SOURCE_DIR "/tests/support/prosody-modules\" }\n"
           "qv_jingleinfo_relay_host = \"127.0.0.1:" + std::to_string(credentials_->Port()) + "\"\n"
           "qv_jingleinfo_relay_token = \"relay-token-1\"\n";
  }
  std::string HostConfig() const override { return "  modules_enabled = { \"qv_jingleinfo\" }\n"; }

  std::unique_ptr<qvtest::CoturnServer> turn_;
  std::unique_ptr<qvtest::RelayCredentialsServer> credentials_;
};

TEST_F(RelayTest, TheAllocatorsRelayReachesTheAgentsAndCoturnAllocates) {
  // Everything logged, the most sensitive included, to see the secrets are not.
  const std::string log_path = turn_->Folder() + "/stacks.log";
  auto* file = new talk_base::FileStream;
  ASSERT_TRUE(file->Open(log_path, "wb"));
  // Without a buffer, what was logged is in the file by the time ReadText opens it by path.
  file->DisableBuffering();
  // Switched on before the stacks open, so that login and the handling of the relay token are
  // logged as well.
  talk_base::LogMessage::LogToStream(file, talk_base::LS_SENSITIVE);
  auto a = Open("alice");
  auto b = Open("alice");
  const cricket::RelayServer expected{"127.0.0.1", turn_->Port(), "qvuser", "qvpass"};
  for (Stack* stack : {a.get(), b.get()}) {
    EXPECT_TRUE(WaitFor([&] {
      std::vector<cricket::RelayServer> relays;
      stack->Run([&] { relays = stack->service().ice_servers().relays; });
      return relays == std::vector<cricket::RelayServer>{expected};
    })) << credentials_->Log();
  }
  EXPECT_NE(credentials_->Log().find("agent=QVBelongings token=ok"), std::string::npos);
  uint32_t call_id = 0;
  const std::string sid = Call(*a, *b, &call_id);
  ASSERT_FALSE(sid.empty());
  for (Stack* stack : {a.get(), b.get()}) {
    Session* session = nullptr;
    stack->Run([&] { session = stack->service().session_manager()->GetSession(sid); });
    ASSERT_NE(session, nullptr);
    qvtest::PostedTask make([session] { session->CreateChannel("control", "control"); });
    session->worker_thread()->Send(&make);
    // The agent gathers a relayed candidate through coturn.
    EXPECT_TRUE(WaitFor([&] {
      bool found = false;
      qvtest::PostedTask look([&] {
        auto* transport = static_cast<cricket::NiceSessionTransport*>(session->transport());
        NiceAgent* agent = transport->agent();
        // libnice numbers streams from 1. The test doesn't know the id in use, so it tries 1 to 7;
        // an id without candidates gives an empty list.
        for (guint stream = 1; stream < 8 && !found; ++stream) {
          GSList* candidates = nice_agent_get_local_candidates(agent, stream, 1);
          for (GSList* i = candidates; i; i = i->next) {
            if (static_cast<NiceCandidate*>(i->data)->type == NICE_CANDIDATE_TYPE_RELAYED) found = true;
          }
          // The list and its candidates are copies owned by the caller, so both are freed on each
          // poll.
          g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
        }
      });
      session->worker_thread()->Send(&look);
      return found;
    }));
  }
  EXPECT_TRUE(turn_->WaitForLog("user <qvuser>: incoming packet ALLOCATE processed, success")) << turn_->Log();
  a->service().TerminateSession(call_id);
  EXPECT_TRUE(WaitFor([&] { return a->session_count() == 0 && b->session_count() == 0; }));
  // The stacks end before logging is switched off and the file read, so lines from their shutdown
  // are searched too.
  a.reset();
  b.reset();
  talk_base::LogMessage::LogToStream(nullptr, talk_base::NO_LOGGING);
  const std::string log = ReadText(log_path);
  // Guards the two checks below, which an empty log would pass.
  EXPECT_NE(log.find("OnRelay: relay 127.0.0.1"), std::string::npos) << log;  // the log was written
  EXPECT_EQ(log.find("relay-token-1"), std::string::npos);
  EXPECT_EQ(log.find("qvpass"), std::string::npos);
}

}  // namespace

namespace {

// The streams of a call, from the media sessions' hubs on both sides.
class CallStreamsTest : public PeerServiceTest {
 protected:
  // A failed read gives an empty string, which differs from any expected text that isn't empty.
  static std::string ReadExactly(QVStream* stream, size_t length) {
    std::string got(length, '\0');
    size_t read = 0;
    int error = 0;
    if (stream->ReadAll(&got[0], length, &read, &error, 30) != talk_base::SR_SUCCESS) return "";
    got.resize(read);
    return got;
  }
  static bool WriteWhole(QVStream* stream, const std::string& bytes) {
    size_t written = 0;
    int error = 0;
    return stream->WriteAll(bytes.data(), bytes.size(), &written, &error) == talk_base::SR_SUCCESS &&
           written == bytes.size();
  }
  // One sound frame as the consumer reads it: its header (empty reads
  // retried for a while, as the frame crosses the network), then its
  // payload.
  static std::string ReadSoundPayload(QVStream* stream) {
    std::string header(8, '\0');
    size_t read = 0;
    int error = 0;
    talk_base::StreamResult result = talk_base::SR_BLOCK;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Only SR_BLOCK is retried; success, end or error leaves the loop at once.
    while (result == talk_base::SR_BLOCK && std::chrono::steady_clock::now() < end)
      result = stream->ReadAll(&header[0], 8, &read, &error, 1);
    if (result != talk_base::SR_SUCCESS || read != 8) return "";
    // The first four of the eight header bytes hold the payload length, low byte first: A0 00 00
    // 00 means 160 bytes follow. The other four are not looked at.
    const uint32_t length =
        talk_base::GetLittleEndian32(reinterpret_cast<const uint8_t*>(header.data()));
    return length ? ReadExactly(stream, length) : "";
  }
};

// A calls B; B admits and accepts; both hubs answer once sound, control
// and rvideo are ready; control bytes cross both ways and a sound frame
// reaches the receiving side; the terminate of either side empties both
// hubs.
TEST_F(CallStreamsTest, ChannelsOfACallCarryBytesAndEndOnBothSides) {
  for (bool caller_ends : {true, false}) {
    SCOPED_TRACE(caller_ends ? "the caller ends" : "the callee ends");
    auto a = Open("alice");
    auto b = Open("alice");
    uint32_t a_call = 0;
    const std::string sid = Call(*a, *b, &a_call);
    ASSERT_FALSE(sid.empty());
    uint32_t b_call = 0;
    b->Run([&] { b_call = b->service().current_call(); });
    ASSERT_NE(b_call, 0u);

    // The hub comes with a reference that is released at the end of the round, which keeps it
    // usable for the waits after the call has ended.
    auto* a_hub = static_cast<qvjingle::QVJingleStreamHub*>(a->service().GetSessionStreamHub(a_call));
    auto* b_hub = static_cast<qvjingle::QVJingleStreamHub*>(b->service().GetSessionStreamHub(b_call));
    ASSERT_NE(a_hub, nullptr) << "the caller's channels were not all ready";
    ASSERT_NE(b_hub, nullptr) << "the callee's channels were not all ready";
    EXPECT_FALSE(a_hub->sender());
    EXPECT_TRUE(b_hub->sender());
    QVStreamHub* current = b->service().GetCurrentStreamHub();
    EXPECT_EQ(current, b_hub) << "the current call's hub";
    // GetCurrentStreamHub gives a reference of its own, separate from b_hub's though the hub is
    // the same.
    if (current) static_cast<qvjingle::QVJingleStreamHub*>(current)->ReleaseRef();
    {
      // The block makes the stream references end before the call is terminated and the hubs are
      // waited on.
      QVStreamRef a_control = a_hub->GetStream(QVStreamType_Control);
      QVStreamRef b_control = b_hub->GetStream(QVStreamType_Control);
      ASSERT_TRUE(a_control && b_control);
      const std::string ask = "hello from the caller", answer(3000, 'r');
      ASSERT_TRUE(WriteWhole(a_control.get(), ask));
      EXPECT_EQ(ReadExactly(b_control.get(), ask.size()), ask);
      ASSERT_TRUE(WriteWhole(b_control.get(), answer));
      EXPECT_EQ(ReadExactly(a_control.get(), answer.size()), answer);

      // Sound goes from the callee (the sending side) to the caller; frames
      // travel two to a packet.
      QVStreamRef b_sound = b_hub->GetStream(QVStreamType_Audio);
      QVStreamRef a_sound = a_hub->GetStream(QVStreamType_Audio);
      ASSERT_TRUE(a_sound && b_sound);
      // Two frames are written because one alone would not fill a packet. Their different letters
      // show that the first written is the first read.
      ASSERT_TRUE(WriteWhole(b_sound.get(), qvtest::GateFrame(std::string(160, 's'))));
      ASSERT_TRUE(WriteWhole(b_sound.get(), qvtest::GateFrame(std::string(160, 't'))));
      EXPECT_EQ(ReadSoundPayload(a_sound.get()), std::string(160, 's'));
    }

    if (caller_ends) {
      a->service().TerminateSession(a_call);
    } else {
      b->service().TerminateSession(b_call);
    }
    // The terminate has to reach the other side and empty its hub too, so both are waited on
    // whichever side ended the call.
    EXPECT_TRUE(a_hub->WaitUntilNoChannels(std::chrono::seconds(30)));
    EXPECT_TRUE(b_hub->WaitUntilNoChannels(std::chrono::seconds(30)));
    EXPECT_TRUE(WaitFor([&] { return a->session_count() == 0 && b->session_count() == 0; }));
    a_hub->ReleaseRef();
    b_hub->ReleaseRef();
  }
}

}  // namespace
