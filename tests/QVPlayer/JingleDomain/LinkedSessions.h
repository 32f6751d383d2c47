// Two sessions of one call in one process: a worker thread with a GLib main
// context (as the ICE agent's), and each side's FakeBaseSession handing out
// linked in-memory transport channels with the given impairment.
#pragma once

#include <cstdint>
#include <memory>

#include "base/GlibSocketServer.h"
#include "base/Thread.h"
#include "tests/support/FakeBaseSession.h"
#include "tests/support/LinkedTransportChannels.h"

namespace qvtest {

class LinkedSessions {
 public:
  explicit LinkedSessions(uint32_t seed, LinkImpairment impairment = {})
      : worker_(&glib_), link_(&worker_, seed, impairment) {
    worker_.SetName("worker", nullptr);
    worker_.Start();
    initiator_.reset(new FakeBaseSession(&signalling_, &worker_, link_.MakerFor(0), true));
    responder_.reset(new FakeBaseSession(&signalling_, &worker_, link_.MakerFor(1), false));
    signalling_.SetName("signalling", nullptr);
    signalling_.Start();
  }
  // The channels over the sessions are gone by now; what the sessions still
  // hold is let go on the worker, which its packets and timers run on.
  ~LinkedSessions() {
    signalling_.Stop();
    worker_.Stop();
  }

  talk_base::Thread* worker() { return &worker_; }
  talk_base::Thread* signalling() { return &signalling_; }
  FakeBaseSession* initiator() { return initiator_.get(); }
  FakeBaseSession* responder() { return responder_.get(); }
  FakeBaseSession* side(int index) { return index == 0 ? initiator() : responder(); }
  LinkedTransportChannels* link() { return &link_; }

 private:
  talk_base::GlibSocketServer glib_;
  talk_base::Thread worker_;
  talk_base::Thread signalling_;
  LinkedTransportChannels link_;
  std::unique_ptr<FakeBaseSession> initiator_;
  std::unique_ptr<FakeBaseSession> responder_;
};

}  // namespace qvtest
