// ICE through the private relay with libnice alone, none of the project's
// code: the relay's credentials come from the relay allocation host over
// libcurl, one agent may use relayed candidates only, and a datagram has to
// cross the relay both ways. This is the set-up the relay-only runs of the
// internet domain build on.
//
// Threads: the test's main thread drives the agents; a GLib main loop on a
// thread of its own runs libnice's sockets, timers and callbacks. The
// callbacks only record into AgentEvents under its mutex.
#include "tests/support/CoturnFixture.h"
#include "tests/support/RelayAllocationServer.h"

#include <curl/curl.h>
#include <glib.h>
#include <nice/agent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {
namespace {

constexpr const char kIceToken[] = "relay-token-ice";
constexpr auto kGatheringBound = std::chrono::seconds(30);
constexpr auto kConnectBound = std::chrono::seconds(60);

struct FetchedAllocation {
  long status = 0;
  std::string error;
  std::map<std::string, std::string> values;
};

size_t AppendToString(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// The request the port allocator makes: the token in both relay headers,
// its user agent.
FetchedAllocation FetchAllocation(const std::string& url, const std::string& token) {
  FetchedAllocation fetched;
  CURL* curl = curl_easy_init();
  if (!curl) {
    fetched.error = "curl_easy_init failed";
    return fetched;
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("X-Talk-Google-Relay-Auth: " + token).c_str());
  headers = curl_slist_append(headers, ("X-Google-Relay-Auth: " + token).c_str());
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "QVBelongings");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  } else {
    fetched.error = curl_easy_strerror(result);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  std::istringstream lines(body);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) fetched.values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fetched;
}

// A GLib main loop on its own thread, for libnice.
class MainLoopThread {
 public:
  MainLoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  MainLoopThread(const MainLoopThread&) = delete;
  MainLoopThread& operator=(const MainLoopThread&) = delete;
  ~MainLoopThread() {
    Stop();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  GMainContext* context() const { return context_; }

  // The quit is a source on the loop's own context, so it is not lost when
  // it comes before the loop has started running.
  void Stop() {
    if (!thread_.joinable()) return;
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

// What libnice reports about one agent, written on the main-loop thread,
// waited for on the test's thread.
struct AgentEvents {
  std::mutex mutex;
  std::condition_variable changed;
  bool gatheringDone = false;
  guint state = NICE_COMPONENT_STATE_DISCONNECTED;
  bool failed = false;
  bool closed = false;
  std::vector<std::string> received;

  template <typename Condition>
  bool WaitFor(std::chrono::steady_clock::duration bound, Condition condition) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, bound, condition);
  }
};

// One ICE agent with one stream of one component on 127.0.0.1.
class IcePeer {
 public:
  IcePeer(GMainContext* context, bool controlling, bool relayOnly) : agent_(nice_agent_new(context, NICE_COMPATIBILITY_RFC5245)) {
    g_object_set(agent_, "controlling-mode", controlling ? TRUE : FALSE, "force-relay", relayOnly ? TRUE : FALSE,
                 "upnp", FALSE, "ice-tcp", FALSE, nullptr);
    NiceAddress loopback;
    nice_address_init(&loopback);
    nice_address_set_from_string(&loopback, "127.0.0.1");
    nice_agent_add_local_address(agent_, &loopback);
    stream_ = nice_agent_add_stream(agent_, 1);
    g_signal_connect(agent_, "candidate-gathering-done", G_CALLBACK(OnGatheringDone), &events_);
    g_signal_connect(agent_, "component-state-changed", G_CALLBACK(OnStateChanged), &events_);
    nice_agent_attach_recv(agent_, stream_, kComponent, context, OnReceived, &events_);
    context_ = context;
  }
  IcePeer(const IcePeer&) = delete;
  IcePeer& operator=(const IcePeer&) = delete;
  // Called with the main loop stopped, so no callback runs meanwhile.
  ~IcePeer() {
    nice_agent_attach_recv(agent_, stream_, kComponent, context_, nullptr, nullptr);
    g_signal_handlers_disconnect_by_data(agent_, &events_);
    g_object_unref(agent_);
  }

  // Releases the relay allocation and closes the sockets; needs the main
  // loop running. The close is started on the loop's thread, since its
  // completion is called back on the context that is the thread default
  // where it starts.
  bool Close() {
    g_main_context_invoke(context_, StartClose, this);
    return events_.WaitFor(std::chrono::seconds(10), [this] { return events_.closed; });
  }

