/*
 * Checks the fixed 176-byte form of the authentication messages against byte vectors laid out by
 * hand, so an error shared by writing and reading cannot hide in a round trip. The sample builders
 * fill a record with the same values that the vectors hold. The tests serialize the record and
 * compare bytes, then parse the vector and compare fields. Further tests cover reserved bytes,
 * text that fills its field, input of the wrong length and an unknown kind of message.
 */
#include "QVPlayer/OrgAuthMsgTranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time and skips spaces between pairs, so "05 00" gives the bytes 5 and 0.
// Spaces may stand only between pairs, because a pair is taken as it stands. A lone last digit
// still counts as a byte, and the jump past the end then stops the loop.
Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (size_t pos = 0; pos < text.size();) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::strtoul(text.substr(pos, 2).c_str(), nullptr, 16)));
    pos += 2;
  }
  return bytes;
}

Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A 176-byte message: zero everywhere but at the given offsets.
Bytes Layout(const std::vector<std::pair<size_t, Bytes>>& fields) {
  // Starting from zeros means that gaps and unused text bytes are part of what the tests compare.
  // Each field must end within the 176 bytes, since the copy does not check.
  Bytes wire(176, 0);
  for (const auto& [offset, bytes] : fields) {
    std::copy(bytes.begin(), bytes.end(), wire.begin() + static_cast<long>(offset));
  }
  return wire;
}

// These 32 characters leave 28 zero bytes in the password field, which runs from offset 60 to 119.
const char kDigest[] = "5f4dcc3b5aa765d61d8327deb882cf99";

// Written by hand from the request table.
const Bytes kRequestWire = Layout({
    {0, Ascii("alice")},
    {60, Ascii(kDigest)},
    {120, Hex("05 00")},        // VideoWidth 1280
    {122, Hex("02 d0")},        // VideoHeight 720
    {124, Hex("02 01 00 00")},  // Requirements 258, little-endian
    {128, Hex("00 00 01 02")},  // Options 258
    {132, Hex("00 00 00 04")},  // RequestFeature push desktop
    {136, Hex("12 34")},        // DeviceID
    {138, Hex("01")},           // UsingServerVideoDim
    {140, Ascii("den-pc")},
    {172, Hex("01")},           // Default
});

// Written by hand from the response table.
const Bytes kResponseWire = Layout({
    {0, Hex("03")},             // Accept: refused
    {2, Hex("be ef")},          // DeviceID
    {24, Hex("04 03 02 01")},   // Requirements 0x01020304, little-endian
    {28, Hex("0a 0b 0c 0d")},   // Options
    {32, Hex("00 00 00 01")},
    {36, Hex("00 00 00 00")},
    {40, Hex("05 00 02 d0")},   // VideoSize 1280 x 720
});

// Holds the same values as kRequestWire. A change to one needs the same change in the other.
Broker_MSG_Auth SampleRequest() {
  Broker_MSG_Auth message;
  auto& request = message.Payload.AuthRequest;
  Broker_MSG_Auth::SetText(request.UserName, "alice");
  Broker_MSG_Auth::SetText(request.Password, kDigest);
  request.VideoWidth = 1280;
  request.VideoHeight = 720;
  // 258 is 0x0102, so its bytes show their order: 02 01 00 00 here, little-endian, but 00 00 01 02
  // for Options below, big-endian. Swapping the two orders would fail the comparison.
  request.Requirements = 258;
  request.Options = 258;
  request.RequestFeature = Broker_MSG_Auth::PayloadType::kFeaturePushDesktop;
  request.DeviceID = 0x1234;
  request.UsingServerVideoDim = 1;
  Broker_MSG_Auth::SetText(request.PeerName, "den-pc");
  request.Default = 1;
  return message;
}

Broker_MSG_Auth SampleResponse() {
  Broker_MSG_Auth message;
  auto& response = message.Payload.AuthResponse;
  response.Accept = Broker_MSG_Auth::PayloadType::kRefused;
  response.DeviceID = 0xBEEF;
  response.Requirements = 0x01020304;
  response.Options = 0x0A0B0C0D;
  response.Unnamed1 = 1;
  response.Unnamed2 = 0;
  // The width sits in the upper 16 bits and the height in the lower: 0x0500 and 0x02D0 give
  // 0x050002D0, written as 05 00 02 d0.
  response.VideoSize = (1280u << 16) | 720u;
  return message;
}

