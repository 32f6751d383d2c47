/*
 * Tests both ends of the broker's login exchange over real socket pairs. As a client, the broker
 * asks the peer's domain for a channel, has a slot fill the request, sends it and turns the answer
 * into a result code. As a host, it receives a stream, passes the request through the verify,
 * check and serve slots in turn, and answers with the verdict. The slot classes script the other
 * side and count the calls, and the domain double records what the broker tells it. Tests also
 * check that each stream is closed and freed.
 */
#include "QVPlayer/QVBroker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "QVPlayer/OrgAuthMsgTranslator.h"
#include "QVPlayer/XMLAuthMsgTranslator.h"
#include "base/MessageDigest.h"
#include "base/xml/XmlElement.h"
#include "tests/QVPlayer/FakeLiveDomain.h"
#include "tests/QVPlayer/SocketPairStream.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

using Request = QVBroker::AuthRequest;
using Response = QVBroker::AuthResponse;

const char kUser[] = "alice";
const char kLoginCode[] = "LoginCode-9d41-recognisable";

// The 6-byte header, written from the wire table: type and length
// big-endian, the format byte, a zero byte.
std::string HeaderBytes(unsigned type, unsigned format, size_t length) {
  // Built from a list of characters because the zero bytes would end a C string early. Type 1,
  // format 1 and length 300 give 00 01 01 00 01 2C. The length has 16 bits, so payloads must stay
  // below 65536 bytes.
  return std::string{static_cast<char>(type >> 8), static_cast<char>(type & 0xFF),
                     static_cast<char>(format), '\0', static_cast<char>((length >> 8) & 0xFF),
                     static_cast<char>(length & 0xFF)};
}

// The length always fits the payload here. Tests that need a message cut short trim the result or
// build the header by hand.
std::string Message(unsigned type, unsigned format, const std::string& payload) {
  return HeaderBytes(type, format, payload.size()) + payload;
}

// The client tests look for these values again in the response handed to the done slot: Options
// 49, Requirements 2 and a size of 1920 x 1080.
const char kAcceptingAnswer[] =
    R"(<QVMsg version="1.0"><AuthResponse><Payload Accept="0" DeviceID="7" VideoWidth="1920" )"
    R"(VideoHeight="1080"><FeatureOptions Options="49"/><FeatureRequirements Requirements="2"/>)"
    R"(</Payload></AuthResponse></QVMsg>)";

std::string AcceptingAnswerWithDeviceId(const std::string& id) {
  std::string answer = kAcceptingAnswer;
  const std::string seven = R"(DeviceID="7")";
  // Relies on kAcceptingAnswer containing DeviceID="7" exactly so. If that text changes, find
  // returns npos and replace throws.
  return answer.replace(answer.find(seven), seven.size(), "DeviceID=\"" + id + "\"");
}

std::string Answer(int accept) {
  return R"(<QVMsg version="1.0"><AuthResponse><Payload Accept=")" + std::to_string(accept) +
         R"("><FeatureOptions Options="0"/></Payload></AuthResponse></QVMsg>)";
}

// A domain whose authentication channel is one end of a socket pair, and
// whose channel information is the LAN's element.
class PairDomain : public FakeLiveDomain {
 public:
  // Counts the request even when the peer is unreachable, so a test can tell that this domain was
  // asked although it gave no channel. The stream gets the address of the destroyed counter, which
  // the tests read to see that it was freed.
  QVStream* GetPeerAuthChannel(BelongingsRecord&) override {
    ++channels_asked;
    return reachable ? peer.Connect(&destroyed) : nullptr;
  }
  // Builds a new tree on each call. AddElement makes the video element a child that the outer
  // element owns.
  buzz::XmlElement* GetChannelInfo() override {
    auto* info = new buzz::XmlElement(buzz::QName("ChannelInfo"));
    auto* video = new buzz::XmlElement(buzz::QName("VideoPort"));
    video->SetBodyText("6619");
    info->AddElement(video);
    return info;
  }
  void SetProducing(bool producing) override { producing_told.push_back(producing); }
  // Counts the call and then runs the base version, so the test observes the cut without replacing
  // it.
  void CutAuthChannel(QVStream* channel) override {
    ++cuts;
    QVLiveDomain::CutAuthChannel(channel);
  }

  bool reachable = true;
  // A list and not a flag, so a test sees a missing call, a repeated call and a wrong value alike.
  std::vector<bool> producing_told;
  int cuts = 0;
  int channels_asked = 0;
  PeerEnd peer;
  std::atomic<int> destroyed{0};
};

