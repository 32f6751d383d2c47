// The tracer over a task client of the test's own: which presences become
// peer records, with which fields, and that a stop really stops.
#include <gloox/tag.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/Thread.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJinglePeerTracer.h"
#include "QVPlayer/JingleDomain/xmpp/XmppTask.h"
#include "QVPlayer/JingleDomain/xmpp/XmppTaskClient.h"
#include "tests/QVPlayer/JingleDomain/JingleTestSupport.h"

namespace {

// Delivers stanzas to the tasks that joined, as the real client does.
class FakeTaskClient : public qvjingle::XmppTaskClient {
 public:
  // Keeps the stanza only as printed text; the tag itself is freed on return. The answer is true
  // for every stanza, so a task under test never meets a failed send.
  bool SendStanza(std::unique_ptr<gloox::Tag> stanza) override {
    sent.push_back(stanza->xml());
    return true;
  }
  void AddStanzaHandler(qvjingle::XmppTask* task) override { handlers.push_back(task); }
  // Drops every entry for the task, and does nothing when it is not in the list.
  void RemoveStanzaHandler(qvjingle::XmppTask* task) override {
    handlers.erase(std::remove(handlers.begin(), handlers.end(), task), handlers.end());
  }
  std::string Jid() const override { return "alice@qv.test/peermedia"; }

  // A failed ASSERT here returns from Deliver only, so the calling test still runs on.
  void Deliver(const std::string& xml) {
    std::unique_ptr<gloox::Tag> tag = qvtest::StanzaText::Parse(xml);
    ASSERT_NE(tag, nullptr) << xml;
    // Walks a copy, because a task may join or leave while handling a stanza, which would
    // invalidate iterators into the live list. The first task to return true consumes the stanza
    // and later ones don't see it.
    for (qvjingle::XmppTask* task : std::vector<qvjingle::XmppTask*>(handlers)) {
      if (task->HandleStanza(*tag)) return;
    }
  }

  // In joining order, which is also the order of delivery. Not owned.
  std::vector<qvjingle::XmppTask*> handlers;
  std::vector<std::string> sent;
};

TEST(JinglePeerTracerTest, OnlyTheAccountsOtherPeermediaClientsArePeers) {
  struct Case {
    std::string from;
    bool peer;
  };
  // A peer has the same node and domain, compared without case, and a resource that begins with
  // "peermedia" in exactly that case; no hyphen need follow. The long resource has that prefix
  // too, but 9 + 1014 = 1023 bytes rule it out.
  const std::vector<Case> cases = {
      {"alice@qv.test/peermedia-2", true},
      {"alice@qv.test/peermediaX", true},
      {"ALICE@QV.test/peermedia-3", true},  // prepped: the same account
      {"alice@qv.test/peermedia", false},   // this client itself
      {"alice@qv.test/desktop", false},
      {"alice@qv.test/Peermedia-2", false},
      {"alice@qv.test", false},
      {"bob@qv.test/peermedia", false},
      {"alice@other.test/peermedia", false},
      {"", false},
      {"not a jid@@", false},
      // Parts of 1023 bytes are allowed but misread by the XMPP library.
      {"alice@qv.test/peermedia" + std::string(1014, 'x'), false},
      {std::string(1023, 'd'), false},
  };
  for (const Case& c : cases) {
    // The second argument's resource matches neither the prefix nor any row, so the true rows show
    // that only its account part counts. The third is the full JID to leave out.
    EXPECT_EQ(QVJinglePeerTracer::IsPeer(c.from, "alice@qv.test/ignored", "alice@qv.test/peermedia"), c.peer)
        << c.from;
  }
}

// Member order matters: destruction runs backwards, so the tracer goes while the client and domain
// it was given by pointer still exist.
class TracerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tracer_ = std::make_unique<QVJinglePeerTracer>(&domain_);
    // Connected before tracking can start, so no record goes unseen.
    peers_.Watch(tracer_.get());
    ASSERT_TRUE(tracer_->Attach(talk_base::Thread::Current(), &client_, "alice@qv.test"));
  }

  QVJingleDomain domain_;
  FakeTaskClient client_;
  std::unique_ptr<QVJinglePeerTracer> tracer_;
  qvtest::PeerRecorder peers_;
};

