// Sessions between session stacks in one process, their stanzas carried
// as a server would: the wire of an initiate, admission, acceptance,
// termination from either side, transport-info both ways, and what the
// manager does with stanzas it cannot use.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/descriptions/CallDescriptions.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/session/JingleStanzas.h"
#include "base/xml/XmlElement.h"
#include "tests/QVPlayer/JingleDomain/SessionTestNetwork.h"

namespace {

using cricket::BaseSession;
using cricket::Session;
using qvtest::SessionTestClient;
using qvtest::SessionTestNetwork;

const char kA[] = "alice@qv.test/peermedia-a";
const char kB[] = "alice@qv.test/peermedia-b";
const char kC[] = "alice@qv.test/peermedia-c";

// Writes each content as name|type in the description's own order, so comparing two results checks
// order as well as membership. A null description gives an empty list, which fails a comparison
// instead of crashing the test.
std::vector<std::string> Names(const cricket::SessionDescription* description) {
  std::vector<std::string> names;
  if (description) {
    for (const auto& content : description->contents()) names.push_back(content.name + "|" + content.type);
  }
  return names;
}

class SessionLayerTest : public testing::Test {
 protected:
  // Clients keep a pointer to this network. It is a fixture member and they are locals of the test
  // body, so it outlives them, and each test starts with a fresh one.
  SessionTestNetwork network_;
};

TEST_F(SessionLayerTest, InitiateIsTheDocumentedStanzaAndIsAccepted) {
  SessionTestClient a(&network_, kA), b(&network_, kB);
  network_.Join(&a);
  network_.Join(&b);
  Session* call = a.Call(kB, /*with_video=*/false, "files");
  ASSERT_NE(call, nullptr);
  // Nothing has been pumped yet, so this is the state after sending alone, and the single entry in
  // a.sent is the initiate itself.
  EXPECT_EQ(call->state(), BaseSession::STATE_SENTINITIATE);
  ASSERT_EQ(a.sent.size(), 1u);
  std::unique_ptr<buzz::XmlElement> iq(buzz::XmlElement::ForStr(a.sent[0]));
  ASSERT_TRUE(iq);
  EXPECT_EQ(iq->Attr("to"), kB);
  EXPECT_EQ(iq->Attr("type"), "set");
  const std::string transport = "<transport xmlns=\"urn:xmpp:jingle:transports:ice-udp:1\"/>";
  // The whole element is compared as text, so the order of attributes and contents is part of the
  // check. The channel name given to Call shows up as the files element inside the Common
  // description, not as a content of its own, which is why five offered contents make four content
  // elements.
  EXPECT_EQ(iq->FirstElement()->Str(),
            "<jingle xmlns=\"urn:xmpp:jingle:1\" action=\"session-initiate\" initiator=\"" +
                std::string(kA) + "\" sid=\"" + call->id() + "\">"
                "<content creator=\"initiator\" name=\"control\">"
                "<description xmlns=\"http://www.google.com/session/dc\" media=\"control\"/>" +
                transport + "</content>"
                "<content creator=\"initiator\" name=\"rvideo\">"
                "<description xmlns=\"http://www.google.com/session/rv\" media=\"rvideo\"/>" +
                transport + "</content>"
                "<content creator=\"initiator\" name=\"audio\">"
                "<description xmlns=\"urn:xmpp:jingle:apps:rtp:1\" media=\"audio\"/>" +
                transport + "</content>"
                "<content creator=\"initiator\" name=\"Common\">"
                "<description xmlns=\"Common session\"><files/></description>" +
                transport + "</content></jingle>");

  // One Pump carries the initiate to b and b's accept back to a, so both ends can be checked in
  // their accepted states without another call.
  network_.Pump();
  ASSERT_EQ(b.admitted.size(), 1u);
  // Both managers know the session by the same id, so the caller's id finds the receiver's own
  // Session object.
  Session* received = b.manager().GetSession(call->id());
  ASSERT_NE(received, nullptr);
  // The offer came whole, the channel name folded into the Common content
  // and back out; the session's type is its first content's.
  EXPECT_EQ(Names(received->remote_description()),
            (std::vector<std::string>{"control|http://www.google.com/session/dc",
                                      "rvideo|http://www.google.com/session/rv",
                                      "audio|urn:xmpp:jingle:apps:rtp:1", "Common|Common session",
                                      "files|Channel Name"}));
  EXPECT_EQ(received->content_type(), qvjingle::kContentTypeDc);
  EXPECT_EQ(received->remote_name(), kA);
  EXPECT_EQ(received->local_name(), kB);
  EXPECT_EQ(received->state(), BaseSession::STATE_SENTACCEPT);
  EXPECT_EQ(call->state(), BaseSession::STATE_RECEIVEDACCEPT);
  // The accept lists audio first while the offer began with control, and it has no files entry.
  // The comparison depends on that order.
  EXPECT_EQ(Names(call->remote_description()),
            (std::vector<std::string>{"audio|urn:xmpp:jingle:apps:rtp:1",
                                      "control|http://www.google.com/session/dc",
                                      "rvideo|http://www.google.com/session/rv",
                                      "Common|Common session"}));
  EXPECT_EQ(b.client().peer_jid(), kA);
  // The initiator's transport is the controlling one.
  ASSERT_EQ(a.transport_count(), 1u);
  // Four content elements share one transport on each side. The count is asserted first because
  // transport(0) is indexed right after.
  ASSERT_EQ(b.transport_count(), 1u);
  EXPECT_TRUE(a.transport(0)->controlling());
  EXPECT_FALSE(b.transport(0)->controlling());
}

TEST_F(SessionLayerTest, TerminatingFromEitherSideEndsBoth) {
  // Both directions run the same steps with new clients each round, and the expected values swap
  // sides with by_initiator.
  for (bool by_initiator : {true, false}) {
    SCOPED_TRACE(by_initiator);
    SessionTestClient a(&network_, kA), b(&network_, kB);
    network_.Join(&a);
    network_.Join(&b);
    Session* call = a.Call(kB);
    a.Watch(call);
    network_.Pump();
    Session* received = b.manager().GetSession(call->id());
    ASSERT_NE(received, nullptr);
    b.Watch(received);
    // The vectors are declared before the recorders that point into them, so they are destroyed
    // after them.
    std::vector<BaseSession::State> a_states, b_states;
    struct Recorder : sigslot::has_slots<> {
      explicit Recorder(std::vector<BaseSession::State>* s) : states(s) {}
      std::vector<BaseSession::State>* states;
      void On(BaseSession*, BaseSession::State s) { states->push_back(s); }
    } ra(&a_states), rb(&b_states);
    // Connected only after the Pump that set up the call, so the initiate and accept states are
    // not recorded and each list should hold exactly one state.
    call->SignalState.connect(&ra, &Recorder::On);
    received->SignalState.connect(&rb, &Recorder::On);
    (by_initiator ? call : received)->Terminate();
    // After this Pump both managers have dropped the session, so neither call nor received may be
    // used again; the checks below read the clients and the recorded lists only.
    network_.Pump();
    EXPECT_EQ(a.manager().session_count(), 0u);
    EXPECT_EQ(b.manager().session_count(), 0u);
    const auto ender = std::vector<BaseSession::State>{BaseSession::STATE_SENTTERMINATE};
    const auto other = std::vector<BaseSession::State>{BaseSession::STATE_RECEIVEDTERMINATE};
    EXPECT_EQ(a_states, by_initiator ? ender : other);
    EXPECT_EQ(b_states, by_initiator ? other : ender);
    // The reason is looked for on the side that did not end the call, since it is what the
    // terminate stanza brought over.
    EXPECT_EQ(by_initiator ? b.reasons : a.reasons, std::vector<std::string>{"success"});
    EXPECT_EQ(b.destroyed.size(), 1u);
    EXPECT_EQ(b.client().peer_jid(), "");  // the call is over, the peer let go
    // The next round joins new clients under the same two JIDs, and these two are destroyed at the
    // end of the loop body while the network lives on.
    network_.Leave(&a);
    network_.Leave(&b);
  }
}

// Admission, step by step: one peer at a time, only the account's own
// "peermedia" clients, never this client; a peer let go admits the next.
TEST_F(SessionLayerTest, AdmissionSequence) {
  // Each of these breaks one part of the rule and keeps the rest: another account with a fitting
  // resource, the right account with another resource, and a fitting name and resource on another
  // domain.
  const char kOtherAccount[] = "bob@qv.test/peermedia";
  const char kOtherResource[] = "alice@qv.test/desktop";
  const char kOtherDomain[] = "alice@elsewhere.test/peermedia-x";
  // The steps run in order against one receiver, so the outcome of each depends on the peer left
  // by those before it. end_all_before is false unless a step sets it.
  struct Step {
    const char* from;
    bool admitted;
    bool end_all_before = false;
  };
  // The other account appears twice on purpose: once while there is no peer, and again while kC
  // holds the place.
  const Step steps[] = {
      {kOtherAccount, false}, {kOtherResource, false}, {kOtherDomain, false},
      {kC, true},            // the first peer is admitted
      {kC, true},            // a second session of the same peer joins it
      {kA, false},           // another peermedia client of the account is refused
      {kOtherAccount, false},
      {kB, false},           // this very client, to itself: refused before admission
      {kA, true, true},      // once the first peer's sessions end, the next is admitted
  };
  SessionTestClient b(&network_, kB);
  network_.Join(&b);
  // Callers are kept for the whole sequence because a later step may reuse one: the second kC step
  // has to come from the same client as the first. Holding them by pointer keeps their addresses
  // fixed while the vector grows.
  std::vector<std::unique_ptr<SessionTestClient>> callers;
  // Holds admitted calls only, since a refused one is gone after its Pump. Before the last step it
  // contains both kC sessions.
  std::vector<Session*> live;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.from);
    if (step.end_all_before) {
      // The pointers are dropped before the Pump, which may destroy the sessions. The peer is let
      // go once both kC sessions have ended.
      for (Session* s : live) s->Terminate();
      live.clear();
      network_.Pump();
      EXPECT_EQ(b.client().peer_jid(), "");
    }
    SessionTestClient* caller = nullptr;
    for (auto& c : callers) {
      if (c->jid() == step.from) caller = c.get();
    }
    // Turning kB into a string makes this compare text, not addresses. For kB no caller is made,
    // and a null caller marks the step in which b calls itself.
    if (!caller && step.from != std::string(kB)) {
      callers.push_back(std::make_unique<SessionTestClient>(&network_, step.from));
      caller = callers.back().get();
      network_.Join(caller);
    }
    // The list grows over the whole sequence, so a step is judged by the difference: one more
    // entry when admitted, none when refused.
    const size_t admitted_before = b.admitted.size();
    Session* call = nullptr;
    if (caller) {
      call = caller->Call(kB);
      caller->Watch(call);
    } else {
      // A session from this client to itself, the stanza as the server echoes it.
      call = b.Call(kB);
      b.Watch(call);
    }
    ASSERT_NE(call, nullptr);
    // Copied before the Pump because a refused session no longer exists afterwards, and its id is
    // still needed to look it up.
    const std::string sid = call->id();
    network_.Pump();
    SessionTestClient* initiator = caller ? caller : &b;
    if (step.admitted) {
      EXPECT_EQ(b.admitted.size(), admitted_before + 1);
      // Asserted before call is used again: if the session had been removed, call would point to a
      // destroyed object.
      ASSERT_NE(initiator->manager().GetSession(sid), nullptr);
      EXPECT_EQ(call->state(), BaseSession::STATE_RECEIVEDACCEPT);
      live.push_back(call);
      EXPECT_EQ(b.client().peer_jid(), step.from);
    } else {
      EXPECT_EQ(b.admitted.size(), admitted_before);
      EXPECT_EQ(initiator->manager().GetSession(sid), nullptr);
      if (caller) {
        ASSERT_FALSE(initiator->reasons.empty());
        // The text is compared exactly, spelling included. Strangers get this same reason even in
        // the first three steps, when no peer is held, so it does not tell the causes of refusal
        // apart.
        EXPECT_EQ(initiator->reasons.back(), "Other client occuppied");
      }
    }
  }
  for (auto& c : callers) network_.Leave(c.get());
}

