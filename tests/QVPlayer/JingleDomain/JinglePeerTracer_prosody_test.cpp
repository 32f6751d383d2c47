// The tracer against a private prosody: our domains on one account find
// each other, and clients nobody here wrote (slixmpp) are reported only
// when they are the account's "peermedia" clients.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/NotificationManager.h"
#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"
#include "tests/QVPlayer/JingleDomain/JingleTestSupport.h"
#include "tests/support/LocalProcess.h"
#include "tests/support/ProsodyFixture.h"

namespace {

using Statuses = std::vector<int>;

void PostTracerOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One of our domains with an identity of its own. The recorders come
// first, so the domain (and its threads) goes before them.
struct Instance {
  Instance(const std::string& host_name, uint32_t features) {
    board.SetHostName(host_name);
    board.SetFeatures(features);
    domain.SetBulletinBoard(&board);
    statuses.Watch(&domain);
    peers.Watch(domain.GetPeerTracer());
  }
  QVPlayerBulletinBoard board;
  qvtest::StatusRecorder statuses;
  qvtest::PeerRecorder peers;
  QVJingleDomain domain;
};

class JinglePeerTracerTest : public qvtest::ProsodyFixture {
 protected:
  void SetUp() override {
    qvtest::ProsodyFixture::SetUp();
    ASSERT_TRUE(server().Register("alice", "alice-secret"));
    ASSERT_TRUE(server().Register("bob", "bob-secret"));
    PostTracerOption(QVJingleDomainConfiguration::kServerHostKey, QVObj("127.0.0.1"));
    PostTracerOption(QVJingleDomainConfiguration::kServerPortKey, QVObj(int32_t{server().Port()}));
    PostTracerOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(server().CaPath()));
  }
  void TearDown() override {
    clients_.clear();
    PostTracerOption(QVJingleDomainConfiguration::kServerHostKey, QVObj(""));
    PostTracerOption(QVJingleDomainConfiguration::kServerPortKey,
               QVObj(int32_t{QVJingleDomainConfiguration::kDefaultServerPort}));
    PostTracerOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(""));
    qvtest::ProsodyFixture::TearDown();
  }

  std::string Jid(const std::string& user) const { return user + "@" + std::string(qvtest::kXmppTestDomain); }

  void LogIn(Instance& instance, const std::string& resource = "") {
    ASSERT_TRUE(instance.domain.Login(Jid("alice") + resource, "alice-secret"));
    ASSERT_EQ(instance.statuses.WaitFor(2), (Statuses{2, 1}));
  }

  // Starts slixmpp as `jid` and waits until it is online; its bound JID.
  // With `printed`, it also prints the presences of the account's other
  // clients, to the file `printed` names.
  std::string StartClient(const std::string& jid, const std::string& password, const std::string& ver = "",
                          std::string* printed = nullptr) {
    const std::string output = server().Folder() + "/client-" + std::to_string(clients_.size()) + ".log";
    std::vector<std::string> argv = {"/usr/bin/python3", QV_SOURCE_DIR "/tests/support/xmpp_presence_client.py",
                                     "--jid", jid, "--password", password, "--port", std::to_string(server().Port()),
                                     "--ca", server().CaPath(), "--seconds", "120"};
    if (!ver.empty()) {
      argv.insert(argv.end(), {"--ver", ver, "--feature", "4"});
    }
    if (printed) {
      argv.push_back("--print-presences");
      *printed = output;
    }
    clients_.push_back(std::make_unique<qvtest::LocalProcess>(argv, std::vector<std::string>{}, output));
    for (int attempt = 0; attempt < 600; ++attempt) {
      const std::string text = ReadFile(output);
      const size_t online = text.find("online ");
      if (online != std::string::npos && text.find('\n', online) != std::string::npos) {
        return text.substr(online + 7, text.find('\n', online) - online - 7);
      }
      if (clients_.back()->WaitForExit(100) != -1) break;
    }
    ADD_FAILURE() << "slixmpp did not get online as " << jid << ":\n" << ReadFile(output);
    return "";
  }


  std::vector<std::unique_ptr<qvtest::LocalProcess>> clients_;
};