TEST_F(TracerFixture, ArrivalAndDepartureCarryTheTextsFields) {
  tracer_->StartTracking();
  client_.Deliver(
      "<presence from='alice@qv.test/peermedia-2'><c xmlns='http://jabber.org/protocol/caps' node='' "
      "ver='host-b' feature='5' ext='voice-v1 video-v1'/></presence>");
  client_.Deliver("<presence from='alice@qv.test/peermedia-2' type='unavailable'/>");
  client_.Deliver("<presence from='alice@qv.test/peermedia-3'/>");  // no capabilities
  const std::vector<BelongingsRecord> records = peers_.Records();
  ASSERT_EQ(records.size(), 3u);

  const BelongingsRecord& arrival = records[0];
  EXPECT_TRUE(arrival.m_bValid);
  // Read as a number from the feature attribute.
  EXPECT_EQ(arrival.m_SupportedFeatures, 5u);
  EXPECT_EQ(arrival.m_WantedFeature, 0u);
  // Nothing in the stanza gives this value; the tracer fills it in.
  EXPECT_EQ(arrival.m_FeatureOptions, 511u);
  // The name comes from ver, while node is empty here.
  EXPECT_EQ(arrival.m_Name, "host-b");
  EXPECT_EQ(arrival.m_DiscoveringState, 1);
  EXPECT_EQ(arrival.m_CommWay, 2);
  EXPECT_EQ(arrival.jid, "alice@qv.test/peermedia-2");
  EXPECT_EQ(arrival.DomainHandle, &domain_);
  EXPECT_TRUE(arrival.m_Address.empty());
  EXPECT_EQ(arrival.m_Port, 0);
  EXPECT_EQ(arrival.m_UID, nullptr);

  // The unavailable presence has no capabilities, so the JID is what ties this record to the
  // arrival.
  const BelongingsRecord& departure = records[1];
  EXPECT_FALSE(departure.m_bValid);
  EXPECT_EQ(departure.m_DiscoveringState, 0);
  EXPECT_EQ(departure.jid, "alice@qv.test/peermedia-2");
  EXPECT_EQ(departure.m_CommWay, 2);

  // A presence without capabilities still makes a record, with these fields left empty.
  EXPECT_TRUE(records[2].m_Name.empty());
  EXPECT_EQ(records[2].m_SupportedFeatures, 0u);
}

TEST_F(TracerFixture, StopLeavesTheClientSoARestartReportsOnce) {
  tracer_->StartTracking();
  tracer_->StopTracking();
  EXPECT_TRUE(client_.handlers.empty());
  client_.Deliver("<presence from='alice@qv.test/peermedia-2'/>");
  EXPECT_TRUE(peers_.Records().empty());
  tracer_->StartTracking();
  tracer_->StartTracking();  // already tracking: nothing more
  // Counted on the client because Deliver stops at the first task that takes a stanza, so a second
  // handler could stay hidden in the record count.
  EXPECT_EQ(client_.handlers.size(), 1u);
  client_.Deliver("<presence from='alice@qv.test/peermedia-2'/>");
  EXPECT_EQ(peers_.Records().size(), 1u);
  // Called while still tracking: Detach has to leave the client without a StopTracking before it.
  tracer_->Detach();
  EXPECT_TRUE(client_.handlers.empty());
}

TEST_F(TracerFixture, LongHostNamesAreCutForTheRecord) {
  tracer_->StartTracking();
  client_.Deliver("<presence from='alice@qv.test/peermedia-2'><c xmlns='http://jabber.org/protocol/caps' ver='" +
                  std::string(1000, 'h') + "'/></presence>");
  // An overlong name shortens the record's field and doesn't cost the peer its record.
  ASSERT_EQ(peers_.Records().size(), 1u);
  EXPECT_LE(peers_.Records()[0].m_Name.size(), QVJinglePeerTracer::kMaxNameBytes);
}

}  // namespace