TEST_F(SessionLayerTest, TransportInfoTravelsBothWaysOnceThePeerKnowsTheSession) {
  SessionTestClient a(&network_, kA), b(&network_, kB);
  network_.Join(&a);
  network_.Join(&b);
  // The session is created without Call, which would send the initiate at once, so that a
  // candidate can be gathered while b has not heard of the sid.
  cricket::Session* call = a.client().CreateSession(qvjingle::kContentTypeRtp);
  ASSERT_NE(call, nullptr);
  cricket::IceTransportInfo early;
  early.ufrag = "ufragA";
  early.pwd = "passwordpasswordpassA1";
  cricket::IceCandidate host;
  host.foundation = "1";
  host.priority = 2130706431;
  host.ip = "127.0.0.1";
  host.port = 40000;
  host.id = "c1";
  early.candidates.push_back(host);
  // Gathered before the initiate: held back until the peer knows the sid.
  a.transport(0)->EmitLocal("audio", early);
  EXPECT_TRUE(a.sent.empty());
  call->Initiate(kB, a.client().CreateCallOffer(false, ""));
  // Initiate sends its own stanza and then the held one, before any Pump. The order matters: a
  // transport-info for an unknown sid is answered with item-not-found.
  ASSERT_EQ(a.sent.size(), 2u);
  EXPECT_NE(a.sent[1].find("action=\"transport-info\""), std::string::npos);
  network_.Pump();
  ASSERT_EQ(b.transport_count(), 1u);
  ASSERT_EQ(b.transport(0)->remote().size(), 1u);
  EXPECT_EQ(b.transport(0)->remote()[0].first, "audio");
  EXPECT_EQ(b.transport(0)->remote()[0].second.ufrag, "ufragA");
  EXPECT_EQ(b.transport(0)->remote()[0].second.pwd, early.pwd);
  EXPECT_EQ(b.transport(0)->remote()[0].second.candidates, early.candidates);

  cricket::IceTransportInfo answer;
  answer.ufrag = "ufragB";
  answer.pwd = "passwordpasswordpassB1";
  // The copy keeps the foundation, priority, port and id of the host candidate, which is why port
  // 40000 and id c1 return in the stanza below. Type, IPv6 address and related address are what
  // differ.
  cricket::IceCandidate relay = host;
  relay.type = "relay";
  relay.ip = "::1";
  relay.rel_addr = "192.0.2.7";
  relay.rel_port = 3478;
  answer.candidates.push_back(relay);
  // The common content's channel asks for the content's own name.
  const size_t sent_before = b.sent.size();
  b.transport(0)->EmitLocal("Common", answer);
  ASSERT_EQ(b.sent.size(), sent_before + 1);
  std::unique_ptr<buzz::XmlElement> info(buzz::XmlElement::ForStr(b.sent.back()));
  ASSERT_TRUE(info);
  // Although b sends this, initiator still names kA and the content's creator is still the
  // initiator: both describe the session, not the sender of the stanza. The related address and
  // port come last, after the attributes the candidate has in any case.
  EXPECT_EQ(info->FirstElement()->Str(),
            "<jingle xmlns=\"urn:xmpp:jingle:1\" action=\"transport-info\" initiator=\"" + std::string(kA) +
                "\" sid=\"" + call->id() + "\">"
                "<content creator=\"initiator\" name=\"Common\">"
                "<transport xmlns=\"urn:xmpp:jingle:transports:ice-udp:1\" ufrag=\"ufragB\" "
                "pwd=\"passwordpasswordpassB1\">"
                "<candidate component=\"1\" foundation=\"1\" generation=\"0\" id=\"c1\" ip=\"::1\" "
                "network=\"0\" port=\"40000\" priority=\"2130706431\" protocol=\"udp\" type=\"relay\" "
                "rel-addr=\"192.0.2.7\" rel-port=\"3478\"/>"
                "</transport></content></jingle>");
  network_.Pump();
  ASSERT_EQ(a.transport(0)->remote().size(), 1u);
  EXPECT_EQ(a.transport(0)->remote()[0].first, "Common");
  EXPECT_EQ(a.transport(0)->remote()[0].second.candidates, answer.candidates);
}

