/*
 * Registers the LAN domain's pin function when the global object below is constructed, and
 * unregisters it when that object is destroyed at exit.
 */
#include "QVPlayer/LanDomain/QVLanHostPeerPin.h"

#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/QVHostPeerPinning.h"

namespace {
QVLanHostPeerPin g_lan_host_peer_pin;
}  // namespace

QVLanHostPeerPin::QVLanHostPeerPin() { QVHostPeerPinning::Register(&QVLanHostPeerPin::Pin); }

QVLanHostPeerPin::~QVLanHostPeerPin() { QVHostPeerPinning::Unregister(&QVLanHostPeerPin::Pin); }

bool QVLanHostPeerPin::Pin(QVLiveDomain* domain, QVStream* accepted) {
  auto* lan = dynamic_cast<QVLanDomain*>(domain);
  return lan != nullptr && lan->SetAuthenticatedPeer(accepted);
}
