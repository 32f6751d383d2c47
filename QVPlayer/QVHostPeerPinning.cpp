#include "QVPlayer/QVHostPeerPinning.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Pins register during static start-up and exit; receptions ask from their
// own threads.
struct PinList {
  std::mutex mutex;  // guards pins
  std::vector<QVHostPeerPinning::Pin> pins;
};

PinList& Pins() {
  static PinList* const list = new PinList;  // never destroyed: exit may still unregister
  return *list;
}

}  // namespace

void QVHostPeerPinning::Register(Pin pin) {
  PinList& list = Pins();
  std::lock_guard<std::mutex> lock(list.mutex);
  if (std::find(list.pins.begin(), list.pins.end(), pin) == list.pins.end()) list.pins.push_back(pin);
}

void QVHostPeerPinning::Unregister(Pin pin) {
  PinList& list = Pins();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.pins.erase(std::remove(list.pins.begin(), list.pins.end(), pin), list.pins.end());
}

bool QVHostPeerPinning::PinPeer(QVLiveDomain* domain, QVStream* accepted) {
  std::vector<Pin> pins;
  {
    PinList& list = Pins();
    std::lock_guard<std::mutex> lock(list.mutex);
    pins = list.pins;
  }
  for (Pin pin : pins) {
    if (pin(domain, accepted)) return true;
  }
  return false;
}