  bool SetRelay(const std::string& ip, int port, const std::string& user, const std::string& password) {
    return nice_agent_set_relay_info(agent_, stream_, kComponent, ip.c_str(), static_cast<guint>(port), user.c_str(),
                                     password.c_str(), NICE_RELAY_TYPE_TURN_UDP);
  }

  bool Gather() {
    if (!nice_agent_gather_candidates(agent_, stream_)) return false;
    return events_.WaitFor(kGatheringBound, [this] { return events_.gatheringDone; });
  }

  std::vector<NiceCandidateType> LocalCandidateTypes() const {
    std::vector<NiceCandidateType> types;
    GSList* candidates = nice_agent_get_local_candidates(agent_, stream_, kComponent);
    for (GSList* item = candidates; item; item = item->next) {
      types.push_back(static_cast<NiceCandidate*>(item->data)->type);
    }
    g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    return types;
  }

  // Hands this agent's credentials and candidates to `other`.
  bool TellAbout(IcePeer& other) const {
    gchar* ufrag = nullptr;
    gchar* password = nullptr;
    if (!nice_agent_get_local_credentials(agent_, stream_, &ufrag, &password)) return false;
    const bool credentials = nice_agent_set_remote_credentials(other.agent_, other.stream_, ufrag, password);
    g_free(ufrag);
    g_free(password);
    GSList* candidates = nice_agent_get_local_candidates(agent_, stream_, kComponent);
    const int added = nice_agent_set_remote_candidates(other.agent_, other.stream_, kComponent, candidates);
    g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    return credentials && added > 0;
  }

  bool WaitUntilReady() {
    return events_.WaitFor(kConnectBound,
                           [this] { return events_.state == NICE_COMPONENT_STATE_READY || events_.failed; }) &&
           !events_.failed;
  }

  struct SelectedPair {
    NiceCandidateType localType;
    std::string local;  // "address:port"
    std::string remote;
  };

  bool Selected(SelectedPair& pair) const {
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (!nice_agent_get_selected_pair(agent_, stream_, kComponent, &local, &remote)) return false;
    pair = {local->type, Endpoint(local->addr), Endpoint(remote->addr)};
    return true;
  }

  // Sends `text` until `receiver` has it: a datagram may be lost, so it is
  // sent again every 200 ms, for at most 30 s.
  bool SendUntilReceived(const std::string& text, IcePeer& receiver) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      nice_agent_send(agent_, stream_, kComponent, static_cast<guint>(text.size()), text.data());
      if (receiver.events_.WaitFor(std::chrono::milliseconds(200), [&] {
            for (const auto& datagram : receiver.events_.received) {
              if (datagram == text) return true;
            }
            return false;
          }))
        return true;
    }
    return false;
  }

 private:
  static constexpr guint kComponent = 1;

  static std::string Endpoint(const NiceAddress& address) {
    char text[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&address, text);
    return std::string(text) + ":" + std::to_string(nice_address_get_port(&address));
  }

  static void OnGatheringDone(NiceAgent*, guint, gpointer data) {
    auto* events = static_cast<AgentEvents*>(data);
    std::lock_guard<std::mutex> lock(events->mutex);
    events->gatheringDone = true;
    events->changed.notify_all();
  }

  static void OnStateChanged(NiceAgent*, guint, guint, guint state, gpointer data) {
    auto* events = static_cast<AgentEvents*>(data);
    std::lock_guard<std::mutex> lock(events->mutex);
    events->state = state;
    if (state == NICE_COMPONENT_STATE_FAILED) events->failed = true;
    events->changed.notify_all();
  }

  static gboolean StartClose(gpointer data) {
    auto* peer = static_cast<IcePeer*>(data);
    nice_agent_close_async(peer->agent_, OnClosed, &peer->events_);
    return G_SOURCE_REMOVE;
  }

  static void OnClosed(GObject*, GAsyncResult*, gpointer data) {
    auto* events = static_cast<AgentEvents*>(data);
    std::lock_guard<std::mutex> lock(events->mutex);
    events->closed = true;
    events->changed.notify_all();
  }

  static void OnReceived(NiceAgent*, guint, guint, guint length, gchar* data, gpointer user) {
    auto* events = static_cast<AgentEvents*>(user);
    std::lock_guard<std::mutex> lock(events->mutex);
    events->received.emplace_back(data, length);
    events->changed.notify_all();
  }

  NiceAgent* agent_;
  GMainContext* context_ = nullptr;
  guint stream_ = 0;
  AgentEvents events_;
};