// The stanzas of the presences the watcher saw from `jid`, in order.
std::vector<std::string> PresencesFrom(const std::string& watcher_output, const std::string& jid) {
  std::vector<std::string> stanzas;
  std::istringstream lines(ReadFile(watcher_output));
  const std::string prefix = "presence " + jid + " ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) stanzas.push_back(line.substr(prefix.size()));
  }
  return stanzas;
}

std::string Describe(const std::vector<BelongingsRecord>& records) {
  std::string text;
  for (const BelongingsRecord& record : records) {
    text += record.jid + " '" + record.m_Name + "' valid " + std::to_string(record.m_bValid) + "\n";
  }
  return text;
}

bool HasJid(const std::vector<BelongingsRecord>& records, const std::string& jid) {
  for (const BelongingsRecord& record : records) {
    if (record.jid == jid) return true;
  }
  return false;
}

TEST_F(JinglePeerTracerTest, TwoInstancesOnOneAccountFindEachOtherAndSeeEachOtherLeave) {
  Instance a("host-a", 5);
  Instance b("host-b", 7);
  LogIn(a);
  LogIn(b, "/other");  // the account's resource is not used: b binds peermedia too

  BelongingsRecord b_seen_by_a;
  ASSERT_TRUE(a.peers.WaitForRecord([](const BelongingsRecord& r) { return r.m_Name == "host-b"; }, &b_seen_by_a));
  BelongingsRecord a_seen_by_b;
  ASSERT_TRUE(b.peers.WaitForRecord([](const BelongingsRecord& r) { return r.m_Name == "host-a"; }, &a_seen_by_b));
  for (const BelongingsRecord* record : {&b_seen_by_a, &a_seen_by_b}) {
    EXPECT_TRUE(record->m_bValid);
    EXPECT_EQ(record->m_DiscoveringState, 1);
    EXPECT_EQ(record->m_CommWay, 2);
    EXPECT_EQ(record->m_FeatureOptions, 511u);
    EXPECT_EQ(record->m_WantedFeature, 0u);
    EXPECT_EQ(record->jid.rfind(Jid("alice") + "/peermedia", 0), 0u) << record->jid;
  }
  EXPECT_EQ(b_seen_by_a.m_SupportedFeatures, 7u);
  EXPECT_EQ(a_seen_by_b.m_SupportedFeatures, 5u);
  EXPECT_EQ(b_seen_by_a.DomainHandle, &a.domain);
  EXPECT_NE(b_seen_by_a.jid, a_seen_by_b.jid);

  ASSERT_TRUE(b.domain.Logout());
  BelongingsRecord departure;
  const std::string b_jid = b_seen_by_a.jid;
  ASSERT_TRUE(a.peers.WaitForRecord(
      [&](const BelongingsRecord& r) { return r.jid == b_jid && !r.m_bValid; }, &departure));
  EXPECT_EQ(departure.m_DiscoveringState, 0);
  EXPECT_EQ(departure.m_CommWay, 2);

  // Neither ever reported itself.
  for (const BelongingsRecord& record : a.peers.Records()) {
    EXPECT_EQ(record.jid, b_jid) << Describe(a.peers.Records());
  }
  for (const BelongingsRecord& record : b.peers.Records()) {
    EXPECT_EQ(record.jid, a_seen_by_b.jid) << Describe(b.peers.Records());
  }
}

