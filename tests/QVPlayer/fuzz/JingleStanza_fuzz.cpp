// Session stanzas come from any client the server lets reach this one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/QVJingleSessionManager.h"
#include "QVPlayer/JingleDomain/session/JingleStanzas.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "base/Thread.h"
#include "base/xml/XmlElement.h"
#include "tests/support/FakeSessionTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Inputs that are not an iq of their own become a jingle element's
  // content, so the fuzzer spends its time in what the reader reads.
  if (text.compare(0, 3, "<iq") != 0) {
    text = "<iq xmlns='jabber:client' type='set' id='f' from='alice@qv.test/peermedia-a' "
           "to='alice@qv.test/peermedia-b'><jingle xmlns='urn:xmpp:jingle:1' "
           "action='session-initiate' sid='s'>" + text + "</jingle></iq>";
  }
  std::unique_ptr<buzz::XmlElement> iq(buzz::XmlElement::ForStr(text));
  if (!iq) return 0;
  if (const buzz::XmlElement* jingle = iq->FirstElement()) {
    cricket::JingleMessage message;
    std::string error;
    if (cricket::JingleStanzas::Parse(*jingle, &message, &error)) {
      // What was read writes back to an element that reads the same.
      cricket::JingleMessage again;
      auto written = cricket::JingleStanzas::Write(message);
      std::unique_ptr<buzz::XmlElement> reread(buzz::XmlElement::ForStr(written->Str()));
      if (!reread || !cricket::JingleStanzas::Parse(*reread, &again, &error)) __builtin_trap();
      if (again.contents.size() != message.contents.size()) __builtin_trap();
    }
  }
  talk_base::Thread* thread = talk_base::Thread::Current();
  cricket::SessionManager manager(thread, thread, [](bool controlling) {
    return std::make_unique<qvtest::FakeSessionTransport>(controlling);
  });
  manager.OnSignalingReady();
  qvjingle::QVJingleSessionManager client("alice@qv.test/peermedia-b", &manager);
  manager.OnIncomingMessage(*iq);
  thread->ProcessMessages(0);
  return 0;
}