// Destroyed before the agents: closes them while the loop runs, then stops
// the loop, so that the agents go when none of their callbacks can run.
class ClosesFirst {
 public:
  ClosesFirst(MainLoopThread& loop, std::vector<IcePeer*> peers) : loop_(loop), peers_(std::move(peers)) {}
  ClosesFirst(const ClosesFirst&) = delete;
  ClosesFirst& operator=(const ClosesFirst&) = delete;
  ~ClosesFirst() {
    for (IcePeer* peer : peers_) EXPECT_TRUE(peer->Close());
    loop_.Stop();
  }

 private:
  MainLoopThread& loop_;
  std::vector<IcePeer*> peers_;
};

class IceThroughRelayTest : public CoturnFixture {
 protected:
  void SetUp() override {
    CoturnFixture::SetUp();
    allocations_ = std::make_unique<RelayAllocationServer>(relay(), kIceToken);
  }

  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "--- relay allocation requests ---\n%s\n%s\n", allocations_->RequestLog().c_str(),
                   allocations_->Output().c_str());
    }
    allocations_.reset();
    CoturnFixture::TearDown();
  }

  RelayAllocationServer& allocations() { return *allocations_; }

 private:
  std::unique_ptr<RelayAllocationServer> allocations_;
};

TEST_F(IceThroughRelayTest, RelayOnlyAgentConnectsThroughTheRelayAndDatagramsPassBothWays) {
  const FetchedAllocation fetched = FetchAllocation(allocations().Url(), kIceToken);
  ASSERT_EQ(fetched.status, 200) << fetched.error;
  EXPECT_NE(allocations().RequestLog().find("User-Agent=\"QVBelongings\""), std::string::npos)
      << allocations().RequestLog();
  const std::map<std::string, std::string>& values = fetched.values;
  ASSERT_TRUE(values.count("relay.ip") && values.count("relay.udp_port") && values.count("username") &&
              values.count("password"));

  MainLoopThread loop;
  IcePeer relayed(loop.context(), true, true);
  IcePeer direct(loop.context(), false, false);
  const ClosesFirst closesFirst(loop, {&relayed, &direct});
  ASSERT_TRUE(relayed.SetRelay(values.at("relay.ip"), std::stoi(values.at("relay.udp_port")),
                               values.at("username"), values.at("password")));
  ASSERT_TRUE(relayed.Gather());
  ASSERT_TRUE(direct.Gather());

  const std::vector<NiceCandidateType> types = relayed.LocalCandidateTypes();
  ASSERT_FALSE(types.empty()) << "the relay gave the relay-only agent no candidate";
  for (NiceCandidateType type : types) EXPECT_EQ(type, NICE_CANDIDATE_TYPE_RELAYED);

  ASSERT_TRUE(relayed.TellAbout(direct));
  ASSERT_TRUE(direct.TellAbout(relayed));
  ASSERT_TRUE(relayed.WaitUntilReady());
  ASSERT_TRUE(direct.WaitUntilReady());

  IcePeer::SelectedPair relayedPair{};
  IcePeer::SelectedPair directPair{};
  ASSERT_TRUE(relayed.Selected(relayedPair));
  ASSERT_TRUE(direct.Selected(directPair));
  EXPECT_EQ(relayedPair.localType, NICE_CANDIDATE_TYPE_RELAYED);
  // The direct agent talks to the relayed address, the relayed agent to
  // the direct agent's own one.
  EXPECT_EQ(directPair.remote, relayedPair.local);
  EXPECT_EQ(relayedPair.remote, directPair.local);

  EXPECT_TRUE(relayed.SendUntilReceived("through the relay, out", direct));
  EXPECT_TRUE(direct.SendUntilReceived("through the relay, back", relayed));

  EXPECT_TRUE(relay().WaitForLog("user <" + relay().User() + ">: incoming packet ALLOCATE processed, success"));
  EXPECT_TRUE(relay().WaitForLog("Local relay addr: " + relayedPair.local));
  // The relay names the peer it let in by its address alone.
  const std::string directAddress = directPair.local.substr(0, directPair.local.rfind(':'));
  EXPECT_TRUE(relay().WaitForLog("incoming packet CREATE_PERMISSION processed, success"));
  EXPECT_TRUE(relay().WaitForLog("peer " + directAddress + " lifetime updated"));
}

}  // namespace
}  // namespace qvtest
