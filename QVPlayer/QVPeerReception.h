#ifndef QVPLAYER_QVPEERRECEPTION_H_
#define QVPLAYER_QVPEERRECEPTION_H_

#include "base/sigslot.h"

class QVLiveDomain;
class QVStream;

// Accepts peers' incoming connections for one domain. Owned by its domain.
class QVPeerReception {
 public:
  explicit QVPeerReception(QVLiveDomain* domain) : domain_(domain) {}
  QVPeerReception(const QVPeerReception&) = delete;
  QVPeerReception& operator=(const QVPeerReception&) = delete;
  // Destroying SignalStreamAccepted disconnects every slot.
  virtual ~QVPeerReception();

  // 0 here; nothing relies on another value.
  virtual int GetState() const;
  // Begins accepting peers.
  virtual void Start() = 0;
  virtual void Stop() = 0;

  QVLiveDomain* GetDomain() const { return domain_; }

  // (domain, stream): a peer has connected and this is its stream, handed to
  // the receiver of the signal. Runs on a thread of the reception that serves
  // this one connection, so a slot may read the peer's request there; the
  // reception's Stop closes the stream and joins that thread.
  sigslot::signal<QVLiveDomain*, QVStream*> SignalStreamAccepted;

 private:
  QVLiveDomain* const domain_;  // not owned: the domain owns the reception
};

#endif  // QVPLAYER_QVPEERRECEPTION_H_