// Plays the peer's answer as soon as the channel exists (the pair buffers
// both ways, so the answer can wait for the request) and records what the
// client-side slots were given.
class ClientSlots : public sigslot::has_slots<> {
 public:
  // Runs inside Authenticate, once the channel exists, which is why the answer can be sent from
  // here. The values it sets are the ones the tests expect to find in the sent request.
  void OnFill(BelongingsRecord* peer, Request* request) {
    ++fills;
    request->RequestFeature = feature;
    request->Options = 0x31;
    domain->peer.Send(answer);
    // Closing only the sending direction ends the client's read after the answer bytes, while the
    // request can still be received. Without it, a client waiting for the rest of a short answer
    // would not see the end.
    if (close_early) domain->peer.ShutdownWrite();
  }
  void OnDone(BelongingsRecord* peer, Response* response) {
    ++dones;
    // Keeps a copy, so the test can examine the response after Authenticate has returned.
    done_response = *response;
  }
  // Leaves feature and domain alone, so a test that changes the feature has to set it for each
  // case itself.
  void Reset(const std::string& next_answer, bool next_close_early) {
    answer = next_answer;
    close_early = next_close_early;
    fills = dones = 0;
    done_response = Response();
  }

  PairDomain* domain = nullptr;
  std::string answer;
  uint32_t feature = 4;
  bool close_early = false;
  int fills = 0;
  int dones = 0;
  Response done_response;
};

class QVBrokerClientTest : public ::testing::Test {
 protected:
  QVBrokerClientTest() {
    BelongingsRecord peer;
    peer.m_UserName = kUser;
    peer.m_Password = kLoginCode;
    peer.DomainHandle = static_cast<QVLiveDomain*>(&domain_);
    broker_.SetPeer(peer);
    slots_.domain = &domain_;
    broker_.SignalFillAuthRequest.connect(&slots_, &ClientSlots::OnFill);
    broker_.SignalAuthDone.connect(&slots_, &ClientSlots::OnDone);
  }

  // What the broker wrote before it closed the channel, split into header
  // and payload.
  void ReadRequest(std::string* header, std::string* payload) {
    bool closed = false;
    // Reads until the broker closes its end, so it must come after Authenticate. It also drains
    // the request of one case before the next case starts.
    const std::string bytes = domain_.peer.ReceiveUntilClosed(&closed);
    EXPECT_TRUE(closed) << "the authentication channel was left open";
    // ASSERT returns from this function only, and works only because the function returns void.
    // The caller goes on with both strings unchanged.
    ASSERT_GE(bytes.size(), 6u);
    *header = bytes.substr(0, 6);
    *payload = bytes.substr(6);
  }

  // Members are destroyed in reverse order, so the broker goes first, then the slots it signals,
  // then the domain its peer record points to. Keep this order.
  PairDomain domain_;
  ClientSlots slots_;
  QVBroker broker_;
};