// Compares with plain numbers instead of calling SampleRequest, so the parsed record is checked on
// its own. The checks do not stop at the first mismatch, so one run shows each wrong field.
void ExpectSampleRequest(const Broker_MSG_Auth::PayloadType::AuthRequestType& request) {
  EXPECT_EQ(Broker_MSG_Auth::TextOf(request.UserName), "alice");
  EXPECT_EQ(Broker_MSG_Auth::TextOf(request.Password), kDigest);
  EXPECT_EQ(request.VideoWidth, 1280);
  EXPECT_EQ(request.VideoHeight, 720);
  EXPECT_EQ(request.Requirements, 258u);
  EXPECT_EQ(request.Options, 258u);
  EXPECT_EQ(request.RequestFeature, 4u);
  EXPECT_EQ(request.DeviceID, 0x1234);
  EXPECT_EQ(request.UsingServerVideoDim, 1);
  EXPECT_EQ(Broker_MSG_Auth::TextOf(request.PeerName), "den-pc");
  EXPECT_EQ(request.Default, 1);
}

TEST(OrgAuthMsgTranslatorTest, RequestMatchesTheHandWrittenVector) {
  OrgAuthMsgTranslator translator;
  Bytes out;
  // The return value is the number of bytes written. ASSERT stops the test here if the size is
  // wrong, before the byte comparison.
  ASSERT_EQ(translator.Serialize(AuthMsgTranslator::kRequest, SampleRequest(), &out, nullptr),
            176);
  EXPECT_EQ(out, kRequestWire);

  // Parsing starts from a fresh record and the hand-made bytes, not from the output above, so
  // reading is tested apart from writing.
  Broker_MSG_Auth read;
  ASSERT_TRUE(translator.Parse(AuthMsgTranslator::kRequest, &read, kRequestWire.data(),
                               kRequestWire.size()));
  ExpectSampleRequest(read.Payload.AuthRequest);
}

TEST(OrgAuthMsgTranslatorTest, ResponseMatchesTheHandWrittenVector) {
  OrgAuthMsgTranslator translator;
  Bytes out;
  ASSERT_EQ(translator.Serialize(AuthMsgTranslator::kResponse, SampleResponse(), &out, nullptr),
            176);
  EXPECT_EQ(out, kResponseWire);

  Broker_MSG_Auth read;
  read.Header.type = 2;  // the fixed form carries no header fields
  ASSERT_TRUE(translator.Parse(AuthMsgTranslator::kResponse, &read, kResponseWire.data(),
                               kResponseWire.size()));
  const auto& response = read.Payload.AuthResponse;
  EXPECT_EQ(response.Accept, 3);
  EXPECT_EQ(response.DeviceID, 0xBEEF);
  EXPECT_EQ(response.Requirements, 0x01020304u);
  EXPECT_EQ(response.Options, 0x0A0B0C0Du);
  EXPECT_EQ(response.Unnamed1, 1u);
  EXPECT_EQ(response.Unnamed2, 0u);
  EXPECT_EQ(response.VideoWidth(), 1280);
  EXPECT_EQ(response.VideoHeight(), 720);
  // The 2 set before the call must still be there: parsing fills the payload and leaves the header
  // as it was.
  EXPECT_EQ(read.Header.type, 2);
}

TEST(OrgAuthMsgTranslatorTest, ReservedBytesAreWrittenAsZero) {
  Broker_MSG_Auth message = SampleRequest();
  // Junk in the reserved fields of the record must not reach the wire, so both outputs still equal
  // the vectors, which hold zeros there.
  message.Payload.AuthRequest.Reserved1 = 0xEE;
  message.Payload.AuthRequest.Reserved2[1] = 0xEE;
  // The request and the response are separate parts of one record. Filling the response leaves the
  // request intact, and the kind passed to Serialize picks which one is written.
  message.Payload.AuthResponse = SampleResponse().Payload.AuthResponse;
  message.Payload.AuthResponse.Reserved3[0] = 0xEE;
  OrgAuthMsgTranslator translator;
  Bytes out;
  translator.Serialize(AuthMsgTranslator::kRequest, message, &out, nullptr);
  EXPECT_EQ(out, kRequestWire);
  // The same vector is used again, so Serialize has to replace its content and not append to it.
  translator.Serialize(AuthMsgTranslator::kResponse, message, &out, nullptr);
  EXPECT_EQ(out, kResponseWire);
}

