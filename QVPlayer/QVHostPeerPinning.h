#ifndef QVPLAYER_QVHOSTPEERPINNING_H_
#define QVPLAYER_QVHOSTPEERPINNING_H_

class QVLiveDomain;
class QVStream;

// Once a peer has authenticated on a stream of a domain's reception, only
// that peer may connect the session's host streams. How a domain pins a
// peer is the domain's own business and lives with it; the domain kinds
// register their pin here, so the player can ask without knowing them.
class QVHostPeerPinning {
 public:
  // True when the pin recognised the domain and pinned the stream's peer.
  using Pin = bool (*)(QVLiveDomain* domain, QVStream* accepted);

  static void Register(Pin pin);
  static void Unregister(Pin pin);
  // Asks the pins in the order registered until one takes the peer; false
  // when none does.
  static bool PinPeer(QVLiveDomain* domain, QVStream* accepted);
};

#endif  // QVPLAYER_QVHOSTPEERPINNING_H_