TEST_F(QVBrokerClientTest, AnswersBecomeResultsAndOnlyAnAcceptanceIsApplied) {
  struct Case {
    const char* name;
    std::string answer;  // what the peer sends back
    bool close_early;    // the peer closes after the answer bytes
    int result;
  };
  // Accept 0 gives result 0 and Accept 1 gives 4, while other refusals such as 3 and 9 give 3. An
  // answer that is missing, cut short or not decodable gives 2. The payload cut to 30 bytes keeps
  // the 6 header bytes and only 24 of the announced payload. The three cut or missing answers
  // close early so that the read ends.
  const Case cases[] = {
      {"accepted, format byte 0 carrying XML", Message(0, 0, kAcceptingAnswer), false, 0},
      {"accepted, format byte 1", Message(0, 1, kAcceptingAnswer), false, 0},
      {"credentials refused", Message(0, 0, Answer(1)), false, 4},
      {"feature refused", Message(0, 0, Answer(3)), false, 3},
      {"refused with another code", Message(0, 0, Answer(9)), false, 3},
      {"answer that does not decode", Message(0, 0, "<QVMsg><AuthRes"), false, 2},
      {"empty answer", Message(0, 0, ""), false, 2},
      {"a request where the answer belongs", Message(0, 0,
        R"(<QVMsg><AuthRequest><Payload UserName="x"/></AuthRequest></QVMsg>)"), false, 2},
      {"type and format bytes are not examined", Message(3, 7, kAcceptingAnswer), false, 0},
      {"type 1 carrying an answer", Message(1, 1, kAcceptingAnswer), false, 0},
      {"type 3 carrying a refusal", Message(3, 0, Answer(3)), false, 3},
      {"an answer with a DeviceID of -1", Message(0, 0, AcceptingAnswerWithDeviceId("-1")),
       false, 0},
      {"Accept that is no number", Message(0, 0,
        R"(<QVMsg><AuthResponse><Payload Accept="no"/></AuthResponse></QVMsg>)"), false, 2},
      {"header cut short", HeaderBytes(0, 0, 40).substr(0, 3), true, 2},
      {"payload cut short", Message(0, 0, kAcceptingAnswer).substr(0, 30), true, 2},
      {"no answer at all", "", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slots_.Reset(c.answer, c.close_early);
    // The counters run on through all cases because the fixture's domain is shared, so each case
    // compares with the values from before its own call.
    const int destroyed_before = domain_.destroyed.load();
    const int cuts_before = domain_.cuts;
    EXPECT_EQ(c.result, broker_.Authenticate());
    // The done signal comes once for an acceptance and not at all for a refusal or a failure.
    EXPECT_EQ(c.result == 0 ? 1 : 0, slots_.dones);
    EXPECT_EQ(destroyed_before + 1, domain_.destroyed.load()) << "the channel was not freed";
    // Nothing follows on a channel whose exchange was not accepted: its
    // domain cuts what it keeps for it (the internet domain's call).
    EXPECT_EQ(c.result == 0 ? 0 : 1, domain_.cuts - cuts_before);
    std::string header, payload;
    ReadRequest(&header, &payload);
    if (c.result == 0) {
      EXPECT_EQ(49u, slots_.done_response.Options);
      EXPECT_EQ(2u, slots_.done_response.Requirements);
      EXPECT_EQ((1920u << 16) | 1080u, slots_.done_response.VideoSize);
    }
  }
}

// Once the peer accepts, the domain hears who produces the agreed feature:
// this side for a pushed one, the peer for the others; after a refusal it
// hears nothing.
TEST_F(QVBrokerClientTest, TheDomainHearsWhoProducesTheAgreedFeature) {
  struct Case {
    uint32_t feature;
    int accept;
    std::vector<bool> told;
  };
  const Case cases[] = {
      {4, 0, {true}}, {1, 0, {false}}, {2, 0, {false}}, {4, 3, {}}, {1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "feature " << c.feature << ", accept " << c.accept);
    // The list grows with each call, so what earlier cases recorded must go first.
    domain_.producing_told.clear();
    slots_.Reset(Message(0, 0, c.accept == 0 ? std::string(kAcceptingAnswer) : Answer(c.accept)), false);
    // Set after Reset, which does not restore the feature.
    slots_.feature = c.feature;
    broker_.Authenticate();
    std::string header, payload;
    ReadRequest(&header, &payload);
    EXPECT_EQ(domain_.producing_told, c.told);
  }
}

TEST_F(QVBrokerClientTest, TheRequestIsXmlWithTheLoginCodesDigestAndNeitherIsLogged) {
  // Must exist before Authenticate runs, or the lines logged by it would be missed.
  LogCapture log;
  slots_.Reset(Message(0, 0, kAcceptingAnswer), false);
  ASSERT_EQ(0, broker_.Authenticate());
  EXPECT_EQ(1, slots_.fills);

  std::string header, payload;
  ReadRequest(&header, &payload);
  EXPECT_EQ(HeaderBytes(1, 1, payload.size()), header);
  Broker_MSG_Auth sent;
  XMLAuthMsgTranslator translator;
  // Decodes what was really sent, so the check covers the bytes on the wire and not only the
  // record the slot filled.
  ASSERT_TRUE(translator.Parse(AuthMsgTranslator::kRequest, &sent,
                               reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
  const std::string digest = talk_base::MessageDigest::Md5Hex(kLoginCode);
  EXPECT_EQ(kUser, Broker_MSG_Auth::TextOf(sent.Payload.AuthRequest.UserName));
  EXPECT_EQ(digest, Broker_MSG_Auth::TextOf(sent.Payload.AuthRequest.Password));
  EXPECT_EQ(4u, sent.Payload.AuthRequest.RequestFeature);  // the fill slot's
  EXPECT_EQ(0x31u, sent.Payload.AuthRequest.Options);

  // This line shows that the capture works. Without it, the two checks below would also pass on an
  // empty log.
  EXPECT_TRUE(log.Contains("Authenticate: Send authentication info to target"));
  EXPECT_FALSE(log.Contains(kLoginCode));
  EXPECT_FALSE(log.Contains(digest));
}

TEST_F(QVBrokerClientTest, AnUnreachablePeerGivesTwoAndNothingIsSent) {
  LogCapture log;
  domain_.reachable = false;
  EXPECT_EQ(2, broker_.Authenticate());
  EXPECT_TRUE(log.Contains("Authenticate: Can not contact Peer"));
  // The channel is asked for before the request is filled, so without a channel the fill slot is
  // not called.
  EXPECT_EQ(0, slots_.fills);

  BelongingsRecord nowhere;  // no domain at all
  broker_.SetPeer(nowhere);
  EXPECT_EQ(2, broker_.Authenticate());
}

TEST(QVBrokerGroupTest, ANullGroupIsIgnoredAndSetPeerLeavesGroupMode) {
  PairDomain domain;
  domain.reachable = false;
  BelongingsRecord peer;
  peer.DomainHandle = static_cast<QVLiveDomain*>(&domain);
  QVBroker broker;
  broker.SetPeer(peer);
  broker.SetGroup(nullptr);
  EXPECT_EQ(2, broker.Authenticate());
  // The result 2 alone would not show which target was used. One request to this domain shows that
  // the null group did not replace the peer.
  EXPECT_EQ(1, domain.channels_asked);  // still the peer's domain
}

// ---- Host side ----

// The host-side slots, with switchable verdicts.
class HostSlots : public sigslot::has_slots<> {
 public:
  // Compares the password field with the MD5 digest of the login code, since the code itself does
  // not travel.
  void OnVerify(Request* request, bool* ok) {
    ++verifies;
    *ok = Broker_MSG_Auth::TextOf(request->UserName) == kUser &&
          Broker_MSG_Auth::TextOf(request->Password) == talk_base::MessageDigest::Md5Hex(kLoginCode);
  }
  // Fills the response whatever the verdict. The value 0x12 is looked for later in accepted
  // answers.
  void OnCheck(Request*, Response* response, bool* ok) {
    ++checks;
    response->Options = 0x12;
    response->VideoSize = (800u << 16) | 600u;
    *ok = check_ok;
  }
  // Only the address is kept, to be compared with accepted_. The stream may be freed by then, so
  // it must not be used through this pointer.
  void OnAuthenticated(QVLiveDomain*, QVStream* stream) { authenticated_stream = stream; }
  void OnPeerAuth(QVLiveDomain* domain, Request*, Response*, bool* ok) {
    ++serves;
    *ok = serve_ok;
  }
  // Changing the header's type and filling the reply decides what the broker sends back. The
  // payload is copied by its length, as it has no terminating zero.
  void OnOther(Broker_MSG_Auth::HeaderType& header, const uint8_t* payload, size_t length,
               std::vector<uint8_t>* reply) {
    ++others;
    other_payload.assign(reinterpret_cast<const char*>(payload), length);
    header.type = 3;
    reply->assign({'o', 'k'});
  }

  // Sets both verdicts to true, so a case must set its own verdicts after this call.
  void Reset() {
    check_ok = serve_ok = true;
    verifies = checks = serves = others = 0;
    authenticated_stream = nullptr;
    other_payload.clear();
  }

  bool check_ok = true;
  bool serve_ok = true;
  int verifies = 0, checks = 0, serves = 0, others = 0;
  QVStream* authenticated_stream = nullptr;
  std::string other_payload;
};

std::string RequestBytes(bool xml, const std::string& user, const std::string& code, uint32_t feature = 1) {
  Broker_MSG_Auth message;
  Broker_MSG_Auth::SetText(message.Payload.AuthRequest.UserName, user);
  Broker_MSG_Auth::SetText(message.Payload.AuthRequest.Password,
                           talk_base::MessageDigest::Md5Hex(code));
  message.Payload.AuthRequest.RequestFeature = feature;
  std::vector<uint8_t> bytes;
  // Format 1 selects the XML form and 0 the fixed form. The header is not part of the result, so
  // callers add it with Message.
  auto translator = AuthMsgTranslator::ForFormat(xml ? 1 : 0);
  translator->Serialize(AuthMsgTranslator::kRequest, message, &bytes, nullptr);
  return std::string(bytes.begin(), bytes.end());
}

class QVBrokerHostTest : public ::testing::Test {
 protected:
  QVBrokerHostTest() {
    broker_.SignalVerifyRequest.connect(&slots_, &HostSlots::OnVerify);
    broker_.SignalCheckPeerRequest.connect(&slots_, &HostSlots::OnCheck);
    broker_.SignalPeerAuthenticated.connect(&slots_, &HostSlots::OnAuthenticated);
    broker_.SignalPeerAuthRequest.connect(&slots_, &HostSlots::OnPeerAuth);
    broker_.SignalOtherMessage.connect(&slots_, &HostSlots::OnOther);
  }

  // Hands the broker one accepted stream carrying `incoming` and returns
  // what it answered; the stream must be closed and freed afterwards.
  std::string Serve(const std::string& incoming) {
    SocketPairStream* stream = domain_.peer.Connect(&domain_.destroyed);
    accepted_ = stream;
    const int destroyed_before = domain_.destroyed.load();
    // The whole input is sent and the sending side closed before the broker runs. The socket
    // buffers hold it, and a message cut short ends in a closed stream instead of a wait.
    domain_.peer.Send(incoming);
    domain_.peer.ShutdownWrite();
    // This reference keeps the stream alive through OnReceipt, so that its write timeout can be
    // read afterwards. The count of freed streams is therefore checked only after Release.
    stream->AddRef();  // the reception's own reference for the emission
    broker_.OnReceipt(&domain_, stream);
    longest_write_timeout_ = stream->longest_write_timeout.load();
    stream->Release();
    EXPECT_EQ(destroyed_before + 1, domain_.destroyed.load()) << "the stream was not freed";
    bool closed = false;
    const std::string answer = domain_.peer.ReceiveUntilClosed(&closed);
    EXPECT_TRUE(closed) << "the accepted stream was left open";
    return answer;
  }

  PairDomain domain_;
  HostSlots slots_;
  QVBroker broker_;
  QVStream* accepted_ = nullptr;
  int longest_write_timeout_ = 0;
};

TEST_F(QVBrokerHostTest, RequestsAreAnsweredInTheirOwnFormWithTheVerdict) {
  struct Case {
    const char* name;
    bool xml;
    std::string user, code;
    bool check_ok, serve_ok;
    int accept;
    int verifies, checks, serves;
  };
  // The steps stop at the first refusal. A wrong code gives Accept 1 with no check or serve, a
  // failed check gives 3 with no serve, and a failed set-up gives 3 after all three have run.
  const Case cases[] = {
      {"XML, accepted", true, kUser, kLoginCode, true, true, 0, 1, 1, 1},
      {"fixed form, accepted", false, kUser, kLoginCode, true, true, 0, 1, 1, 1},
      {"wrong login code", true, kUser, "wrong", true, true, 1, 1, 0, 0},
      {"feature cannot be agreed", false, kUser, kLoginCode, false, true, 3, 1, 1, 0},
      {"feature set-up failed", true, kUser, kLoginCode, true, false, 3, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slots_.Reset();
    slots_.check_ok = c.check_ok;
    slots_.serve_ok = c.serve_ok;
    const std::string answer =
        Serve(Message(1, c.xml ? 1 : 0, RequestBytes(c.xml, c.user, c.code)));
    ASSERT_GE(answer.size(), 6u);
    // Type 0, format byte 0 whatever the form, the length of what follows.
    EXPECT_EQ(HeaderBytes(0, 0, answer.size() - 6), answer.substr(0, 6));
    const std::string payload = answer.substr(6);
    if (!c.xml) {
      EXPECT_EQ(OrgAuthMsgTranslator::kMessageBytes, payload.size());
    }
    Broker_MSG_Auth read;
    auto translator = AuthMsgTranslator::ForFormat(c.xml ? 1 : 0);
    // The header's format byte is 0 for both forms, so the answer is decoded in the form the
    // request was sent in.
    ASSERT_TRUE(translator->Parse(AuthMsgTranslator::kResponse, &read,
                                  reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    EXPECT_EQ(c.accept, read.Payload.AuthResponse.Accept);
    if (c.xml) {
      // Expected in refusals too, as it stands outside the test for acceptance. The text stops
      // before the closing tag, so further elements may follow the port.
      EXPECT_NE(std::string::npos, payload.find("<ChannelInfo><VideoPort>6619</VideoPort>"));
    }
    if (c.accept == 0) {
      EXPECT_EQ(0x12u, read.Payload.AuthResponse.Options);
      EXPECT_EQ(accepted_, slots_.authenticated_stream);
    }
    EXPECT_EQ(c.verifies, slots_.verifies);
    EXPECT_EQ(c.checks, slots_.checks);
    EXPECT_EQ(c.serves, slots_.serves);
    // Above zero shows that a write timeout was set on the stream, and the upper bound keeps a
    // slow reader from holding the broker longer than its limit.
    EXPECT_GT(longest_write_timeout_, 0);
    EXPECT_LE(longest_write_timeout_, QVBroker::kWriteTimeoutSeconds);
  }
}

// Once the feature is agreed, the domain hears who produces it: this host
// for the desktop and the camera, the peer for a pushed feature; a request
// refused before nothing.
TEST_F(QVBrokerHostTest, TheDomainHearsWhoProducesTheAgreedFeature) {
  struct Case {
    uint32_t feature;
    std::string code;
    bool check_ok;
    std::vector<bool> told;
  };
  const Case cases[] = {
      {1, kLoginCode, true, {true}}, {2, kLoginCode, true, {true}}, {4, kLoginCode, true, {false}},
      {4, "wrong", true, {}}, {1, kLoginCode, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "feature " << c.feature);
    slots_.Reset();
    slots_.check_ok = c.check_ok;
    // Only the slots are reset above, so the domain's list has to be cleared separately.
    domain_.producing_told.clear();
    Serve(Message(1, 1, RequestBytes(true, kUser, c.code, c.feature)));
    EXPECT_EQ(domain_.producing_told, c.told);
  }
}

TEST_F(QVBrokerHostTest, ARequestThatDoesNotDecodeIsRefusedUnchecked) {
  for (bool xml : {true, false}) {
    SCOPED_TRACE(xml ? "XML" : "fixed form");
    slots_.Reset();
    // These 12 bytes fail in both forms: the XML is unfinished, and the fixed form needs 176
    // bytes. The refusal still comes in the form named by the request's format byte.
    const std::string answer = Serve(Message(1, xml ? 1 : 0, "<QVMsg><Auth"));
    ASSERT_GE(answer.size(), 6u);
    Broker_MSG_Auth read;
    auto translator = AuthMsgTranslator::ForFormat(xml ? 1 : 0);
    const std::string payload = answer.substr(6);
    ASSERT_TRUE(translator->Parse(AuthMsgTranslator::kResponse, &read,
                                  reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    EXPECT_EQ(1, read.Payload.AuthResponse.Accept);
    EXPECT_EQ(0, slots_.verifies);
  }
}

TEST_F(QVBrokerHostTest, OtherMessagesGoToTheirHandlerOrAreNotAnswered) {
  // The slot turns type 2 into type 3 and answers "ok", so the reply's length is 2. Its format
  // byte is 0 although the message came with 1.
  EXPECT_EQ(HeaderBytes(3, 0, 2) + "ok", Serve(Message(2, 1, "<QVMsg/>")));
  EXPECT_EQ("<QVMsg/>", slots_.other_payload);

  slots_.Reset();
  EXPECT_EQ("", Serve(Message(7, 0, "xyz")));
  EXPECT_EQ(0, slots_.others);
  // The header announces 50 bytes but only 5 follow before the stream ends.
  EXPECT_EQ("", Serve(HeaderBytes(1, 1, 50) + "short"));  // cut short: no answer
  EXPECT_EQ(0, slots_.verifies);
  EXPECT_EQ("", Serve(""));  // connected and left
}

TEST_F(QVBrokerHostTest, AKeptDomainsReceptionFeedsTheBrokerUntilTheDomainIsRemoved) {
  const std::string request = Message(1, 1, RequestBytes(true, kUser, kLoginCode));
  broker_.AddDomain(&domain_);
  // The order matters: the first round runs with the domain added, and the second removes it and
  // sends the same request again.
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "removed");
    if (!kept) broker_.RemoveDomain(&domain_);
    slots_.Reset();
    SocketPairStream* stream = domain_.peer.Connect(&domain_.destroyed);
    domain_.peer.Send(request);
    domain_.peer.ShutdownWrite();
    stream->AddRef();
    domain_.reception().SignalStreamAccepted(&domain_, stream);
    // Given back before the wait below, since a reference still held here could keep the stream
    // open.
    stream->Release();
    bool closed = false;
    const std::string answer = domain_.peer.ReceiveUntilClosed(&closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(kept, !answer.empty());
    EXPECT_EQ(kept ? 1 : 0, slots_.serves);
  }
}

}  // namespace