TEST(OrgAuthMsgTranslatorTest, FullTextFieldsTravelWithoutTerminator) {
  Broker_MSG_Auth message;
  auto& request = message.Payload.AuthRequest;
  // Sixty characters fill the field to its last byte and leave no room for a zero. The name ends
  // at offset 59 and the password starts at 60, so a stray terminator would damage the next field.
  const std::string name(60, 'n');
  const std::string password(60, 'p');
  Broker_MSG_Auth::SetText(request.UserName, name);
  Broker_MSG_Auth::SetText(request.Password, password);
  // The peer name has 32 bytes, from offset 140 to 171, so 31 characters leave one zero byte
  // before the field at 172.
  Broker_MSG_Auth::SetText(request.PeerName, std::string(31, 'q'));
  OrgAuthMsgTranslator translator;
  Bytes out;
  translator.Serialize(AuthMsgTranslator::kRequest, message, &out, nullptr);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 60), Ascii(name));
  EXPECT_EQ(Bytes(out.begin() + 60, out.begin() + 120), Ascii(password));

  Broker_MSG_Auth read;
  ASSERT_TRUE(translator.Parse(AuthMsgTranslator::kRequest, &read, out.data(), out.size()));
  // TextOf must stop at the end of the field when it finds no zero, or the password would run on
  // after the name.
  EXPECT_EQ(Broker_MSG_Auth::TextOf(read.Payload.AuthRequest.UserName), name);
  EXPECT_EQ(Broker_MSG_Auth::TextOf(read.Payload.AuthRequest.Password), password);
  EXPECT_EQ(Broker_MSG_Auth::TextOf(read.Payload.AuthRequest.PeerName), std::string(31, 'q'));
}

TEST(OrgAuthMsgTranslatorTest, ReadsOnlyWhenTheMessageIsLongEnough) {
  struct Case {
    const char* what;
    AuthMsgTranslator::Kind kind;
    size_t length;
    bool ok;
  };
  const Case cases[] = {
      {"empty request", AuthMsgTranslator::kRequest, 0, false},
      {"request one byte short", AuthMsgTranslator::kRequest, 175, false},
      {"response one byte short", AuthMsgTranslator::kResponse, 175, false},
      {"header-sized response", AuthMsgTranslator::kResponse, 6, false},
      {"exact request", AuthMsgTranslator::kRequest, 176, true},
      {"longer response: the rest is ignored", AuthMsgTranslator::kResponse, 300, true},
  };
  for (const Case& c : cases) {
    const Bytes& sample = c.kind == AuthMsgTranslator::kRequest ? kRequestWire : kResponseWire;
    // Only the heap buffer of the exact length, so ASan sees any over-read.
    Bytes input(sample.begin(), sample.begin() + static_cast<long>(std::min<size_t>(c.length, 176)));
    // Changes something only in the 300-byte case, where 176 sample bytes are followed by 124
    // bytes of filler. Shorter inputs already have their length.
    input.resize(c.length, 0xAA);
    Broker_MSG_Auth read;
    OrgAuthMsgTranslator translator;
    EXPECT_EQ(translator.Parse(c.kind, &read, input.data(), input.size()), c.ok) << c.what;
    if (!c.ok) {
      // A refused message must leave the record at its initial zeros, so both payloads are checked
      // whichever kind was asked for.
      EXPECT_EQ(read.Payload.AuthRequest.VideoWidth, 0) << c.what << ": record touched";
      EXPECT_EQ(read.Payload.AuthResponse.Accept, 0) << c.what << ": record touched";
    } else if (c.kind == AuthMsgTranslator::kResponse) {
      EXPECT_EQ(read.Payload.AuthResponse.Accept, 3) << c.what;
    } else {
      ExpectSampleRequest(read.Payload.AuthRequest);
    }
  }
}

TEST(OrgAuthMsgTranslatorTest, UnknownKindIsRefused) {
  OrgAuthMsgTranslator translator;
  // The old content shows that a refused Serialize empties the vector as well as returning -1.
  Bytes out{1, 2, 3};
  const auto unknown = static_cast<AuthMsgTranslator::Kind>(2);
  EXPECT_EQ(translator.Serialize(unknown, SampleRequest(), &out, nullptr), -1);
  EXPECT_TRUE(out.empty());
  Broker_MSG_Auth read;
  // The input is a complete request of the right length, so the kind is the only reason left to
  // refuse it.
  EXPECT_FALSE(translator.Parse(unknown, &read, kRequestWire.data(), kRequestWire.size()));
}

}  // namespace