TEST_F(SessionLayerTest, StanzasTheManagerCannotUseAreAnsweredWithErrors) {
  SessionTestClient b(&network_, kB);
  network_.Join(&b);
  struct Case {
    const char* jingle;
    const char* condition;
  };
  // In order: an unknown sid, no content, no sid, an initiator that differs from the sender, an
  // unknown description namespace, a media kind the RTP description does not support, and a
  // candidate whose ip is not an address.
  const Case cases[] = {
      {"<jingle xmlns='urn:xmpp:jingle:1' action='transport-info' sid='nope'/>", "item-not-found"},
      {"<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='s1'/>", "bad-request"},
      {"<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate'/>", "bad-request"},
      {"<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='s2' "
       "initiator='mallory@qv.test/x'><content name='a'><description xmlns='urn:xmpp:jingle:apps:rtp:1' "
       "media='audio'/></content></jingle>",
       "bad-request"},
      {"<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='s3'><content name='a'>"
       "<description xmlns='urn:example:chess'/></content></jingle>",
       "feature-not-implemented"},
      {"<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='s4'><content name='a'>"
       "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='data'/></content></jingle>",
       "feature-not-implemented"},
      {"<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='s5'><content name='a'>"
       "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/>"
       "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1'><candidate component='1' "
       "foundation='1' generation='0' id='x' ip='not-an-address' port='1' priority='1' "
       "protocol='udp' type='host'/></transport></content></jingle>",
       "bad-request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jingle);
    // The envelope is the same for each case, so the answer differs only because of the jingle
    // element inside it.
    std::unique_ptr<buzz::XmlElement> iq(buzz::XmlElement::ForStr(
        std::string("<iq xmlns='jabber:client' type='set' id='q1' to='") + kB +
        "' from='" + kA + "'>" + c.jingle + "</iq>"));
    ASSERT_TRUE(iq);
    // Emptied for each case so that b.sent[0] below is the answer to this stanza and not to an
    // earlier one.
    b.sent.clear();
    // The stanza goes straight to the manager without the network, and the answer is expected by
    // the time the call returns, with no Pump.
    b.manager().OnIncomingMessage(*iq);
    ASSERT_EQ(b.sent.size(), 1u);
    std::unique_ptr<buzz::XmlElement> answer(buzz::XmlElement::ForStr(b.sent[0]));
    EXPECT_EQ(answer->Attr("type"), "error");
    EXPECT_EQ(answer->Attr("id"), "q1");
    EXPECT_EQ(answer->Attr("to"), kA);
    // The opening bracket and the trailing space make this match a whole element name followed by
    // an attribute, not part of a longer name.
    EXPECT_NE(b.sent[0].find("<" + std::string(c.condition) + " "), std::string::npos) << b.sent[0];
    EXPECT_EQ(b.manager().session_count(), 0u);
  }
}

// A resource of 1023 bytes is allowed, but the XMPP library, whose JID
// parser every answer passes, misreads it: such a stanza gets no answer.
TEST_F(SessionLayerTest, AnInitiateFromAJidTooLongForTheXmppLibraryIsDropped) {
  SessionTestClient b(&network_, kB);
  network_.Join(&b);
  const std::string from = "alice@qv.test/" + std::string(1023, 'p');
  std::unique_ptr<buzz::XmlElement> iq(buzz::XmlElement::ForStr(
      std::string("<iq xmlns='jabber:client' type='set' id='q1' to='") + kB + "' from='" + from +
      "'><jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='s1'><content name='a'>"
      "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/></content></jingle></iq>"));
  ASSERT_TRUE(iq);
  b.manager().OnIncomingMessage(*iq);
  // Not even an error goes out, unlike the unusable stanzas of the test above, and no session is
  // left behind.
  EXPECT_TRUE(b.sent.empty());
  EXPECT_EQ(b.manager().session_count(), 0u);
}

TEST_F(SessionLayerTest, AnInitiateTheServerCannotDeliverEndsTheSession) {
  SessionTestClient a(&network_, kA);
  network_.Join(&a);
  struct Recorder : sigslot::has_slots<> {
    std::vector<Session::Error> errors;
    void On(Session*, Session::Error e) { errors.push_back(e); }
  } recorder;
  // Created by hand so that the recorder is connected before Initiate can report anything.
  Session* call = a.client().CreateSession(qvjingle::kContentTypeRtp);
  call->SignalError.connect(&recorder, &Recorder::On);
  // No client has joined under this JID, so the Pump brings back an error in place of an accept.
  call->Initiate("alice@qv.test/peermedia-gone", a.client().CreateCallOffer(true, ""));
  network_.Pump();
  EXPECT_EQ(recorder.errors, std::vector<Session::Error>{Session::ERROR_RESPONSE});
  // The failed session has been removed from the manager, so call is not used after the Pump.
  EXPECT_EQ(a.manager().session_count(), 0u);
}

TEST_F(SessionLayerTest, ADescriptionThatCannotBeWrittenStopsTheInitiate) {
  SessionTestClient a(&network_, kA);
  auto offer = std::make_unique<cricket::SessionDescription>();
  offer->AddContent("x", qvjingle::kContentTypeRtp, qvjingle::CallDescriptions::NewDescription(5));
  Session* call = a.client().CreateSession(qvjingle::kContentTypeRtp);
  EXPECT_FALSE(call->Initiate(kB, std::move(offer)));
  // A failed Initiate leaves the session object in place, so its error can still be read.
  EXPECT_EQ(call->error(), Session::ERROR_CONTENT);
  EXPECT_TRUE(a.sent.empty());
  // A channel name that cannot be an element's name is refused, not sent.
  Session* second = a.client().CreateSession(qvjingle::kContentTypeRtp);
  // The channel name becomes an element inside the Common description, as files does in the first
  // test, and an XML name cannot contain a space.
  EXPECT_FALSE(second->Initiate(kB, a.client().CreateCallOffer(false, "two words")));
  EXPECT_TRUE(a.sent.empty());
}

}  // namespace
