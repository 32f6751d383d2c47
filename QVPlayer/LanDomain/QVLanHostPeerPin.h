#ifndef QVPLAYER_LANDOMAIN_QVLANHOSTPEERPIN_H_
#define QVPLAYER_LANDOMAIN_QVLANHOSTPEERPIN_H_

class QVLiveDomain;
class QVStream;

// The LAN domain's pin for the host side: a peer that authenticated on a
// LAN reception stream is the only address whose host streams are accepted.
// Registered with QVHostPeerPinning for as long as the program runs.
class QVLanHostPeerPin {
 public:
  QVLanHostPeerPin();
  ~QVLanHostPeerPin();
  QVLanHostPeerPin(const QVLanHostPeerPin&) = delete;
  QVLanHostPeerPin& operator=(const QVLanHostPeerPin&) = delete;

  // False for a domain that is no LAN domain.
  static bool Pin(QVLiveDomain* domain, QVStream* accepted);
};

#endif  // QVPLAYER_LANDOMAIN_QVLANHOSTPEERPIN_H_
