// Presence stanzas come from any client the server lets reach this one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/xmpp/PresencePushTask.h"
#include "QVPlayer/JingleDomain/QVJinglePeerTracer.h"
#include "QVPlayer/JingleDomain/xmpp/Status.h"
#include "tests/QVPlayer/JingleDomain/JingleTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Inputs that are not a stanza of their own become a presence's content,
  // so the fuzzer spends its time in the children the parser reads.
  if (text.compare(0, 9, "<presence") != 0) {
    text = "<presence from='alice@qv.test/peermedia-2'>" + text + "</presence>";
  }
  std::unique_ptr<gloox::Tag> tag = qvtest::StanzaText::Parse(text);
  if (!tag) return 0;
  qvjingle::Status status;
  if (!qvjingle::PresencePushTask::ParseStatus(*tag, &status)) return 0;
  if (status.status.size() > qvjingle::PresencePushTask::kMaxStatusBytes) __builtin_trap();
  if (status.version.size() > qvjingle::PresencePushTask::kMaxVersionBytes) __builtin_trap();
  if (status.nick.size() > qvjingle::PresencePushTask::kMaxNickBytes) __builtin_trap();
  const BelongingsRecord record = QVJinglePeerTracer::RecordFor(status, nullptr);
  if (record.m_Name.size() > QVJinglePeerTracer::kMaxNameBytes) __builtin_trap();
  QVJinglePeerTracer::IsPeer(status.jid, "alice@qv.test", "alice@qv.test/peermedia");
  return 0;
}
