// libFuzzer target for the LAN discovery datagrams, which any host on the
// LAN can send: every input is read both as a scan request, as the
// advertiser reads it, and as a reply, as the scanner and the peer tracer
// read it. Texts never run past their fields, the verdict on a scan agrees
// with the fields it was drawn from, the peer record describes the reply,
// and a datagram rebuilt from the fields read reads back to those fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/QVLanAdvertiser.h"
#include "QVPlayer/LanDomain/QVLanPeerTracer.h"
#include "base/SocketAddress.h"

namespace {

// Turns the input into one message and checks it as a copy, as a scan and as a reply, trapping at
// the first broken rule. The three checks share only that constant message, so none depends on
// another having run. These constants are the local identity: a scan or reply that carries
// kOwnHostName counts as this host's own, and the other two are the account a scan must match.
const char kOwnHostName[] = "sender-host";
const char kUserName[] = "alice";
const char kPassword[] = "secret";

// Traps instead of using assert, so the checks also hold in builds that define NDEBUG.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// A text may fill its field completely, with no terminator, so a size equal to field_size is
// allowed.
bool IsText(const std::string& text, size_t field_size) {
  return text.size() <= field_size && text.find('\0') == std::string::npos;
}

// A long datagram is cut at kSize and a short one is filled up with zeros, so that fields beyond
// its end read as zero and not as leftover bytes.
void CheckDatagramCopy(const LanAdv_Message& message, const uint8_t* data, size_t size) {
  const size_t copied = size < LanAdv_Message::kSize ? size : LanAdv_Message::kSize;
  Require(std::memcmp(message.data(), data, copied) == 0);
  for (size_t i = copied; i < LanAdv_Message::kSize; ++i) Require(message.data()[i] == 0);
}

void CheckScan(const LanAdv_Message& scan) {
  const std::string host = scan.ScanHostName();
  const std::string user = scan.ScanUserName();
  Require(IsText(host, 60) && IsText(user, 60));

  using Verdict = QVLanAdvertiser::Verdict;
  const Verdict verdict = QVLanAdvertiser::Judge(scan, kOwnHostName, kUserName, kPassword);
  // The own name decides before any credentials: even a scan with the right user and digest must
  // get kOwnHostName.
  if (host == kOwnHostName) {
    Require(verdict == Verdict::kOwnHostName);
  } else {
    const bool user_matches = scan.ScanUserMatches(kUserName);
    const bool digest_matches =
        scan.ScanDigestEquals(LanAdv_Message::PasswordDigest(kPassword));
    // Compared as an equality, so it catches both an answer to wrong credentials and a refusal of
    // right ones.
    Require((verdict == Verdict::kAnswer) == (user_matches && digest_matches));
    // The same scan judged with no user or password configured. This holds only in this branch,
    // since the own name would win first.
    Require(QVLanAdvertiser::Judge(scan, kOwnHostName, "", "") == Verdict::kNoAccount);
  }

  const LanAdv_Message rebuilt = LanAdv_Message::Scan(host, scan.ScanDeviceId(), user, "");
  // A name read from the input can fill all 60 bytes, but a built scan keeps 59: a 60-character
  // host comes back one shorter. The user name must come back whole.
  Require(rebuilt.ScanHostName() == host.substr(0, 59));
  Require(rebuilt.ScanUserName() == user);
  Require(rebuilt.ScanDeviceId() == scan.ScanDeviceId());
  Require(rebuilt.ScanWantsExtendedReply());
}

// The input's own type is not looked at, so any bytes are read as a reply, including those of a
// scan.
void CheckReply(const LanAdv_Message& reply) {
  const std::string host = reply.ReplyHostName();
  Require(IsText(host, 64));
  Require(reply.ReplyLength() == LanAdv_Message::kReplyLength ||
          reply.ReplyLength() == LanAdv_Message::kExtendedReplyLength);

  // Only its address matters: the record must hand back the very pointer it was given.
  static int domain_marker = 0;
  const talk_base::SocketAddress sender("192.0.2.7", LanAdv_Message::kReplyPort);
  BelongingsRecord record;
  const bool described =
      QVLanPeerTracer::RecordFromReply(sender, reply, kOwnHostName, &domain_marker, &record);
  // A reply under the own host name must yield no record; any other name, even an empty one, must
  // yield one.
  Require(described == (host != kOwnHostName));
  if (described) {
    Require(record.m_bValid && record.m_Name == host);
    Require(record.m_Address == "192.0.2.7");
    Require(record.m_Port == reply.ReplyReceptionPort());
    Require(record.m_SupportedFeatures == reply.ReplyFeatures());
    Require(record.DomainHandle == &domain_marker);
    Require(record.m_UIDLength == static_cast<int>(LanAdv_Message::kUIDSize) &&
            std::memcmp(record.m_UID, reply.ReplyUID(), LanAdv_Message::kUIDSize) == 0);
    Require(record.m_MACLength == static_cast<int>(LanAdv_Message::kMACSize) &&
            std::memcmp(record.m_MAC, reply.ReplyMAC(), LanAdv_Message::kMACSize) == 0);
  }

  const LanAdv_Message rebuilt =
      LanAdv_Message::Reply(host, reply.ReplyDeviceId(), reply.ReplyFeatures(), reply.ReplyUID(),
                            reply.ReplyReceptionPort(), reply.ReplyIsExtended());
  Require(rebuilt.Type() == 0);
  // As with scans, the last byte is lost on building: a 64-character name comes back as 63.
  Require(rebuilt.ReplyHostName() == host.substr(0, 63));
  Require(rebuilt.ReplyDeviceId() == reply.ReplyDeviceId());
  Require(rebuilt.ReplyFeatures() == reply.ReplyFeatures());
  Require(rebuilt.ReplyReceptionPort() == reply.ReplyReceptionPort());
  Require(rebuilt.ReplyIsExtended() == reply.ReplyIsExtended());
  Require(rebuilt.ReplyLength() == reply.ReplyLength());
  // The UID has to survive only in the extended form; for a short reply the rebuilt UID is not
  // compared.
  if (reply.ReplyIsExtended()) {
    Require(std::memcmp(rebuilt.ReplyUID(), reply.ReplyUID(), LanAdv_Message::kUIDSize) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LanAdv_Message message = LanAdv_Message::FromDatagram(data, size);
  CheckDatagramCopy(message, data, size);
  CheckScan(message);
  CheckReply(message);
  return 0;
}