// What the account's other clients (a slixmpp client here) see of a login
// and a logout: one arrival carrying the presence the domain publishes,
// then one departure; nothing before the arrival.
TEST_F(JinglePeerTracerTest, OtherClientsSeeOneArrivalThenOneDeparture) {
  std::string watcher;
  ASSERT_FALSE(StartClient(Jid("alice") + "/watcher", "alice-secret", "", &watcher).empty());
  Instance a("host-a", 5);
  LogIn(a);
  const std::string ours = Jid("alice") + "/peermedia";
  auto saw = [&](size_t count) {
    for (int attempt = 0; attempt < 600 && PresencesFrom(watcher, ours).size() < count; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return PresencesFrom(watcher, ours).size() >= count;
  };
  ASSERT_TRUE(saw(1)) << ReadFile(watcher);
  ASSERT_TRUE(a.domain.Logout());
  ASSERT_TRUE(saw(2)) << ReadFile(watcher);
  const std::vector<std::string> seen = PresencesFrom(watcher, ours);
  ASSERT_EQ(seen.size(), 2u) << ReadFile(watcher);
  EXPECT_EQ(seen[0].find(" type="), std::string::npos) << seen[0];
  // The server may write the attributes in any order.
  const std::regex caps("<c xmlns=\"http://jabber.org/protocol/caps\"[^>]*/>");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(seen[0], found, caps)) << seen[0];
  for (const char* attribute : {" node=\"\"", " ver=\"host-a\"", " feature=\"5\"", " ext=\"voice-v1 video-v1\""})
    EXPECT_NE(found.str().find(attribute), std::string::npos) << attribute << " in " << found.str();
  EXPECT_NE(seen[1].find(" type=\"unavailable\""), std::string::npos) << seen[1];
}

TEST_F(JinglePeerTracerTest, OnlyTheAccountsPeermediaClientsAreReported) {
  Instance a("host-a", 5);
  LogIn(a);
  const std::string other_account = StartClient(Jid("bob") + "/peermedia", "bob-secret", "bob-host");
  const std::string other_resource = StartClient(Jid("alice") + "/desktop", "alice-secret", "desk-host");
  const std::string peer = StartClient(Jid("alice") + "/peermedia-py", "alice-secret", "py-host");
  ASSERT_FALSE(peer.empty());

  BelongingsRecord found;
  ASSERT_TRUE(a.peers.WaitForRecord([&](const BelongingsRecord& r) { return r.jid == peer; }, &found));
  EXPECT_EQ(found.m_Name, "py-host");
  EXPECT_EQ(found.m_SupportedFeatures, 4u);
  EXPECT_TRUE(found.m_bValid);
  // The other two came online first, so their presences (if any reached
  // this client) were handled before the peer's.
  EXPECT_FALSE(HasJid(a.peers.Records(), other_account));
  EXPECT_FALSE(HasJid(a.peers.Records(), other_resource));

  clients_.back()->Stop();
  ASSERT_TRUE(a.peers.WaitForRecord([&](const BelongingsRecord& r) { return r.jid == peer && !r.m_bValid; },
                                    nullptr));
}

// The player's belongings manager stops and restarts the scan from its own
// thread, at once: the restart is not lost behind the stop, and a peer that
// comes and goes afterwards is reported once each way, not twice.
TEST_F(JinglePeerTracerTest, ScanStoppedAndRestartedReportsEachPresenceOnce) {
  Instance a("host-a", 5);
  qvtest::PeerRecorder manager_peers;
  BelongingsManager manager;
  ASSERT_TRUE(manager.Init());
  manager_peers.Watch(&manager);
  LogIn(a);
  manager.AddDomain(&a.domain);
  manager.StartScan();
  manager.StopScan();
  manager.StartScan();

  const std::string peer = StartClient(Jid("alice") + "/peermedia-py", "alice-secret", "py-host");
  ASSERT_FALSE(peer.empty());
  clients_.back()->Stop();
  ASSERT_TRUE(manager_peers.WaitForRecord(
      [&](const BelongingsRecord& r) { return r.jid == peer && !r.m_bValid; }, nullptr));
  int arrivals = 0;
  for (const BelongingsRecord& record : manager_peers.Records()) {
    if (record.jid == peer && record.m_bValid) ++arrivals;
  }
  EXPECT_EQ(arrivals, 1) << Describe(manager_peers.Records());
  manager.StopScan();
}

}  // namespace
