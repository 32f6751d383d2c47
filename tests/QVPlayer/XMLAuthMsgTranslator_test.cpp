/*
 * Checks the translator between authentication records and their XML text in both directions.
 * Golden documents are compared letter by letter when written and field by field when read back,
 * and xmllint gives an outside opinion on well-formedness. Tables of hand-written messages then
 * cover letter case, nesting, left-out fields, number formats, cut text and size limits. Most
 * reading tests go through Read, which uses a new translator each time, and compare the payload
 * with an expected record. Where a message must be refused, they also check that the caller's
 * record was left alone.
 */
#include "QVPlayer/XMLAuthMsgTranslator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/OrgAuthMsgTranslator.h"
#include "base/xml/XmlElement.h"

namespace {

using Kind = AuthMsgTranslator::Kind;
using Request = Broker_MSG_Auth::PayloadType::AuthRequestType;
using Response = Broker_MSG_Auth::PayloadType::AuthResponseType;
constexpr Kind kRequest = AuthMsgTranslator::kRequest;
constexpr Kind kResponse = AuthMsgTranslator::kResponse;

const char kAuthDigest[] = "5f933566e6a228758725650790720349";
// Marks a record that a failed parse must leave alone.
constexpr uint16_t kUntouchedType = 0x7777;

// Serialize returns the number of bytes it wrote, and -1 with an empty buffer on failure, so the
// length check here also catches a refused message: -1 is not 0.
std::string Print(Kind kind, const Broker_MSG_Auth& message,
                  const buzz::XmlElement* extra = nullptr) {
  XMLAuthMsgTranslator translator;
  std::vector<uint8_t> out;
  const int length = translator.Serialize(kind, message, &out, extra);
  EXPECT_EQ(length, static_cast<int>(out.size()));
  return std::string(out.begin(), out.end());
}

// A new translator for each call, so a version announced by one document cannot carry over into
// the next.
bool Read(Kind kind, const std::string& text, Broker_MSG_Auth* message) {
  XMLAuthMsgTranslator translator;
  return translator.Parse(kind, message, reinterpret_cast<const uint8_t*>(text.data()),
                          text.size());
}

// xmllint's verdict on a document: its exit status, 0 for well-formed.
int XmllintStatus(const std::string& document) {
  // The dash makes xmllint read the document from the pipe. Its messages are thrown away because
  // the exit status alone decides.
  FILE* pipe = popen("xmllint --noout - 2>/dev/null", "w");
  if (pipe == nullptr) {
    return -1;
  }
  fwrite(document.data(), 1, document.size(), pipe);
  const int status = pclose(pipe);
  // A run ended by a signal has no exit status and gives -1, as a failed popen does, so neither
  // can pass for the 0 of a good document.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The element takes over the two children made with new and frees them with itself; the caller
// owns the whole tree through the returned pointer.
std::unique_ptr<buzz::XmlElement> ChannelInfo(int video_port, int audio_port) {
  auto info = std::make_unique<buzz::XmlElement>(buzz::QName("ChannelInfo"));
  auto* video = new buzz::XmlElement(buzz::QName("VideoPort"));
  video->SetBodyText(std::to_string(video_port));
  info->AddElement(video);
  auto* audio = new buzz::XmlElement(buzz::QName("AudioPort"));
  audio->SetBodyText(std::to_string(audio_port));
  info->AddElement(audio);
  return info;
}

// Fills in each kind of field so that the golden text shows them all in use. DeviceID 0x1234 must
// come out in decimal, as 4660.
Broker_MSG_Auth ClientRequest() {
  Broker_MSG_Auth message;
  Request& request = message.Payload.AuthRequest;
  Broker_MSG_Auth::SetText(request.UserName, "alice");
  Broker_MSG_Auth::SetText(request.Password, kAuthDigest);
  request.RequestFeature = Broker_MSG_Auth::PayloadType::kFeaturePushDesktop;
  request.DeviceID = 0x1234;
  Broker_MSG_Auth::SetText(request.PeerName, "den-pc");
  request.VideoWidth = 1280;
  request.VideoHeight = 720;
  request.Options = 258;
  request.Requirements = 258;
  return message;
}

// The counterpart to ClientRequest: the two flags are set and the size, options and requirements
// stay 0. The writer then leaves out VideoWidth and VideoHeight, writes Default in place of
// Options, and drops the requirements element, while the empty PeerName and DeviceID 0 are still
// written.
Broker_MSG_Auth DefaultsRequest() {
  Broker_MSG_Auth message;
  Request& request = message.Payload.AuthRequest;
  Broker_MSG_Auth::SetText(request.UserName, "bob");
  Broker_MSG_Auth::SetText(request.Password, kAuthDigest);
  request.RequestFeature = Broker_MSG_Auth::PayloadType::kFeatureImageCast;
  request.UsingServerVideoDim = 1;
  request.Default = 1;
  return message;
}

Broker_MSG_Auth HostAnswer() {
  Broker_MSG_Auth message;
  Response& response = message.Payload.AuthResponse;
  response.Accept = Broker_MSG_Auth::PayloadType::kAccepted;
  response.DeviceID = 9;
  // Width in the upper 16 bits, height in the lower: 1280 is 0x0500 and 720 is 0x02D0, together
  // 0x050002D0. The XML carries them as two separate attributes.
  response.VideoSize = (1280u << 16) | 720u;
  response.Options = 3;
  response.Requirements = 1;
  return message;
}

// Everything but Accept stays 0. The writer still prints the zero size and Options, and leaves out
// the requirements.
Broker_MSG_Auth Refusal() {
  Broker_MSG_Auth message;
  message.Payload.AuthResponse.Accept = Broker_MSG_Auth::PayloadType::kAuthenticationFailed;
  return message;
}

struct GoldenCase {
  const char* what;
  Kind kind;
  // A function and not a record, so each use starts from a fresh copy.
  std::function<Broker_MSG_Auth()> record;
  bool with_channel_info;
  std::string xml;
};

// Used in both directions, so a change to a text here changes what must be written and what must
// be read. The reading test also picks the host's answer by its index 2; keep that row in third
// place.
const GoldenCase kGoldenCases[] = {
    {"client request", kRequest, ClientRequest, false,
     "<QVMsg version=\"1.0\"><AuthRequest><Payload UserName=\"alice\" "
     "Password=\"5f933566e6a228758725650790720349\" RequestFeature=\"4\" DeviceID=\"4660\" "
     "PeerName=\"den-pc\" UsingServerVideoDim=\"false\" VideoWidth=\"1280\" "
     "VideoHeight=\"720\"><FeatureOptions Options=\"258\"/><FeatureRequirements "
     "Requirements=\"258\"/></Payload></AuthRequest></QVMsg>"},
    {"request with the host's size and options, no requirements", kRequest, DefaultsRequest,
     false,
     "<QVMsg version=\"1.0\"><AuthRequest><Payload UserName=\"bob\" "
     "Password=\"5f933566e6a228758725650790720349\" RequestFeature=\"16\" DeviceID=\"0\" "
     "PeerName=\"\" UsingServerVideoDim=\"true\"><FeatureOptions "
     "Default=\"true\"/></Payload></AuthRequest></QVMsg>"},
    {"host's answer with its channel information", kResponse, HostAnswer, true,
     "<QVMsg version=\"1.0\"><AuthResponse><Payload Accept=\"0\" DeviceID=\"9\" "
     "VideoWidth=\"1280\" VideoHeight=\"720\"><FeatureOptions Options=\"3\"/>"
     "<FeatureRequirements Requirements=\"1\"/><ChannelInfo><VideoPort>6619</VideoPort>"
     "<AudioPort>6620</AudioPort></ChannelInfo></Payload></AuthResponse></QVMsg>"},
    {"refusal without requirements", kResponse, Refusal, false,
     "<QVMsg version=\"1.0\"><AuthResponse><Payload Accept=\"1\" DeviceID=\"0\" "
     "VideoWidth=\"0\" VideoHeight=\"0\"><FeatureOptions "
     "Options=\"0\"/></Payload></AuthResponse></QVMsg>"},
};

// Compares the raw bytes of the one payload the kind selects and ignores the header. Bytes behind
// the end of a text count too, so a reader that left old characters after a short name would fail
// here.
bool SamePayload(Kind kind, const Broker_MSG_Auth& a, const Broker_MSG_Auth& b) {
  return kind == kRequest
             ? std::memcmp(&a.Payload.AuthRequest, &b.Payload.AuthRequest, sizeof(Request)) == 0
             : std::memcmp(&a.Payload.AuthResponse, &b.Payload.AuthResponse,
                           sizeof(Response)) == 0;
}

TEST(XMLAuthMsgTranslatorTest, WritesTheGoldenDocuments) {
  for (const GoldenCase& c : kGoldenCases) {
    std::unique_ptr<buzz::XmlElement> info = ChannelInfo(6619, 6620);
    EXPECT_EQ(Print(c.kind, c.record(), c.with_channel_info ? info.get() : nullptr), c.xml)
        << c.what;
  }
}

TEST(XMLAuthMsgTranslatorTest, ReadsTheGoldenDocumentsIntoTheirRecords) {
  for (const GoldenCase& c : kGoldenCases) {
    Broker_MSG_Auth read;
    // The preset value makes the later check mean something: an answer must end up with type 0,
    // which could otherwise be taken for a header nobody wrote.
    read.Header.type = kUntouchedType;
    ASSERT_TRUE(Read(c.kind, c.xml, &read)) << c.what;
    // The host's answer carries channel information that its record does not hold, so this also
    // shows that the reader passes over that element.
    EXPECT_TRUE(SamePayload(c.kind, read, c.record())) << c.what;
    EXPECT_EQ(read.Header.type, c.kind == kRequest ? 1 : 0) << c.what;
  }
  Broker_MSG_Auth answer;
  ASSERT_TRUE(Read(kResponse, kGoldenCases[2].xml, &answer));
  EXPECT_EQ(answer.Payload.AuthResponse.VideoSize, 0x050002D0u);
}

TEST(XMLAuthMsgTranslatorTest, PrintedDocumentsAreWellFormedForXmllint) {
  // The shell also returns a non-zero status for a command it cannot find. Without this line a
  // missing xmllint would satisfy the must-fail check below.
  ASSERT_EQ(std::system("command -v xmllint >/dev/null 2>&1"), 0) << "xmllint is missing";
  // The check itself must be able to fail.
  ASSERT_NE(XmllintStatus("<QVMsg><AuthRequest></QVMsg>"), 0);

  std::vector<std::string> printed;
  for (const GoldenCase& c : kGoldenCases) {
    std::unique_ptr<buzz::XmlElement> info = ChannelInfo(6619, 6620);
    printed.push_back(Print(c.kind, c.record(), c.with_channel_info ? info.get() : nullptr));
  }
  Broker_MSG_Auth awkward = ClientRequest();
  // Has the five characters XML reserves, a tab, which a reader would turn into a blank if it were
  // written bare in an attribute, and a two-byte UTF-8 letter.
  Broker_MSG_Auth::SetText(awkward.Payload.AuthRequest.PeerName, "a&b<\"c\">'d'\t\xc3\xa9");
  // Fills the field's 60 characters with text that grows when escaped: each ampersand takes five
  // characters in the document, 300 in all. The field's limit must apply to the value and not to
  // its escaped form.
  Broker_MSG_Auth::SetText(awkward.Payload.AuthRequest.UserName, std::string(60, '&'));
  printed.push_back(Print(kRequest, awkward));
  for (const std::string& document : printed) {
    EXPECT_EQ(XmllintStatus(document), 0) << document;
  }

  // And the escaped values read back as they were.
  Broker_MSG_Auth read;
  // The awkward request was added last, so back() is its document.
  ASSERT_TRUE(Read(kRequest, printed.back(), &read));
  EXPECT_TRUE(SamePayload(kRequest, read, awkward));
}

TEST(XMLAuthMsgTranslatorTest, RefusesToWriteWhatXmlCannotCarry) {
  struct Case {
    const char* what;
    std::function<void(Broker_MSG_Auth*)> spoil;
  };
  // XML 1.0 has no way to write the characters 0x01 and 0x1B, not even as references, and the byte
  // 0xFF never occurs in UTF-8. One bad field must stop the whole message.
  const Case cases[] = {
      {"control character in the user name",
       [](Broker_MSG_Auth* m) { Broker_MSG_Auth::SetText(m->Payload.AuthRequest.UserName, "a\x01"); }},
      {"malformed UTF-8 in the peer name",
       [](Broker_MSG_Auth* m) { Broker_MSG_Auth::SetText(m->Payload.AuthRequest.PeerName, "\xff"); }},
      {"escape character in the password",
       [](Broker_MSG_Auth* m) { Broker_MSG_Auth::SetText(m->Payload.AuthRequest.Password, "\x1b"); }},
  };
  for (const Case& c : cases) {
    Broker_MSG_Auth message = ClientRequest();
    c.spoil(&message);
    XMLAuthMsgTranslator translator;
    // Starts with a byte in it, so the check for an empty buffer shows that a failed Serialize
    // clears what was there.
    std::vector<uint8_t> out{1};
    EXPECT_EQ(translator.Serialize(kRequest, message, &out, nullptr), -1) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }

  // An answer too long for the header's 16-bit length.
  buzz::XmlElement huge(buzz::QName("ChannelInfo"));
  // 70000 characters exceed 65535, the most 16 bits can hold, before the surrounding elements are
  // even counted.
  huge.SetBodyText(std::string(70000, 'x'));
  XMLAuthMsgTranslator translator;
  std::vector<uint8_t> out;
  EXPECT_EQ(translator.Serialize(kResponse, HostAnswer(), &out, &huge), -1);
  EXPECT_TRUE(out.empty());
}

// Letter case, namespaces and nesting, read as a peer may write them.
struct ShapeCase {
  const char* what;
  Kind kind;
  const char* xml;
  // Whether Parse must accept the text. On true, the test expects the user name alice in a request
  // or Accept 3 in an answer.
  bool ok;
};

// The accepted rows show what the reader tolerates: any letter case, prefixes, unknown wrappers
// and stray text. The refused ones show what it insists on: QVMsg as the root, the expected
// message kind directly inside it, and no second message nested within the first.
const ShapeCase kShapeCases[] = {
    {"Payload in capitals, userName with a small u", kRequest,
     R"(<QVMsg version="1.0"><AuthRequest><PAYLOAD userName="alice"/></AuthRequest></QVMsg>)", true},
    {"everything in lower case", kRequest,
     R"(<qvmsg><authrequest><payload username="alice"/></authrequest></qvmsg>)", true},
    {"mixed case", kRequest,
     R"(<QvMsG><AUTHREQUEST><Payload USERNAME="alice"/></AUTHREQUEST></QvMsG>)", true},
    {"names in a namespace match on their local part", kRequest,
     R"(<m:QVMsg xmlns:m="urn:x"><m:AuthRequest><m:Payload m:UserName="alice"/></m:AuthRequest></m:QVMsg>)",
     true},
    {"Payload inside an unknown element is still read", kRequest,
     R"(<QVMsg><AuthRequest><Wrap><Payload UserName="alice"/></Wrap></AuthRequest></QVMsg>)", true},
    {"text and a Header element beside the payload", kRequest,
     R"(<QVMsg> <AuthRequest>x<Header PayloadSize="9"/><Payload UserName="alice"/></AuthRequest></QVMsg>)",
     true},
    {"answer in any case, channel information skipped", kResponse,
     R"(<QVMSG><authResponse><payload ACCEPT="3"><ChannelInfo><VideoPort>1</VideoPort></ChannelInfo></payload></authResponse></QVMSG>)",
     true},
    {"AuthRequest outside QVMsg", kRequest,
     R"(<AuthRequest><Payload UserName="alice"/></AuthRequest>)", false},
    {"AuthResponse outside QVMsg", kResponse, R"(<AuthResponse><Payload Accept="3"/></AuthResponse>)",
     false},
    {"AuthResponse inside AuthRequest", kRequest,
     R"(<QVMsg><AuthRequest><Payload UserName="alice"/><AuthResponse/></AuthRequest></QVMsg>)", false},
    {"AuthRequest inside AuthResponse", kResponse,
     R"(<QVMsg><AuthResponse><Payload Accept="3"/><AuthRequest/></AuthResponse></QVMsg>)", false},
    {"AuthRequest inside AuthRequest", kRequest,
     R"(<QVMsg><AuthRequest><AuthRequest><Payload UserName="alice"/></AuthRequest></AuthRequest></QVMsg>)",
     false},
    {"QVMsg inside a request", kRequest,
     R"(<QVMsg><AuthRequest><QVMsg><AuthRequest><Payload UserName="alice"/></AuthRequest></QVMsg></AuthRequest></QVMsg>)",
     false},
    {"Payload directly under QVMsg", kRequest, R"(<QVMsg><Payload UserName="alice"/></QVMsg>)", false},
    {"a request where an answer is expected", kResponse,
     R"(<QVMsg><AuthRequest><Payload UserName="alice"/></AuthRequest></QVMsg>)", false},
    {"an answer where a request is expected", kRequest,
     R"(<QVMsg><AuthResponse><Payload Accept="3"/></AuthResponse></QVMsg>)", false},
    {"an empty message is no answer", kResponse, R"(<QVMsg version="1.0"/>)", false},
    {"an empty message is no request", kRequest, R"(<QVMsg version="1.0"/>)", false},
    {"another root element", kResponse, R"(<Msg><AuthResponse><Payload Accept="3"/></AuthResponse></Msg>)",
     false},
    {"not well-formed", kRequest,
     R"(<QVMsg><AuthRequest><Payload UserName="alice"></AuthRequest></QVMsg>)", false},
    {"cut short", kResponse, R"(<QVMsg><AuthResponse><Payload Accept="3"/></AuthRes)", false},
    {"no text at all", kResponse, "", false},
};

TEST(XMLAuthMsgTranslatorTest, ReadsNamesInAnyCaseAndRefusesMisplacedElements) {
  for (const ShapeCase& c : kShapeCases) {
    Broker_MSG_Auth read;
    read.Header.type = kUntouchedType;
    EXPECT_EQ(Read(c.kind, c.xml, &read), c.ok) << c.what;
    if (!c.ok) {
      // Several refused rows contain a good Payload before the part that breaks them, such as the
      // answer that is cut short after Accept 3. The reader may therefore fill the caller's record
      // only after the whole document has passed.
      EXPECT_EQ(read.Header.type, kUntouchedType) << c.what;
      EXPECT_TRUE(SamePayload(c.kind, read, Broker_MSG_Auth())) << c.what << ": record touched";
    } else if (c.kind == kRequest) {
      EXPECT_EQ(Broker_MSG_Auth::TextOf(read.Payload.AuthRequest.UserName), "alice") << c.what;
      EXPECT_EQ(read.Header.type, 1) << c.what;
    } else {
      // The value 3 differs from the 0 of an untouched record, so it proves the attribute was
      // read.
      EXPECT_EQ(read.Payload.AuthResponse.Accept, 3) << c.what;
      EXPECT_EQ(read.Header.type, 0) << c.what;
    }
  }
}

// A message that leaves fields out is read, and those fields keep their
// zero: an answer without Accept is an acceptance, as receivers expect. (A
// request without credentials is refused by the host's account check.)
TEST(XMLAuthMsgTranslatorTest, FieldsAMessageLeavesOutStayZero) {
  struct Case {
    const char* what;
    Kind kind;
    const char* xml;
    // The one field that may differ from 0 in the record read.
    uint16_t device_id;
  };
  const Case cases[] = {
      {"an answer without Payload", kResponse, R"(<QVMsg><AuthResponse/></QVMsg>)", 0},
      {"an answer without Accept", kResponse,
       R"(<QVMsg><AuthResponse><Payload DeviceID="5"/></AuthResponse></QVMsg>)", 5},
      {"a request without Payload", kRequest, R"(<QVMsg><AuthRequest/></QVMsg>)", 0},
      {"a request with only a DeviceID", kRequest,
       R"(<QVMsg><AuthRequest><Payload DeviceID="5"/></AuthRequest></QVMsg>)", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Broker_MSG_Auth read;
    read.Header.type = kUntouchedType;
    ASSERT_TRUE(Read(c.kind, c.xml, &read));
    // A blank record with just the DeviceID filled in. Comparing whole payloads then shows that
    // each left-out field is 0, without naming them one by one.
    Broker_MSG_Auth expected;
    if (c.kind == kRequest) {
      expected.Payload.AuthRequest.DeviceID = c.device_id;
      EXPECT_EQ(read.Header.type, 1);
    } else {
      expected.Payload.AuthResponse.DeviceID = c.device_id;
      EXPECT_EQ(read.Header.type, 0);
    }
    EXPECT_TRUE(SamePayload(c.kind, read, expected));
  }
}

// Gives every answer Accept 3, so pass no second Accept: a repeated attribute is not well-formed
// XML. The arguments go into the text unescaped.
std::string AnswerWith(const std::string& payload_attrs, const std::string& children = "") {
  return "<QVMsg><AuthResponse><Payload Accept=\"3\" " + payload_attrs + ">" + children +
         "</Payload></AuthResponse></QVMsg>";
}

// Puts a Header element before the payload, so the requests built here also take the reader past
// it.
std::string RequestWith(const std::string& payload_attrs, const std::string& children = "") {
  return "<QVMsg><AuthRequest><Header PayloadSize=\"1\"/><Payload " + payload_attrs + ">" +
         children + "</Payload></AuthRequest></QVMsg>";
}

struct NumberCase {
  const char* what;
  Kind kind;
  std::string xml;
  bool ok;
  // Picks the field to compare. Rows that must be refused leave it null, so call it only for a
  // message that was read.
  std::function<uint32_t(const Broker_MSG_Auth&)> field;
  uint32_t expected;
};

// These accessors widen their fields to 32 bits so that one table can compare fields of different
// sizes.
uint32_t AcceptOf(const Broker_MSG_Auth& m) { return m.Payload.AuthResponse.Accept; }

uint32_t AnswerDeviceId(const Broker_MSG_Auth& m) { return m.Payload.AuthResponse.DeviceID; }
uint32_t AnswerVideoSize(const Broker_MSG_Auth& m) { return m.Payload.AuthResponse.VideoSize; }
uint32_t AnswerOptions(const Broker_MSG_Auth& m) { return m.Payload.AuthResponse.Options; }
uint32_t RequestDeviceId(const Broker_MSG_Auth& m) { return m.Payload.AuthRequest.DeviceID; }
uint32_t RequestWidth(const Broker_MSG_Auth& m) { return m.Payload.AuthRequest.VideoWidth; }
uint32_t RequestHeight(const Broker_MSG_Auth& m) { return m.Payload.AuthRequest.VideoHeight; }
uint32_t RequestFeatureOf(const Broker_MSG_Auth& m) { return m.Payload.AuthRequest.RequestFeature; }
// The reader stores the PayloadSize attribute of the Header element here.
uint32_t HeaderLength(const Broker_MSG_Auth& m) { return m.Header.length; }

// Accept and the option and requirement bits change what a message means
// when misread, so only decimal text that fits is taken; anything else fails
// the whole message.
TEST(XMLAuthMsgTranslatorTest, AcceptAndBitsMustBeDecimalAndFitTheirField) {
  // Builds its own document because AnswerWith already writes an Accept.
  const auto accept = [](const char* value) {
    return "<QVMsg><AuthResponse><Payload Accept=\"" + std::string(value) +
           "\"/></AuthResponse></QVMsg>";
  };
  // Cutting instead of refusing would be harmful here: 256 kept in eight bits is 0, which means
  // accepted, and 4294967296 kept in 32 bits is 0 as well. The limit is on the value and not on
  // the number of digits, so 27 digits that amount to 3 are fine. Blanks around the number and a
  // sign are allowed, and -0 is 0.
  const NumberCase cases[] = {
      {"Accept 255", kResponse, accept("255"), true, AcceptOf, 255},
      {"Accept 256 is not 0", kResponse, accept("256"), false, nullptr, 0},
      {"Accept -1", kResponse, accept("-1"), false, nullptr, 0},
      {"Accept with no digits", kResponse, accept(""), false, nullptr, 0},
      {"Accept as a word", kResponse, accept("yes"), false, nullptr, 0},
      {"Accept in hexadecimal", kResponse, accept("0x3"), false, nullptr, 0},
      {"Accept followed by junk", kResponse, accept("3abc"), false, nullptr, 0},
      {"Accept with blanks and a sign", kResponse, accept(" +3 "), true, AcceptOf, 3},
      {"Accept -0", kResponse, accept("-0"), true, AcceptOf, 0},
      {"Accept with many digits", kResponse, accept("000000000000000000000000003"), true,
       AcceptOf, 3},
      {"Accept beyond 64 bits", kResponse, accept("99999999999999999999999"), false, nullptr, 0},
      {"answer Options 4294967295", kResponse,
       AnswerWith("", R"(<FeatureOptions Options="4294967295"/>)"), true, AnswerOptions,
       4294967295u},
      {"answer Options 4294967296", kResponse,
       AnswerWith("", R"(<FeatureOptions Options="4294967296"/>)"), false, nullptr, 0},
      {"answer Options -1", kResponse, AnswerWith("", R"(<FeatureOptions Options="-1"/>)"),
       false, nullptr, 0},
      {"answer Requirements 4294967296", kResponse,
       AnswerWith("", R"(<FeatureRequirements Requirements="4294967296"/>)"), false, nullptr, 0},
      {"request Options that are no number", kRequest,
       RequestWith("", R"(<FeatureOptions Options="all"/>)"), false, nullptr, 0},
      {"request Requirements 4294967295", kRequest,
       RequestWith("", R"(<FeatureRequirements Requirements="4294967295"/>)"), true,
       [](const Broker_MSG_Auth& m) { return m.Payload.AuthRequest.Requirements; },
       4294967295u},
      {"request Requirements 0x2", kRequest,
       RequestWith("", R"(<FeatureRequirements Requirements="0x2"/>)"), false, nullptr, 0},
  };
  for (const NumberCase& c : cases) {
    Broker_MSG_Auth read;
    read.Header.type = kUntouchedType;
    ASSERT_EQ(Read(c.kind, c.xml, &read), c.ok) << c.what;
    // Rows that fail have no accessor, so the field is looked at on success alone; otherwise the
    // record must be as it was before the call.
    if (c.ok) {
      EXPECT_EQ(c.field(read), c.expected) << c.what;
    } else {
      EXPECT_EQ(read.Header.type, kUntouchedType) << c.what;
      EXPECT_TRUE(SamePayload(c.kind, read, Broker_MSG_Auth())) << c.what << ": record touched";
    }
  }
}

// The other numbers are read as the C conversion reads them: blanks, a
// sign, the leading digits, 0 without any; the field keeps the number's low
// bits. None of them fails the message.
TEST(XMLAuthMsgTranslatorTest, OtherNumbersAreReadAsTheCConversionReadsThem) {
  // A 16-bit field keeps the value modulo 65536: 65536 gives 0 and -1 gives 65535. Width and
  // height are cut before they are packed, so a width of 65537 becomes 1 and, with height 720,
  // gives 65536 + 720 = 66256. RequestFeature keeps 32 bits, so 4294967297 gives 1. A number
  // beyond 64 bits stops at the largest signed value, whose low 32 bits are all ones.
  const NumberCase cases[] = {
      {"answer DeviceID -1", kResponse, AnswerWith(R"(DeviceID="-1")"), true, AnswerDeviceId,
       65535},
      {"answer DeviceID 65535", kResponse, AnswerWith(R"(DeviceID="65535")"), true,
       AnswerDeviceId, 65535},
      {"answer DeviceID 65536 keeps its low bits", kResponse, AnswerWith(R"(DeviceID="65536")"),
       true, AnswerDeviceId, 0},
      {"answer DeviceID with blanks, a sign and a tail", kResponse,
       AnswerWith(R"(DeviceID=" +12ab")"), true, AnswerDeviceId, 12},
      {"answer DeviceID as a word", kResponse, AnswerWith(R"(DeviceID="none")"), true,
       AnswerDeviceId, 0},
      {"answer DeviceID in hexadecimal reads its leading 0", kResponse,
       AnswerWith(R"(DeviceID="0x10")"), true, AnswerDeviceId, 0},
      {"answer VideoWidth and VideoHeight", kResponse,
       AnswerWith(R"(VideoWidth="1280" VideoHeight="720")"), true, AnswerVideoSize,
       (1280u << 16) | 720u},
      {"answer VideoHeight before VideoWidth, at their limits", kResponse,
       AnswerWith(R"(VideoHeight="65535" VideoWidth="65535")"), true, AnswerVideoSize,
       0xFFFFFFFFu},
      {"answer VideoWidth 65536 does not spill into the height", kResponse,
       AnswerWith(R"(VideoWidth="65537" VideoHeight="720")"), true, AnswerVideoSize,
       (1u << 16) | 720u},
      {"answer VideoHeight -1 stays in the low half", kResponse,
       AnswerWith(R"(VideoWidth="2" VideoHeight="-1")"), true, AnswerVideoSize,
       (2u << 16) | 0xFFFFu},
      {"request DeviceID -1", kRequest, RequestWith(R"(DeviceID="-1")"), true, RequestDeviceId,
       65535},
      {"request VideoWidth 1920px", kRequest, RequestWith(R"(VideoWidth="1920px")"), true,
       RequestWidth, 1920},
      {"request VideoHeight empty", kRequest, RequestWith(R"(VideoHeight="")"), true,
       RequestHeight, 0},
      {"request RequestFeature 4294967297 keeps its low bits", kRequest,
       RequestWith(R"(RequestFeature="4294967297")"), true, RequestFeatureOf, 1},
      {"request RequestFeature beyond 64 bits", kRequest,
       RequestWith(R"(RequestFeature="99999999999999999999999")"), true, RequestFeatureOf,
       0xFFFFFFFFu},
      {"request RequestFeature -2", kRequest, RequestWith(R"(RequestFeature="-2")"), true,
       RequestFeatureOf, 0xFFFFFFFEu},
      {"header PayloadSize 65535", kRequest,
       R"(<QVMsg><AuthRequest><Header PayloadSize="65535"/><Payload/></AuthRequest></QVMsg>)",
       true, HeaderLength, 65535},
      {"header PayloadSize 65536 keeps its low bits", kRequest,
       R"(<QVMsg><AuthRequest><Header PayloadSize="65536"/><Payload/></AuthRequest></QVMsg>)",
       true, HeaderLength, 0},
  };
  for (const NumberCase& c : cases) {
    Broker_MSG_Auth read;
    // Each row here must be read, so the table's ok column is not consulted.
    ASSERT_TRUE(Read(c.kind, c.xml, &read)) << c.what;
    EXPECT_EQ(c.field(read), c.expected) << c.what;
  }
}

TEST(XMLAuthMsgTranslatorTest, TextIsCutToItsField) {
  // Sixty characters are just what UserName and Password hold: the name arrives with three more
  // and loses them, the password fits exactly.
  const std::string sixty(60, 'u');
  const std::string long_peer(40, 'p');
  Broker_MSG_Auth read;
  ASSERT_TRUE(Read(kRequest,
                   RequestWith("UserName=\"" + sixty + "xyz\" Password=\"" + sixty +
                               "\" PeerName=\"" + long_peer + "\""),
                   &read));
  const Request& request = read.Payload.AuthRequest;
  EXPECT_EQ(Broker_MSG_Auth::TextOf(request.UserName), sixty);
  EXPECT_EQ(Broker_MSG_Auth::TextOf(request.Password), sixty);
  // At most 31 characters, then zero bytes.
  EXPECT_EQ(Broker_MSG_Auth::TextOf(request.PeerName), long_peer.substr(0, 31));
  EXPECT_EQ(request.PeerName[31], '\0');
  // What follows the cut fields is untouched.
  EXPECT_EQ(request.VideoWidth, 0);
  // Both were absent from the message, so anything but 0 would have come from text running past
  // its field.
  EXPECT_EQ(request.Default, 0);
}

TEST(XMLAuthMsgTranslatorTest, OnlyTheFirstAttributeOfAnOptionElementCounts) {
  struct Case {
    const char* what;
    std::string children;
    uint32_t options;
    // Expected Default flag, 1 when the host's own options are to be used.
    uint8_t use_default;
    uint32_t requirements;
  };
  // Options and Default exclude each other, and the later element wins. With Options 5 followed by
  // Default true, the 5 is put back to 0 and the flag set; in the other order the flag is cleared
  // and 5 stays. Within one element the reader looks at the first attribute and no further, so the
  // order of attributes matters.
  const Case cases[] = {
      {"Default in any case clears Options", R"(<FeatureOptions Default="TRUE"/>)", 0, 1, 0},
      {"Default false leaves Options", R"(<FeatureOptions Default="false"/>)", 0, 0, 0},
      {"Options clears Default",
       R"(<FeatureOptions Default="true"/><FeatureOptions Options="5"/>)", 5, 0, 0},
      {"a later Default overrides Options",
       R"(<FeatureOptions Options="5"/><FeatureOptions Default="true"/>)", 0, 1, 0},
      {"Default as second attribute is ignored", R"(<FeatureOptions Options="5" Default="true"/>)",
       5, 0, 0},
      {"Requirements as second attribute is ignored",
       R"(<FeatureRequirements x="1" Requirements="7"/>)", 0, 0, 0},
      {"Requirements first", R"(<FeatureRequirements Requirements="7" x="1"/>)", 0, 0, 7},
  };
  for (const Case& c : cases) {
    Broker_MSG_Auth read;
    ASSERT_TRUE(Read(kRequest, RequestWith("", c.children), &read)) << c.what;
    // The three fields are checked together because setting one may have to clear another.
    EXPECT_EQ(read.Payload.AuthRequest.Options, c.options) << c.what;
    EXPECT_EQ(read.Payload.AuthRequest.Default, c.use_default) << c.what;
    EXPECT_EQ(read.Payload.AuthRequest.Requirements, c.requirements) << c.what;
  }
}

TEST(XMLAuthMsgTranslatorTest, UsingServerVideoDimIsTrueOnlyForTrue) {
  const struct {
    const char* value;
    // Letter case does not matter, but 1 and yes count as false and do not fail the message.
    uint8_t flag;
  } cases[] = {{"true", 1}, {"True", 1}, {"false", 0}, {"1", 0}, {"yes", 0}};
  for (const auto& c : cases) {
    Broker_MSG_Auth read;
    ASSERT_TRUE(Read(kRequest, RequestWith("UsingServerVideoDim=\"" + std::string(c.value) + "\""),
                     &read));
    EXPECT_EQ(read.Payload.AuthRequest.UsingServerVideoDim, c.flag) << c.value;
  }
}

TEST(XMLAuthMsgTranslatorTest, InputLongerThanAHeaderCanAnnounceIsRefused) {
  // Pad is an attribute the reader does not know, so it can stretch the document to any length
  // without changing its meaning.
  const std::string head = R"(<QVMsg><AuthResponse><Payload Accept="3" Pad=")";
  const std::string tail = R"("/></AuthResponse></QVMsg>)";
  const size_t limit = Broker_MSG_Auth::HeaderType::kMaxPayloadBytes;
  // The padding is what the frame leaves free, so the document is exactly as long as the limit;
  // this length must still be read.
  const std::string longest = head + std::string(limit - head.size() - tail.size(), 'p') + tail;
  ASSERT_EQ(longest.size(), limit);
  Broker_MSG_Auth read;
  EXPECT_TRUE(Read(kResponse, longest, &read));

  // Padding as long as the limit, plus the frame around it, makes this one too long.
  const std::string oversize = head + std::string(limit, 'p') + tail;
  Broker_MSG_Auth refused;
  EXPECT_FALSE(Read(kResponse, oversize, &refused));
  // The text says Accept 3; the 0 shows that nothing from it reached the record.
  EXPECT_EQ(refused.Payload.AuthResponse.Accept, 0);
}

TEST(XMLAuthMsgTranslatorTest, KeepsTheVersionTheMessageAnnounced) {
  // One translator is used throughout, unlike in Read, because the test is about what it remembers
  // between calls.
  XMLAuthMsgTranslator translator;
  EXPECT_EQ(translator.Version(), "1.0");
  const std::string text = R"(<QVMsg version="2.1"><AuthResponse><Payload Accept="0"/></AuthResponse></QVMsg>)";
  Broker_MSG_Auth read;
  ASSERT_TRUE(translator.Parse(kResponse, &read, reinterpret_cast<const uint8_t*>(text.data()),
                               text.size()));
  EXPECT_EQ(translator.Version(), "2.1");
  // What this side writes stays at its own version.
  std::vector<uint8_t> out;
  translator.Serialize(kResponse, read, &out, nullptr);
  // The opening tag with its version is 21 characters long, so this compares the tag and nothing
  // after it.
  EXPECT_EQ(std::string(out.begin(), out.begin() + 21), R"(<QVMsg version="1.0">)");
}

TEST(AuthMsgTranslatorTest, FormatByteChoosesTheTranslator) {
  // Format 0 selects the OrgAuthMsgTranslator; the other values tried, 1 and 7, both give the XML
  // one. The returned pointer object lives until the end of its statement, so the cast result must
  // be checked right there and not kept.
  EXPECT_NE(dynamic_cast<OrgAuthMsgTranslator*>(AuthMsgTranslator::ForFormat(0).get()), nullptr);
  EXPECT_NE(dynamic_cast<XMLAuthMsgTranslator*>(AuthMsgTranslator::ForFormat(1).get()), nullptr);
  EXPECT_NE(dynamic_cast<XMLAuthMsgTranslator*>(AuthMsgTranslator::ForFormat(7).get()), nullptr);
}

}  // namespace
